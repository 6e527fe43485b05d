#pragma once
// How regiontool writes every output directory: built under a temporary
// name beside its final place (see temporary_names.h), then moved there in
// one step, so that the place holds the whole old directory or the whole
// new one, never a part. An existing empty output directory whose parent
// cannot take the temporary directory (a mount point, or a parent the user
// cannot write) is staged inside itself instead.
//
// As with a staged file (staged_file.h), messages name the output as the
// user typed it, and interruptions are only noted from its making on.

#include <filesystem>
#include <optional>
#include <string>

#include "output/output_shape.h"

// A directory built under a temporary name and moved into place.
class StagedDirectory {
public:
    // Makes the empty temporary directory; check ok() (and error()).
    StagedDirectory(std::string typed, bool replace, OutputShape shape = {});
    // Removes the temporary directory unless it was committed.
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // The final place, with links followed.
    const std::filesystem::path& target() const { return target_; }

    // The entry (e.g. the file readers look for first) that commit() moves
    // into an existing empty target after all the others.
    void moveLast(std::string name) { last_ = std::move(name); }

    // Puts the temporary directory's contents in place. A missing target is
    // the temporary directory renamed. An existing empty one keeps its
    // inode, so that a shell standing in it sees the new files: the entries
    // are moved into it, subdirectories first and moveLast()'s last, and on
    // a failure those moved are taken out again, leaving it empty. A
    // non-empty one (only when `replace` was given) is exchanged with the
    // temporary directory, one of them whole at every moment, and then
    // removed; the new one keeps its permission bits.
    bool commit();

private:
    bool moveEntriesIn();
    // Removes `old`, the directory this one replaced, once this one is in
    // place; false with the line when it cannot be.
    bool removeReplaced(const std::filesystem::path& old);

    std::string typed_;
    std::filesystem::path target_, path_;
    bool replace_;
    OutputShape shape_;
    std::string error_;
    std::string last_;
    bool committed_ = false;
    bool inside_ = false;  // staged inside the target
    int lock_ = -1;
};

// Writes `bytes` to `path`, a file inside a StagedDirectory: the directory
// is what is put in place in one step. The error line, calling the file
// `name` (as the user will know it), on failure.
std::optional<std::string> writeInside(const std::filesystem::path& path, const std::string& name,
                                       const std::string& bytes);
