#pragma once
// The shapes of regiontool's outputs: what each command writes, so that
// --force (or a command that always replaces) replaces only an earlier
// output of its own. A file is judged by its first bytes and its size; a
// directory by every entry in it, at any depth, links never followed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class OutputKind { File, Directory };

// What a command writes.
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

// The kinds of file regiontool writes, for OutputShape::fileKind.
// A PNG image regiontool wrote: one that carries its mark (PNG_MARK_KEY).
bool isPngKind(const std::string& head, std::uintmax_t size);
bool isRegionListKind(const std::string& head, std::uintmax_t size);

// Why the existing file or non-empty directory `target`, typed as `typed`
// and holding `entries` at its top (a directory), is not of `shape`: the
// line names the first entry that does not belong. Nothing when it is.
std::optional<std::string> notOfShape(const std::string& typed, const std::filesystem::path& target, OutputKind kind,
                                      const OutputShape& shape, const std::vector<std::string>& entries);
