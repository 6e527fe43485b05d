#include "staged_output.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "interruption.h"

namespace fs = std::filesystem;

namespace {

// Where the output typed as `typed` really goes: absolute, "." and a
// trailing slash resolved, links followed, so that the temporary name is
// beside the real place ("-o ." must not stage inside the directory it
// replaces, and "-o LINK" replaces what the link points to).
fs::path placeOf(const std::string& typed) {
    std::error_code error;
    fs::path place = fs::absolute(typed, error);
    if (error) place = typed;
    place = place.lexically_normal();
    if (!place.has_filename() && place.has_parent_path()) place = place.parent_path();
    const fs::path resolved = fs::weakly_canonical(place, error);
    return error ? place : resolved;
}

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
    if (!replace && !(fs::is_empty(target, error) && !error))
        return typed + ": exists and is not empty (--force replaces it)";
    return std::nullopt;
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

std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace) {
    return problemWith(typed, placeOf(typed), kind, replace);
}

StagedFile::StagedFile(std::string typed, bool replace)
    : typed_(std::move(typed)), target_(placeOf(typed_)), replace_(replace) {
    if (const auto problem = problemWith(typed_, target_, OutputKind::File, replace_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
        const fs::path candidate = temporaryBeside(target_);
        std::error_code error;
        if (fs::exists(fs::symlink_status(candidate, error))) continue;
        std::FILE* file = std::fopen(candidate.string().c_str(), "wb");
        if (!file) {
            error_ = typed_ + ": cannot be written: " + std::strerror(errno);
            return;
        }
        std::fclose(file);
        path_ = candidate;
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
    : typed_(std::move(typed)), target_(placeOf(typed_)), replace_(replace) {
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
    const bool empty = !fs::exists(fs::symlink_status(target_, error)) || fs::is_empty(target_, error);
    if (empty) {
        // Where renaming onto an empty directory is not allowed, make room first.
        fs::rename(path_, target_, error);
        if (error && fs::exists(fs::symlink_status(target_, ignored))) {
            error.clear();
            fs::remove(target_, error);
            if (!error) fs::rename(path_, target_, error);
        }
        if (error) {
            error_ = typed_ + ": cannot be put in place: " + error.message();
            return false;
        }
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
