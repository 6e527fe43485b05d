#include "output/output_place.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <system_error>

namespace fs = std::filesystem;

namespace {

enum class Containment { Neither, Is, Holds };

// Whether the directory `dir` is `at`, holds it (at any depth) or neither.
Containment containment(const fs::path& dir, fs::path at) {
    std::error_code error;
    for (bool first = true;; at = at.parent_path(), first = false) {
        if (fs::equivalent(at, dir, error) && !error) return first ? Containment::Is : Containment::Holds;
        if (!at.has_relative_path()) return Containment::Neither;
    }
}

}  // namespace

// Absolute so that the temporary name is beside the real place ("-o ." must
// not stage inside the directory it replaces), links followed so that
// "-o LINK" replaces what the link points to. Resolved as the system walks
// the path, never by taking ".." away as text: after a link, ".." leads up
// from where the link points, which may be a different file altogether.
fs::path outputPlace(const std::string& typed) {
    std::error_code error;
    fs::path place = fs::absolute(typed, error);
    if (error) place = typed;
    // What exists is resolved whole ("-o .", "-o LINK").
    const fs::path whole = fs::canonical(place, error);
    if (!error) return whole;
    // A new entry: only its directory is resolved, and that must exist as
    // the system walks it. Otherwise the path stays as typed, and the check
    // of its directory says what is missing ("typo/.." is no directory,
    // whatever "typo/../x" reads like).
    if (!place.has_filename() && place.has_parent_path()) place = place.parent_path();
    const fs::path name = place.filename();
    if (name == "." || name == "..") return place;
    const fs::path parent = fs::canonical(place.parent_path(), error);
    return error ? place : parent / name;
}

// ".." stays, since after a link it does not undo the name before it.
std::string typedParent(const std::string& typed) {
    fs::path path(typed);
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    const fs::path parent = path.parent_path();
    return parent.empty() ? "." : parent.string();
}

std::optional<std::string> holdsWorkingDirectory(const std::string& typed, const fs::path& dir) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) return std::nullopt;
    const Containment where = containment(dir, here);
    if (where == Containment::Neither) return std::nullopt;
    return typed + (where == Containment::Is
                        ? ": cannot be replaced in one step while it is the working directory; run from its parent"
                        : ": cannot be replaced in one step while the working directory is inside it; run from "
                          "outside it");
}

bool mustStageInside(const fs::path& target) {
#ifndef _WIN32
    struct stat self, parent;
    if (::stat(target.c_str(), &self) != 0 || ::stat(target.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || ::access(target.parent_path().c_str(), W_OK) != 0;
#else
    (void)target;
    return false;
#endif
}
