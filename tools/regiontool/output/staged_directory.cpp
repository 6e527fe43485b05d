#include "output/staged_directory.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/interruption.h"
#include "output/atomic_rename.h"
#include "output/output_place.h"
#include "output/output_problem.h"
#include "output/placed_outputs.h"
#include "output/temporary_names.h"

namespace fs = std::filesystem;

StagedDirectory::StagedDirectory(std::string typed, bool replace, OutputShape shape)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace), shape_(std::move(shape)) {
    removeStaleTemporaries(target_);
    if (const auto problem = outputProblemAt(typed_, target_, OutputKind::Directory, replace_, shape_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    std::error_code ignored;
    // Only an empty directory gets here when its parent cannot take the temporary.
    inside_ = fs::is_directory(fs::symlink_status(target_, ignored)) && mustStageInside(target_);
    Temporary made = makeTemporary(target_, inside_, [](const fs::path& path, std::string& reason) {
        std::error_code error;
        if (fs::create_directory(path, error)) return true;
        if (error) reason = error.message();
        return false;
    });
    path_ = made.path;
    lock_ = made.lock;
    if (!made.error.empty()) {
        error_ = typed_ + ": cannot be made: " + made.error;
        return;
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedDirectory::~StagedDirectory() {
    if (!committed_ && !path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    unlockTemporary(lock_);
}

// The region images of a map are thousands of files: they are not flushed
// one by one (that would cost more than making them, and a map can be made
// again from its mask); the rename is.
bool StagedDirectory::commit() {
    if (const auto problem = outputProblemAt(typed_, target_, OutputKind::Directory, replace_, shape_)) {
        error_ = *problem;
        return false;
    }
    // The staged directory's own entries on the disk before its name
    // changes (the files in it are left to the system, as above).
    if (const auto failed = flushToDisk(path_)) {
        error_ = typed_ + ": cannot be written: " + *failed;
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
        if (const auto failed = flushToDisk(target_)) {
            committed_ = true;
            notePlaced(typed_);
            error_ = typed_ + ": in place, but cannot be flushed to the disk: " + *failed;
            return false;
        }
    } else if (keepPermissions(target_, path_); exchangeDirectories(path_, target_)) {
        // The staged name now holds the old directory.
        if (!removeReplaced(path_)) return false;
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
        if (!removeReplaced(aside)) return false;
    }
    committed_ = true;
    notePlaced(typed_);
    if (const auto failed = flushToDisk(target_.parent_path())) {
        error_ = typed_ + ": in place, but its directory cannot be flushed to the disk: " + *failed;
        return false;
    }
    return true;
}

bool StagedDirectory::removeReplaced(const fs::path& old) {
    // The new directory is in place: from here on the run's work is done.
    committed_ = true;
    notePlaced(typed_);
    std::error_code error;
#ifndef _WIN32
    // A directory the user made read-only (mode 555) holds its entries
    // fast: its owner may open it up to remove it.
    for (fs::recursive_directory_iterator entry(old, error), end; !error && entry != end; entry.increment(error)) {
        struct stat status;
        if (entry->is_directory(error) && !entry->is_symlink(error) && ::lstat(entry->path().c_str(), &status) == 0)
            ::chmod(entry->path().c_str(), status.st_mode | S_IWUSR | S_IXUSR);
    }
    struct stat status;
    if (::lstat(old.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        ::chmod(old.c_str(), status.st_mode | S_IWUSR | S_IXUSR);
#endif
    error.clear();
    fs::remove_all(old, error);
    if (!error) return true;
    error_ = typed_ + ": in place, but the one it replaced cannot be removed: " + error.message() + " (it is " +
             (fs::path(typedParent(typed_)) / old.filename()).string() + ")";
    return false;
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

std::optional<std::string> writeInside(const fs::path& path, const std::string& name, const std::string& bytes) {
    return writeBytes(path, name, bytes);
}
