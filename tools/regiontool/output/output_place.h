#pragma once
// Where an output really goes, and the directories it must not replace:
// the path resolved as the system walks it, and the working directory (a
// process, and the shell it came from, left in a deleted directory).

#include <filesystem>
#include <optional>
#include <string>

// Where the output typed as `typed` really goes: absolute, "." and a
// trailing slash resolved, links followed. Two outputs with the same place
// are the same file, whether or not it exists yet.
std::filesystem::path outputPlace(const std::string& typed);

// The directory `typed` goes in, as the user wrote it, for messages.
std::string typedParent(const std::string& typed);

// Why the directory `dir` (typed as `typed`) cannot be exchanged for a new
// one: the working directory is it or lies inside it. Nothing when it can.
std::optional<std::string> holdsWorkingDirectory(const std::string& typed, const std::filesystem::path& dir);

// Whether the existing empty directory `target` must be staged inside
// itself: its parent is another file system (it is a mount point) or cannot
// be written, so no temporary beside it could be moved in.
bool mustStageInside(const std::filesystem::path& target);
