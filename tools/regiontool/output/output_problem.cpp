#include "output/output_problem.h"

#include <system_error>
#include <vector>

#include "output/output_place.h"
#include "output/temporary_names.h"

namespace fs = std::filesystem;

std::optional<std::string> outputProblemAt(const std::string& typed, const fs::path& target, OutputKind kind,
                                           bool replace, const OutputShape& shape) {
    if (typed.empty()) return std::string("'': not a file name");
    // "OUT.png/" names a directory: the system would make no file of it.
    if (kind == OutputKind::File &&
        (typed.back() == '/' || fs::path(typed).filename() == "." || fs::path(typed).filename() == ".."))
        return typed + ": names a directory, not a file";
    std::error_code error;
    const auto parent = fs::status(target.parent_path(), error);
    if (!fs::is_directory(parent))
        return typed + ": cannot be made in " + typedParent(typed) + ": " +
               (fs::exists(parent) ? "not a directory" : "no such directory");
    const auto status = fs::symlink_status(target, error);
    if (!fs::exists(status)) return std::nullopt;
    if (kind == OutputKind::File) {
        if (fs::is_directory(status)) return typed + ": is a directory";
        // Never rename over a device, a pipe or a dangling link.
        if (!fs::is_regular_file(status)) return typed + ": exists and is not a regular file";
        if (!replace) return typed + ": exists (--force replaces it)";
        return notOfShape(typed, target, kind, shape, {});
    }
    if (!fs::is_directory(status)) return typed + ": exists and is not a directory";
    const std::vector<std::string> entries = entriesOf(target, target);
    if (entries.empty()) return std::nullopt;
    if (!replace) return typed + ": exists and is not empty (--force replaces it)";
    if (const auto problem = notOfShape(typed, target, kind, shape, entries)) return problem;
    if (mustStageInside(target))
        return typed + ": cannot be replaced in one step: it is a mount point or its directory cannot be written; "
                       "empty it, and it is filled";
    return holdsWorkingDirectory(typed, target);
}

std::optional<std::string> outputProblem(const std::string& typed, OutputKind kind, bool replace,
                                         const OutputShape& shape) {
    const fs::path target = outputPlace(typed);
    removeStaleTemporaries(target);
    return outputProblemAt(typed, target, kind, replace, shape);
}
