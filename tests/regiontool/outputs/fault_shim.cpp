// A fault injector for the fault tests, preloaded into the program under
// test (LD_PRELOAD). It makes one kind of call fail with a chosen errno on
// the files whose path holds a chosen text, the same way on every run:
//
//   FAULT_CALL   open, read, write, fsync, close, exchange (renameat2 with
//                RENAME_EXCHANGE), rename (a rename that is not an
//                exchange, by any call) or remove (unlink, rmdir, remove)
//   FAULT_PATH   the text a path must hold (the path the descriptor or
//                stream was opened with, for calls on one)
//   FAULT_ERRNO  the errno to fail with, a number
//   FAULT_SKIP   how many matching calls go through first (0 if unset)
//   FAULT_KILL   if set, the matching call kills the process (SIGKILL)
//                instead of failing: a run killed at that exact point
//
// Calls the C library makes inside itself (fopen's open, fread's read) are
// not seen by an interposer, so the stdio calls are failed at their own
// level, with the stream's error flag set as a failed read or write sets it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

constexpr int MAX_TRACKED_FD = 65536;

// Which descriptors were opened on a matching path.
std::atomic<bool> tracked[MAX_TRACKED_FD];
std::atomic<long> skipped{0};

const char* faultCall(void) {
    const char* call = getenv("FAULT_CALL");
    return call ? call : "";
}

int pathMatches(const char* path) {
    const char* want = getenv("FAULT_PATH");
    return path && want && *want && std::strstr(path, want) != nullptr;
}

int isCall(const char* name) { return strcmp(faultCall(), name) == 0; }

// Whether this matching call is the one to fail: past the skipped ones.
// When it is and FAULT_KILL is set, it never returns.
int strike(void) {
    const char* skip = getenv("FAULT_SKIP");
    const long before = skip ? strtol(skip, NULL, 10) : 0;
    if (skipped++ < before) return 0;
    if (getenv("FAULT_KILL")) kill(getpid(), SIGKILL);
    const char* number = getenv("FAULT_ERRNO");
    errno = number ? atoi(number) : EIO;
    return 1;
}

int fdMatches(int fd) { return fd >= 0 && fd < MAX_TRACKED_FD && tracked[fd]; }

void track(int fd, const char* path) {
    if (fd >= 0 && fd < MAX_TRACKED_FD) tracked[fd] = pathMatches(path) != 0;
}

void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

// The next definition of `name` (the C library's), as a function of `type`.
#define REAL(type, name, args) (reinterpret_cast<type(*) args>(next(#name)))

int opened(int fd, const char* path) {
    track(fd, path);
    return fd;
}

int openFault(const char* path) { return isCall("open") && pathMatches(path) && strike(); }

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (openFault(path)) return -1;
    return opened(REAL(int, open, (const char*, int, ...))(path, flags, mode), path);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (openFault(path)) return -1;
    return opened(REAL(int, open64, (const char*, int, ...))(path, flags, mode), path);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (openFault(path)) return -1;
    return opened(REAL(int, openat, (int, const char*, int, ...))(dir, path, flags, mode), path);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (openFault(path)) return -1;
    return opened(REAL(int, openat64, (int, const char*, int, ...))(dir, path, flags, mode), path);
}

// What _FORTIFY_SOURCE (Debian's hardening flags, which the package's
// build has) makes of open and openat when the flags are not known when
// compiling: the same calls without a mode.
int __open_2(const char* path, int flags) {
    if (openFault(path)) return -1;
    return opened(REAL(int, __open_2, (const char*, int))(path, flags), path);
}

int __open64_2(const char* path, int flags) {
    if (openFault(path)) return -1;
    return opened(REAL(int, __open64_2, (const char*, int))(path, flags), path);
}

int __openat_2(int dir, const char* path, int flags) {
    if (openFault(path)) return -1;
    return opened(REAL(int, __openat_2, (int, const char*, int))(dir, path, flags), path);
}

int __openat64_2(int dir, const char* path, int flags) {
    if (openFault(path)) return -1;
    return opened(REAL(int, __openat64_2, (int, const char*, int))(dir, path, flags), path);
}

FILE* fopen(const char* path, const char* mode) {
    if (openFault(path)) return nullptr;
    FILE* file = REAL(FILE*, fopen, (const char*, const char*))(path, mode);
    if (file) track(fileno(file), path);
    return file;
}

FILE* fopen64(const char* path, const char* mode) {
    if (openFault(path)) return nullptr;
    FILE* file = REAL(FILE*, fopen64, (const char*, const char*))(path, mode);
    if (file) track(fileno(file), path);
    return file;
}

}  // extern "C"

namespace {
int fdFault(const char* call, int fd) { return isCall(call) && fdMatches(fd) && strike(); }
}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
    if (fdFault("read", fd)) return -1;
    return REAL(ssize_t, read, (int, void*, size_t))(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
    if (fdFault("read", fd)) return -1;
    return REAL(ssize_t, pread, (int, void*, size_t, off_t))(fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
    if (fdFault("read", fd)) return -1;
    return REAL(ssize_t, pread64, (int, void*, size_t, off_t))(fd, buffer, size, at);
}

ssize_t readv(int fd, const struct iovec* parts, int count) {
    if (fdFault("read", fd)) return -1;
    return REAL(ssize_t, readv, (int, const struct iovec*, int))(fd, parts, count);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* file) {
    if (fdFault("read", fileno(file))) {
        file->_flags |= 0x20;  // _IO_ERR_SEEN: ferror() is true, as after a failed read
        return 0;
    }
    return REAL(size_t, fread, (void*, size_t, size_t, FILE*))(buffer, size, count, file);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    if (fdFault("write", fd)) return -1;
    return REAL(ssize_t, write, (int, const void*, size_t))(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t at) {
    if (fdFault("write", fd)) return -1;
    return REAL(ssize_t, pwrite, (int, const void*, size_t, off_t))(fd, buffer, size, at);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t at) {
    if (fdFault("write", fd)) return -1;
    return REAL(ssize_t, pwrite64, (int, const void*, size_t, off_t))(fd, buffer, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (fdFault("write", fd)) return -1;
    return REAL(ssize_t, writev, (int, const struct iovec*, int))(fd, parts, count);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
    if (fdFault("write", fileno(file))) {
        file->_flags |= 0x20;  // _IO_ERR_SEEN
        return 0;
    }
    return REAL(size_t, fwrite, (const void*, size_t, size_t, FILE*))(buffer, size, count, file);
}

int fsync(int fd) {
    if (fdFault("fsync", fd)) return -1;
    return REAL(int, fsync, (int))(fd);
}

int fdatasync(int fd) {
    if (fdFault("fsync", fd)) return -1;
    return REAL(int, fdatasync, (int))(fd);
}

// A failed close still closes the descriptor, as the system's does.
int close(int fd) {
    const int fail = fdFault("close", fd);
    const int saved = errno;
    track(fd, NULL);
    const int result = REAL(int, close, (int))(fd);
    if (!fail) return result;
    errno = saved;
    return -1;
}

int fclose(FILE* file) {
    const int fd = fileno(file);
    const int fail = fdFault("close", fd);
    const int saved = errno;
    track(fd, NULL);
    const int result = REAL(int, fclose, (FILE*))(file);
    if (!fail) return result;
    errno = saved;
    return EOF;
}

}  // extern "C"

namespace {
int renameFault(const char* from, const char* to, unsigned flags) {
    const char* call = (flags & RENAME_EXCHANGE) ? "exchange" : "rename";
    return isCall(call) && (pathMatches(from) || pathMatches(to)) && strike();
}
}  // namespace

extern "C" {

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (renameFault(from, to, flags)) return -1;
    return REAL(int, renameat2, (int, const char*, int, const char*, unsigned))(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (renameFault(from, to, 0)) return -1;
    return REAL(int, renameat, (int, const char*, int, const char*))(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to) {
    if (renameFault(from, to, 0)) return -1;
    return REAL(int, rename, (const char*, const char*))(from, to);
}

int remove(const char* path) {
    if (isCall("remove") && pathMatches(path) && strike()) return -1;
    return REAL(int, remove, (const char*))(path);
}

int unlink(const char* path) {
    if (isCall("remove") && pathMatches(path) && strike()) return -1;
    return REAL(int, unlink, (const char*))(path);
}

int unlinkat(int dir, const char* path, int flags) {
    if (isCall("remove") && pathMatches(path) && strike()) return -1;
    return REAL(int, unlinkat, (int, const char*, int))(dir, path, flags);
}

int rmdir(const char* path) {
    if (isCall("remove") && pathMatches(path) && strike()) return -1;
    return REAL(int, rmdir, (const char*))(path);
}

}  // extern "C"
