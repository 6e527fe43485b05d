#pragma once
// How regiontool writes every output file and directory: made under a
// temporary name beside its final place, then moved there in one step, so
// that the place holds the whole old output or the whole new one, never a
// part. Temporary names are ".NAME.tmp-XXXXXXXXXXXXXXXX.EXT" beside NAME (16
// random hexadecimal digits, then NAME's extension again, for encoders that
// choose the format by it).
//
// Messages name an output as the user typed it; the temporary name never
// shows. Making a staged output also makes SIGINT and SIGTERM only note that
// they came (see interruption.h), so that a command can stop and remove what
// it staged: check interruption() before commit().

#include <filesystem>
#include <optional>
#include <string>

enum class OutputKind { File, Directory };

// Why the output the user typed as `typed` cannot be made, before any work
// is done: the directory it goes in is missing, something of the other kind
// is there, or (without `replace`) a file or a directory that is not empty
// is there. Nothing when it can be made.
std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace);

// A file written under a temporary name and renamed into place.
class StagedFile {
public:
    // Makes the empty temporary file; check ok() (and error()).
    StagedFile(std::string typed, bool replace);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    // The temporary file, for the writer.
    const std::filesystem::path& path() const { return path_; }

    // Flushes the written file to the disk and renames it over the target
    // (an existing one only when `replace` was given).
    bool commit();

private:
    std::string typed_;
    std::filesystem::path target_, path_;
    bool replace_;
    std::string error_;
    bool committed_ = false;
};

// Writes `bytes` to the file typed as `typed` through a StagedFile. The error
// line on failure, an interruption included (see interruption()).
std::optional<std::string> writeFileAtomically(const std::string& typed, const std::string& bytes, bool replace);

// Writes `bytes` to `path`, a file inside a StagedDirectory: the directory
// is what is put in place in one step. The error line, calling the file
// `name` (as the user will know it), on failure.
std::optional<std::string> writeInside(const std::filesystem::path& path, const std::string& name,
                                       const std::string& bytes);

// A directory built under a temporary name and moved into place.
class StagedDirectory {
public:
    // Makes the empty temporary directory; check ok() (and error()).
    StagedDirectory(std::string typed, bool replace);
    // Removes the temporary directory unless it was committed.
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // The final place, with links followed.
    const std::filesystem::path& target() const { return target_; }

    // Moves the temporary directory to the target. A missing or empty target
    // is simply taken; a non-empty one (only when `replace` was given) by
    // exchanging the two, one of them whole at every moment, and then
    // removing the old one.
    bool commit();

private:
    std::string typed_;
    std::filesystem::path target_, path_;
    bool replace_;
    std::string error_;
    bool committed_ = false;
};
