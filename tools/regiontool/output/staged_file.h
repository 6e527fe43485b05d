#pragma once
// How regiontool writes every output file: made under a temporary name
// beside its final place (see temporary_names.h), then renamed there in
// one step, so that the place holds the whole old file or the whole new
// one, never a part.
//
// Messages name an output as the user typed it; the temporary name never
// shows. Making a staged output also makes SIGINT, SIGTERM, SIGHUP, SIGQUIT
// and SIGPIPE only note that they came (see interruption.h), so that a
// command can stop and remove what it staged: check interruption() before
// commit().

#include <filesystem>
#include <optional>
#include <string>

#include "output/output_shape.h"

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
