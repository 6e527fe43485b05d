#pragma once
// Whether an output would destroy an input, decided by what the files are
// (device and inode) rather than by how their paths are spelled: every
// symbolic link at every level followed, "..", hard links and bind mounts
// seen through.

#include <optional>
#include <string>
#include <vector>

// Why the output typed as `output` must not be written: it is one of
// `inputs` (as typed), holds one of them, or lies inside one of them, so that
// writing or replacing it could destroy what the command reads. `files` are
// more inputs that are files (a map's region images, thousands of them): the
// output is only compared with each, which costs one stat, and only when it
// exists. Inputs that do not exist are skipped; an output that does not
// exist yet is placed by its nearest existing parent. Nothing when it is
// clear of all. The line names both as the user typed them.
std::optional<std::string> outputMeetsInput(const std::string& output, const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& files = {});

// What copyMapFile() found.
struct MapFileCopy {
    enum { Copied, Missing, Refused, Unreadable, ReadFailed, WriteFailed } result;
    std::string reason;  // the system's words, or what it is, for all but Copied and Missing
};

// Copies `relative` (e.g. "region/region3.png"), a file of the map directory
// `root`, to `to` (a new file), only if it is the map's own: every part
// below `root` a real directory or regular file, never a symbolic link, a
// device or a pipe (which could hang the run). What a published map holds is
// then the map's own bytes, never a file a link points to. Missing when
// there is no such file; Refused with the reason when it is not the map's
// own; Unreadable when the file may not be read (no permission);
// ReadFailed when the system fails to read it (isSystemFailure: an I/O
// error, no descriptor left), which ends the run; WriteFailed with the
// system's reason when `to` cannot be written.
MapFileCopy copyMapFile(const std::string& root, const std::string& relative, const std::string& to);
