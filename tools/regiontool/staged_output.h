#pragma once
// How regiontool writes every output file and directory: made under a
// temporary name beside its final place, then moved there in one step, so
// that the place holds the whole old output or the whole new one, never a
// part. Temporary names are ".NAME.tmp-XXXXXXXXXXXXXXXX.EXT" beside NAME (16
// random hexadecimal digits, then NAME's extension again, for encoders that
// choose the format by it).
//
// An existing empty output directory whose parent cannot take the
// temporary directory (a mount point, or a parent the user cannot write) is
// staged inside itself instead, as ".NAME.tmp-XXXXXXXXXXXXXXXX".
//
// Messages name an output as the user typed it; the temporary name never
// shows. Making a staged output also makes SIGINT, SIGTERM, SIGHUP, SIGQUIT
// and SIGPIPE only note that they came (see interruption.h), so that a
// command can stop and remove what it staged: check interruption() before
// commit(). A temporary left by a process that was killed outright (or lost
// its machine) is removed by the next run onto the same output: each one is
// locked while its process lives, and one nobody holds is stale.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class OutputKind { File, Directory };

// What a command writes, so that --force (or a command that always
// replaces) replaces only an earlier output of its own.
struct OutputShape {
    // What the output is, for messages: "a PNG image", "a site made by
    // regiontool web".
    std::string what;
    // A file: whether its first bytes (up to 64), and its size, are of the
    // kind; an empty file always is. Nothing: any regular file.
    bool (*fileKind)(const std::string& head, std::uintmax_t size) = nullptr;
    // A directory: the only files it may hold, at any depth, as paths in
    // it with '/' between names and "{...}" standing for a whole number
    // ("tiles/{z}/{x}/{y}.png"), and the one that must be there. Empty: any
    // directory.
    std::vector<std::string> files;
    std::string marker;
};

// Why the output the user typed as `typed` cannot be made, before any work
// is done: the directory it goes in is missing, something of the other kind
// is there, (without `replace`) a file or a directory that is not empty is
// there, or (with it) what is there is not of `shape`. A directory that is
// or holds the working directory is never replaced: the process, and the
// shell it came from, would be left in a deleted directory. Nothing when it
// can be made. Stale temporaries of this output are removed first.
std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace,
                                         const OutputShape& shape = {});

// Where the output typed as `typed` really goes: absolute, "." and a
// trailing slash resolved, links followed. Two outputs with the same place
// are the same file, whether or not it exists yet.
std::filesystem::path outputPlace(const std::string& typed);

// The kinds of file regiontool writes, for OutputShape::fileKind.
// A PNG image regiontool wrote: one that carries its mark (PNG_MARK_KEY).
bool isPngKind(const std::string& head, std::uintmax_t size);
bool isRegionListKind(const std::string& head, std::uintmax_t size);

// A file written under a temporary name and renamed into place.
class StagedFile {
public:
    // Makes the empty temporary file; check ok() (and error()).
    StagedFile(std::string typed, bool replace, OutputShape shape = {});
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    // The temporary file, for the writer.
    const std::filesystem::path& path() const { return path_; }

    // Flushes the written file to the disk and renames it over the target
    // (an existing one only when `replace` was given), which keeps the
    // permission bits of the file it replaces.
    bool commit();

private:
    std::string typed_;
    std::filesystem::path target_, path_;
    bool replace_;
    OutputShape shape_;
    std::string error_;
    bool committed_ = false;
    int lock_ = -1;
};

// Writes `bytes` to the file typed as `typed` through a StagedFile. The error
// line on failure, an interruption included (see interruption()).
std::optional<std::string> writeFileAtomically(const std::string& typed, const std::string& bytes, bool replace,
                                               const OutputShape& shape = {});

// Writes `bytes` to `path`, a file inside a StagedDirectory: the directory
// is what is put in place in one step. The error line, calling the file
// `name` (as the user will know it), on failure.
std::optional<std::string> writeInside(const std::filesystem::path& path, const std::string& name,
                                       const std::string& bytes);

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
