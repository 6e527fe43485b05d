#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// The directory `typed` goes in, as the user would write it.
std::string typedParent(const std::string& typed) {
    fs::path path = fs::path(typed).lexically_normal();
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
                                       bool replace) {
    if (typed.empty()) return std::string("'': not a file name");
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
        return std::nullopt;
    }
    if (!fs::is_directory(status)) return typed + ": exists and is not a directory";
    if (fs::is_empty(target, error) && !error) return std::nullopt;
    if (!replace) return typed + ": exists and is not empty (--force replaces it)";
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
// file stays as private, or as executable, as it was. Windows keeps only a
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
// "-o LINK" replaces what the link points to.
fs::path outputPlace(const std::string& typed) {
    std::error_code error;
    fs::path place = fs::absolute(typed, error);
    if (error) place = typed;
    place = place.lexically_normal();
    if (!place.has_filename() && place.has_parent_path()) place = place.parent_path();
    const fs::path resolved = fs::weakly_canonical(place, error);
    return error ? place : resolved;
}

std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace) {
    return problemWith(typed, outputPlace(typed), kind, replace);
}

std::optional<std::string> sameFileAsInput(const std::string& typed, const std::vector<std::string>& inputs) {
    std::error_code error;
    const fs::path place = outputPlace(typed);
    if (!fs::exists(place, error)) return std::nullopt;
    for (const std::string& input : inputs)
        if (fs::equivalent(place, input, error) && !error) return typed + ": is the same file as the input " + input;
    return std::nullopt;
}

std::optional<std::string> holdsInput(const std::string& typed, const std::string& input) {
    std::error_code error;
    const fs::path place = outputPlace(typed);
    const fs::path from = fs::absolute(input, error).lexically_normal();
    if (error || !fs::exists(place, error)) return std::nullopt;
    const Containment where = containment(place, from);
    if (where == Containment::Neither) return std::nullopt;
    return typed + (where == Containment::Is ? ": is the input " + input : ": holds the input " + input) +
           ", which replacing it would delete";
}

StagedFile::StagedFile(std::string typed, bool replace)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace) {
    if (const auto problem = problemWith(typed_, target_, OutputKind::File, replace_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path candidate = temporaryBeside(target_);
        if (createExclusively(candidate)) {
            path_ = candidate;
        } else if (errno != EEXIST) {
            error_ = typed_ + ": cannot be written: " + std::strerror(errno);
            return;
        }
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedFile::~StagedFile() {
    if (committed_ || path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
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

std::optional<std::string> writeFileAtomically(const std::string& typed, const std::string& bytes, bool replace) {
    StagedFile staged(typed, replace);
    if (!staged.ok()) return staged.error();
    {
        std::ofstream out(staged.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return typed + ": cannot be written";
    }
    if (interruption()) return typed + ": not written: interrupted";
    if (!staged.commit()) return staged.error();
    return std::nullopt;
}

std::optional<std::string> writeInside(const fs::path& path, const std::string& name, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return name + ": cannot be written";
    return std::nullopt;
}

StagedDirectory::StagedDirectory(std::string typed, bool replace)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace) {
    if (const auto problem = problemWith(typed_, target_, OutputKind::Directory, replace_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path candidate = temporaryBeside(target_);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
        } else if (error) {
            error_ = typed_ + ": cannot be made: " + error.message();
            return;
        }
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedDirectory::~StagedDirectory() {
    if (committed_ || path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The region images of a map are thousands of files: they are not flushed
// one by one (that would cost more than making them, and a map can be made
// again from its mask); the rename is.
bool StagedDirectory::commit() {
    if (const auto problem = problemWith(typed_, target_, OutputKind::Directory, replace_)) {
        error_ = *problem;
        return false;
    }
    std::error_code error, ignored;
    if (!fs::exists(fs::symlink_status(target_, error))) {
        if (!renameNoReplace(path_, target_)) {
            error_ = typed_ + ": cannot be put in place: " + std::strerror(errno);
            return false;
        }
    } else if (fs::is_empty(target_, error) && !error) {
        if (!moveEntriesIn()) return false;
        flushToDisk(target_);
    } else if (exchange(path_, target_)) {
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
