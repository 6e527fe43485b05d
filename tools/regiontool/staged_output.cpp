#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "interruption.h"
#include "png_file.h"

namespace fs = std::filesystem;

namespace {

// The one scheme of temporary names, beside `target`.
fs::path temporaryBeside(const fs::path& target) {
    static std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        std::random_device{}());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + suffix + target.extension().string());
}

// Whether `name` is one of temporaryBeside()'s names for `target`.
bool isTemporaryName(const std::string& name, const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    constexpr std::size_t DIGITS = 16;
    if (name.size() < prefix.size() + DIGITS || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + DIGITS; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return name.substr(prefix.size() + DIGITS) == target.extension().string();
}

// Opens and locks `path` (a temporary just made, or one found), without
// following a link. The descriptor, or -1 when it cannot be opened or
// another process holds it. Where there are no such locks, -1.
int lockTemporary(const fs::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)path;
    return -1;
#endif
}

void unlock(int& fd) {
#ifndef _WIN32
    if (fd >= 0) ::close(fd);
#endif
    fd = -1;
}

// Whether `fd` is still the file at `path`: a run that found it unlocked may
// have removed it between its making and its locking.
bool stillThere(int fd, const fs::path& path) {
#ifndef _WIN32
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
#else
    (void)fd;
    (void)path;
    return true;
#endif
}

// Removes the temporaries of `target` that no running process holds,
// beside it and (when it is a directory) inside it: what a run killed
// outright, or a machine that went down, left behind.
void removeStaleTemporaries(const fs::path& target) {
#ifndef _WIN32
    std::error_code error, ignored;
    for (const fs::path& dir : {target.parent_path(), target}) {
        if (!fs::is_directory(fs::symlink_status(dir, ignored))) continue;
        std::vector<fs::path> stale;
        for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error))
            if (isTemporaryName(entry->path().filename().string(), target)) stale.push_back(entry->path());
        for (const fs::path& path : stale) {
            const auto status = fs::symlink_status(path, ignored);
            if (!fs::is_regular_file(status) && !fs::is_directory(status)) continue;
            int fd = lockTemporary(path);
            if (fd < 0) continue;
            fs::remove_all(path, ignored);
            unlock(fd);
        }
    }
#else
    (void)target;
#endif
}

// Whether the existing empty directory `target` must be staged inside
// itself: its parent is another file system (it is a mount point) or cannot
// be written, so no temporary beside it could be moved in.
bool mustStageInside(const fs::path& target) {
#ifndef _WIN32
    struct stat self, parent;
    if (::stat(target.c_str(), &self) != 0 || ::stat(target.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || ::access(target.parent_path().c_str(), W_OK) != 0;
#else
    (void)target;
    return false;
#endif
}

// The entries of the directory `dir`, sorted, but for `target`'s temporaries.
std::vector<std::string> entriesOf(const fs::path& dir, const fs::path& target) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!isTemporaryName(name, target)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Splits a path inside an output at its '/'s.
std::vector<std::string> namesOf(const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        names.push_back(path.substr(start, end - start));
        if (end == std::string::npos) return names;
        start = end + 1;
    }
}

// Whether `name` is `pattern`, each "{...}" in it standing for a whole
// number as the commands write one: plain decimal, no sign, no leading zero.
bool nameMatches(const std::string& name, const std::string& pattern) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < pattern.size();) {
        if (pattern[p] == '{') {
            p = pattern.find('}', p);
            p = p == std::string::npos ? pattern.size() : p + 1;
            const std::size_t digits = n;
            while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
            if (n == digits || (name[digits] == '0' && n - digits > 1)) return false;
        } else {
            if (n >= name.size() || name[n] != pattern[p]) return false;
            ++n, ++p;
        }
    }
    return n == name.size();
}

// Whether the entry `names` (a path inside the output) may be there: a
// regular file that one of `files` names, or a directory on the way to one.
bool mayHold(const std::vector<std::string>& names, bool isDirectory, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::vector<std::string> wanted = namesOf(file);
        if (isDirectory ? wanted.size() <= names.size() : wanted.size() != names.size()) continue;
        bool all = true;
        for (std::size_t i = 0; all && i < names.size(); ++i) all = nameMatches(names[i], wanted[i]);
        if (all) return true;
    }
    return false;
}

// Whether the directory `names` is named in `files` without a number: one
// the command makes even when it comes to hold nothing ("region").
bool namedOutright(const std::vector<std::string>& names, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::vector<std::string> wanted = namesOf(file);
        if (wanted.size() > names.size() && std::equal(names.begin(), names.end(), wanted.begin())) return true;
    }
    return false;
}

// The first entry of the directory `target`, at any depth, that none of
// `files` accounts for (as a path inside it), its top-level entries being
// `entries`; links are never followed, and only regular files and
// directories can be accounted for, an empty one only when named outright.
// Nothing when every entry is.
std::optional<std::string> strayEntry(const fs::path& target, const std::vector<std::string>& entries,
                                      const std::vector<std::string>& files) {
    std::vector<std::vector<std::string>> pending;
    for (auto name = entries.rbegin(); name != entries.rend(); ++name) pending.push_back({*name});
    auto joined = [](const std::vector<std::string>& names) {
        std::string path;
        for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
        return path;
    };
    while (!pending.empty()) {
        const std::vector<std::string> names = std::move(pending.back());
        pending.pop_back();
        const std::string path = joined(names);
        std::error_code error;
        const auto status = fs::symlink_status(target / path, error);
        const bool isDirectory = fs::is_directory(status);
        if (!(isDirectory || fs::is_regular_file(status)) || !mayHold(names, isDirectory, files)) return path;
        if (!isDirectory) continue;
        std::vector<std::string> inside;
        for (fs::directory_iterator entry(target / path, error), end; !error && entry != end; entry.increment(error))
            inside.push_back(entry->path().filename().string());
        if (error || (inside.empty() && !namedOutright(names, files))) return path;
        std::sort(inside.begin(), inside.end());
        for (auto name = inside.rbegin(); name != inside.rend(); ++name) {
            std::vector<std::string> deeper = names;
            deeper.push_back(*name);
            pending.push_back(std::move(deeper));
        }
    }
    return std::nullopt;
}

// Why the existing file or non-empty directory `target` is not of `shape`.
std::optional<std::string> notOfShape(const std::string& typed, const fs::path& target, OutputKind kind,
                                      const OutputShape& shape, const std::vector<std::string>& entries) {
    const std::string only = "; only " + shape.what + " is replaced";
    if (kind == OutputKind::File) {
        if (!shape.fileKind) return std::nullopt;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(target, error);
        if (error) return typed + ": cannot be read: " + error.message();
        if (size == 0) return std::nullopt;
        std::ifstream in(target, std::ios::binary);
        char head[64];
        in.read(head, sizeof head);
        if (!shape.fileKind(std::string(head, static_cast<std::size_t>(in.gcount())), size))
            return typed + ": exists and is not " + shape.what + only;
        return std::nullopt;
    }
    if (shape.files.empty()) return std::nullopt;
    if (const auto stray = strayEntry(target, entries, shape.files))
        return typed + ": holds " + (fs::path(typed) / *stray).string() + ", which is not part of " + shape.what + only;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target / shape.marker, error)))
        return typed + ": has no " + (fs::path(typed) / shape.marker).string() + ", so it is not " + shape.what +
               only;
    return std::nullopt;
}

// The directory `typed` goes in, as the user wrote it: ".." stays, since
// after a link it does not undo the name before it.
std::string typedParent(const std::string& typed) {
    fs::path path(typed);
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    const fs::path parent = path.parent_path();
    return parent.empty() ? "." : parent.string();
}

enum class Containment { Neither, Is, Holds };

// Whether the directory `dir` is `at`, holds it (at any depth) or neither.
Containment containment(const fs::path& dir, fs::path at) {
    std::error_code error;
    for (bool first = true;; at = at.parent_path(), first = false) {
        if (fs::equivalent(at, dir, error) && !error) return first ? Containment::Is : Containment::Holds;
        if (!at.has_relative_path()) return Containment::Neither;
    }
}

// Why the directory `dir` cannot be exchanged for a new one: the working
// directory is it or lies inside it, and would be left deleted.
std::optional<std::string> holdsWorkingDirectory(const std::string& typed, const fs::path& dir) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) return std::nullopt;
    const Containment where = containment(dir, here);
    if (where == Containment::Neither) return std::nullopt;
    return typed + (where == Containment::Is
                        ? ": cannot be replaced in one step while it is the working directory; run from its parent"
                        : ": cannot be replaced in one step while the working directory is inside it; run from "
                          "outside it");
}

std::optional<std::string> problemWith(const std::string& typed, const fs::path& target, OutputKind kind,
                                       bool replace, const OutputShape& shape) {
    if (typed.empty()) return std::string("'': not a file name");
    // "OUT.png/" names a directory: the system would make no file of it.
    if (kind == OutputKind::File &&
        (typed.back() == '/' || fs::path(typed).filename() == "." || fs::path(typed).filename() == ".."))
        return typed + ": names a directory, not a file";
    std::error_code error;
    const auto parent = fs::status(target.parent_path(), error);
    if (!fs::is_directory(parent))
        return typed + ": cannot be made in " + typedParent(typed) + ": " +
               (fs::exists(parent) ? "not a directory" : "no such directory");
    const auto status = fs::symlink_status(target, error);
    if (!fs::exists(status)) return std::nullopt;
    if (kind == OutputKind::File) {
        if (fs::is_directory(status)) return typed + ": is a directory";
        // Never rename over a device, a pipe or a dangling link.
        if (!fs::is_regular_file(status)) return typed + ": exists and is not a regular file";
        if (!replace) return typed + ": exists (--force replaces it)";
        return notOfShape(typed, target, kind, shape, {});
    }
    if (!fs::is_directory(status)) return typed + ": exists and is not a directory";
    const std::vector<std::string> entries = entriesOf(target, target);
    if (entries.empty()) return std::nullopt;
    if (!replace) return typed + ": exists and is not empty (--force replaces it)";
    if (const auto problem = notOfShape(typed, target, kind, shape, entries)) return problem;
    if (mustStageInside(target))
        return typed + ": cannot be replaced in one step: it is a mount point or its directory cannot be written; "
                       "empty it, and it is filled";
    return holdsWorkingDirectory(typed, target);
}

// Makes `path` a new empty file, failing when anything is there already, a
// link included: the temporary file is always one this process made. False
// with errno set.
bool createExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    ::close(fd);
#endif
    return true;
}

// Gives `to` the permission bits of `from`, if it exists, so that a replaced
// file or directory stays as private, or as executable, as it was. Windows keeps only a
// read-only flag, which would stop the replacing: nothing there. A file
// system without permissions (FAT) refuses, and the file keeps the default.
void keepPermissions(const fs::path& from, const fs::path& to) {
#ifndef _WIN32
    struct stat old;
    if (::stat(from.c_str(), &old) == 0) ::chmod(to.c_str(), old.st_mode & 07777);
#else
    (void)from;
    (void)to;
#endif
}

// Flushes what was written to `path` (a file or a directory's entries) to
// the disk, so that after a crash the renamed name never holds an empty or
// partial file. Where the system offers no such call, nothing.
void flushToDisk(const fs::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)path;
#endif
}

// Renames `from` to `to` unless `to` exists, in one step where the system
// can. False with errno set (EEXIST when `to` exists).
bool renameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // else the file system cannot: check, then rename
#endif
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) {
        errno = EEXIST;
        return false;
    }
    fs::rename(from, to, error);
    if (error) errno = error.value();
    return !error;
}

// Exchanges two directories atomically where the system can; false (with
// errno) where it cannot.
bool exchange(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace

// Absolute so that the temporary name is beside the real place ("-o ." must
// not stage inside the directory it replaces), links followed so that
// "-o LINK" replaces what the link points to. Resolved as the system walks
// the path, never by taking ".." away as text: after a link, ".." leads up
// from where the link points, which may be a different file altogether.
fs::path outputPlace(const std::string& typed) {
    std::error_code error;
    fs::path place = fs::absolute(typed, error);
    if (error) place = typed;
    // What exists is resolved whole ("-o .", "-o LINK").
    const fs::path whole = fs::canonical(place, error);
    if (!error) return whole;
    // A new entry: only its directory is resolved, and that must exist as
    // the system walks it. Otherwise the path stays as typed, and the check
    // of its directory says what is missing ("typo/.." is no directory,
    // whatever "typo/../x" reads like).
    if (!place.has_filename() && place.has_parent_path()) place = place.parent_path();
    const fs::path name = place.filename();
    if (name == "." || name == "..") return place;
    const fs::path parent = fs::canonical(place.parent_path(), error);
    return error ? place : parent / name;
}

std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace,
                                         const OutputShape& shape) {
    const fs::path target = outputPlace(typed);
    removeStaleTemporaries(target);
    return problemWith(typed, target, kind, replace, shape);
}

bool isPngKind(const std::string& head, std::uintmax_t) { return startsMarkedPng(head); }

bool isRegionListKind(const std::string& head, std::uintmax_t size) {
    // A count, a width and a height, then eight bytes a region: what pack writes.
    if (head.size() < 12) return false;
    std::uint64_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(head[static_cast<std::size_t>(i)]);
    return size == 12 + 8 * count;
}

StagedFile::StagedFile(std::string typed, bool replace, OutputShape shape)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace), shape_(std::move(shape)) {
    removeStaleTemporaries(target_);
    if (const auto problem = problemWith(typed_, target_, OutputKind::File, replace_, shape_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path candidate = temporaryBeside(target_);
        if (createExclusively(candidate)) {
            lock_ = lockTemporary(candidate);
            if (lock_ >= 0 && !stillThere(lock_, candidate)) {
                unlock(lock_);
                continue;
            }
            path_ = candidate;
        } else if (errno != EEXIST) {
            error_ = typed_ + ": cannot be written: " + std::strerror(errno);
            return;
        }
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedFile::~StagedFile() {
    if (!committed_ && !path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    unlock(lock_);
}

bool StagedFile::commit() {
    flushToDisk(path_);
    if (replace_) {
        keepPermissions(target_, path_);
        std::error_code error;
        fs::rename(path_, target_, error);
        if (error) {
            error_ = typed_ + ": cannot be put in place: " + error.message();
            return false;
        }
    } else if (!renameNoReplace(path_, target_)) {
        error_ = errno == EEXIST ? typed_ + ": exists (--force replaces it)"
                                 : typed_ + ": cannot be put in place: " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    flushToDisk(target_.parent_path());
    return true;
}

namespace {

// Writes `bytes` to `path`; the system's reason (a full disk, a quota) when
// it cannot.
std::optional<std::string> writeBytes(const fs::path& path, const std::string& name, const std::string& bytes) {
    errno = 0;
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return name + ": cannot be written: " + std::strerror(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return name + ": cannot be written: " + std::strerror(!written && writeErrno ? writeErrno : errno ? errno : EIO);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> writeFileAtomically(const std::string& typed, const std::string& bytes, bool replace,
                                               const OutputShape& shape) {
    StagedFile staged(typed, replace, shape);
    if (!staged.ok()) return staged.error();
    if (const auto failed = writeBytes(staged.path(), typed, bytes)) return failed;
    if (interruption()) return typed + ": not written: interrupted";
    if (!staged.commit()) return staged.error();
    return std::nullopt;
}

std::optional<std::string> writeInside(const fs::path& path, const std::string& name, const std::string& bytes) {
    return writeBytes(path, name, bytes);
}

StagedDirectory::StagedDirectory(std::string typed, bool replace, OutputShape shape)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace), shape_(std::move(shape)) {
    removeStaleTemporaries(target_);
    if (const auto problem = problemWith(typed_, target_, OutputKind::Directory, replace_, shape_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    std::error_code ignored;
    // Only an empty directory gets here when its parent cannot take the temporary.
    inside_ = fs::is_directory(fs::symlink_status(target_, ignored)) && mustStageInside(target_);
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path beside = temporaryBeside(target_);
        const fs::path candidate = inside_ ? target_ / beside.filename() : beside;
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            lock_ = lockTemporary(candidate);
            if (lock_ >= 0 && !stillThere(lock_, candidate)) {
                unlock(lock_);
                continue;
            }
            path_ = candidate;
        } else if (error) {
            error_ = typed_ + ": cannot be made: " + error.message();
            return;
        }
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedDirectory::~StagedDirectory() {
    if (!committed_ && !path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    unlock(lock_);
}

// The region images of a map are thousands of files: they are not flushed
// one by one (that would cost more than making them, and a map can be made
// again from its mask); the rename is.
bool StagedDirectory::commit() {
    if (const auto problem = problemWith(typed_, target_, OutputKind::Directory, replace_, shape_)) {
        error_ = *problem;
        return false;
    }
    std::error_code error, ignored;
    if (!fs::exists(fs::symlink_status(target_, error))) {
        if (!renameNoReplace(path_, target_)) {
            error_ = typed_ + ": cannot be put in place: " + std::strerror(errno);
            return false;
        }
    } else if (inside_ || entriesOf(target_, target_).empty()) {
        if (!moveEntriesIn()) return false;
        flushToDisk(target_);
    } else if (keepPermissions(target_, path_); exchange(path_, target_)) {
        // The staged name now holds the old directory.
        fs::remove_all(path_, ignored);
    } else {
        // Without an exchange: move the old one aside, the new one in, then
        // drop the old one; put the old one back if the second step fails.
        const fs::path aside = temporaryBeside(target_);
        fs::rename(target_, aside, error);
        if (error) {
            error_ = typed_ + ": cannot be replaced: " + error.message();
            return false;
        }
        fs::rename(path_, target_, error);
        if (error) {
            fs::rename(aside, target_, ignored);
            error_ = typed_ + ": cannot be replaced: " + error.message();
            return false;
        }
        fs::remove_all(aside, ignored);
    }
    committed_ = true;
    flushToDisk(target_.parent_path());
    return true;
}

bool StagedDirectory::moveEntriesIn() {
    std::error_code error, ignored;
    std::vector<fs::path> names;
    for (fs::directory_iterator entry(path_, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename());
    if (error) {
        error_ = typed_ + ": cannot be put in place: " + error.message();
        return false;
    }
    // Subdirectories first, the last entry last, so that a reader who finds
    // that one finds everything.
    auto rank = [this](const fs::path& name) {
        std::error_code unknown;
        return name == last_ ? 2 : fs::is_directory(fs::symlink_status(path_ / name, unknown)) ? 0 : 1;
    };
    std::sort(names.begin(), names.end(), [&rank](const fs::path& a, const fs::path& b) {
        return std::make_pair(rank(a), a) < std::make_pair(rank(b), b);
    });
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (renameNoReplace(path_ / names[n], target_ / names[n])) continue;
        error_ = typed_ + ": cannot be put in place: " + (fs::path(typed_) / names[n]).string() + ": " +
                 std::strerror(errno);
        // Out again, newest first, so that the target is empty as it was;
        // what cannot be moved back is removed.
        while (n-- > 0) {
            fs::rename(target_ / names[n], path_ / names[n], error);
            if (error) fs::remove_all(target_ / names[n], ignored);
        }
        return false;
    }
    fs::remove(path_, ignored);
    return true;
}
