/*
 * File system steps for putting output in place: claiming a new name, writing bytes, copying
 * permissions, flushing, and renaming or swapping. The functions that return a bool leave the
 * reason for a failure in errno, those that return text give the reason in it, and keepPermissions
 * reports nothing.
 */
#include "output/atomic_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

bool createExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
#else
    // O_EXCL makes the check and the creation one step, so of two processes only one gets the
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    ::close(fd);
#endif
    return true;
}

std::optional<std::string> writeBytes(const fs::path& path, const std::string& name, const std::string& bytes) {
    errno = 0;
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return name + ": cannot be written: " + std::strerror(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved now, since fclose may change errno.
    const int writeErrno = errno;
    // Buffered bytes may only be written here, so a full disk can first show as a failed close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return name + ": cannot be written: " + std::strerror(!written && writeErrno ? writeErrno : errno ? errno : EIO);
    return std::nullopt;
}

void keepPermissions(const fs::path& from, const fs::path& to) {
#ifndef _WIN32
    struct stat old;
    if (::stat(from.c_str(), &old) != 0) return;
    mode_t mode = old.st_mode & 07777;
    // The owner must be able to add and remove entries in a directory: 0555 becomes 0755.
    if (S_ISDIR(old.st_mode)) mode |= S_IWUSR | S_IXUSR;
    ::chmod(to.c_str(), mode);
#else
    (void)from;
    (void)to;
#endif
}

std::optional<std::string> flushToDisk(const fs::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file the user's umask made unreadable cannot be opened to be
    // flushed; anything else is the system failing.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) return std::nullopt;
    if (fd < 0) return std::string(std::strerror(errno));
    int error = ::fsync(fd) == 0 ? 0 : errno;
    // A file system that cannot flush this kind of file says so by EINVAL.
    if (error == EINVAL || error == EROFS) error = 0;
    // An error from closing counts only when the flush had none, so the first cause is reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return std::string(std::strerror(error));
#else
    (void)path;
#endif
    return std::nullopt;
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // else the file system cannot: check, then rename
#endif
    std::error_code error;
    // Looks at a link itself, so a dangling one also counts as taken; a plain rename would replace
    // it.
    if (fs::exists(fs::symlink_status(to, error))) {
        errno = EEXIST;
        return false;
    }
    fs::rename(from, to, error);
    // Puts the reason where the system call above leaves it, so callers read errno either way.
    if (error) errno = error.value();
    return !error;
}

bool exchangeDirectories(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // Both paths must exist; they swap in one step, with neither name missing in between.
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}
