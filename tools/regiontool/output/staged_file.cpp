/*
 * Stages one output file and puts it in place by a rename. The constructor claims a locked
 * temporary; when it fails, path_ stays empty, which is what ok() tests. The caller then fills
 * path() and calls commit(), which flushes the data, renames the file and flushes the parent
 * directory, in that order. The destructor removes whatever was not committed.
 * writeFileAtomically() runs the whole sequence for bytes already in memory.
 */
#include "output/staged_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/interruption.h"
#include "output/atomic_rename.h"
#include "output/output_place.h"
#include "output/output_problem.h"
#include "output/placed_outputs.h"
#include "output/temporary_names.h"

namespace fs = std::filesystem;

StagedFile::StagedFile(std::string typed, bool replace, OutputShape shape)
    : typed_(std::move(typed)), target_(outputPlace(typed_)), replace_(replace), shape_(std::move(shape)) {
    removeStaleTemporaries(target_);
    if (const auto problem = outputProblemAt(typed_, target_, OutputKind::File, replace_, shape_)) {
        error_ = *problem;
        return;
    }
    noteInterruptions();
    Temporary made = makeTemporary(target_, false, [](const fs::path& path, std::string& reason) {
        if (createExclusively(path)) return true;
        // An empty reason tells makeTemporary() that the name is taken and another should be
        // tried; any other errno ends the attempts at once.
        if (errno != EEXIST) reason = std::strerror(errno);
        return false;
    });
    path_ = made.path;
    lock_ = made.lock;
    if (!made.error.empty()) {
        error_ = typed_ + ": cannot be written: " + made.error;
        return;
    }
    if (path_.empty()) error_ = typed_ + ": no free temporary name beside it";
}

StagedFile::~StagedFile() {
    if (!committed_ && !path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    // Let go only after the removal, so that the temporary is never left on the disk unlocked
    // while this object still owns it.
    unlockTemporary(lock_);
}

bool StagedFile::commit() {
    // Flushed before the rename: otherwise a crash could leave the final name on a file whose
    // bytes never reached the disk.
    if (const auto failed = flushToDisk(path_)) {
        error_ = typed_ + ": cannot be written: " + *failed;
        return false;
    }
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
    // Set before the directory flush: if that fails, commit() returns false although the new file
    // is already in place and stays there.
    committed_ = true;
    notePlaced(typed_);
    if (const auto failed = flushToDisk(target_.parent_path())) {
        error_ = typed_ + ": in place, but its directory cannot be flushed to the disk: " + *failed;
        return false;
    }
    return true;
}

std::optional<std::string> writeFileAtomically(const std::string& typed, const std::string& bytes, bool replace,
                                               const OutputShape& shape) {
    StagedFile staged(typed, replace, shape);
    if (!staged.ok()) return staged.error();
    if (const auto failed = writeBytes(staged.path(), typed, bytes)) return failed;
    // The last chance to stop: returning here destroys `staged`, which removes the temporary and
    // leaves the target as it was.
    if (interruption()) return typed + ": not written: interrupted";
    if (!staged.commit()) return staged.error();
    return std::nullopt;
}
