#pragma once
// Whether an output can be made where the user asked, decided before any
// work is done: the directory it goes in, what is there already, whether
// that may be replaced (only with `replace`, and only an output of the
// command's own shape), and whether it holds the working directory.

#include <filesystem>
#include <optional>
#include <string>

#include "output/output_shape.h"

// Why the output the user typed as `typed` cannot be made, before any work
// is done: the directory it goes in is missing, something of the other kind
// is there, (without `replace`) a file or a directory that is not empty is
// there, or (with it) what is there is not of `shape`. A directory that is
// or holds the working directory is never replaced: the process, and the
// shell it came from, would be left in a deleted directory. Nothing when it
// can be made. Stale temporaries of this output are removed first.
std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace,
                                         const OutputShape& shape = {});

// The same for `target`, the output's place (outputPlace(typed)), without
// removing stale temporaries: what a staged output asks again when it
// commits.
std::optional<std::string> outputProblemAt(const std::string& typed, const std::filesystem::path& target,
                                           OutputKind kind, bool replace, const OutputShape& shape);
