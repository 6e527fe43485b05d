#include "output/output_shape.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "formats/png_file.h"

namespace fs = std::filesystem;

namespace {

// Splits a path inside an output at its '/'s.
std::vector<std::string> namesOf(const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        names.push_back(path.substr(start, end - start));
        if (end == std::string::npos) return names;
        start = end + 1;
    }
}

// Whether `name` is `pattern`, each "{...}" in it standing for a whole
// number as the commands write one: plain decimal, no sign, no leading zero.
bool nameMatches(const std::string& name, const std::string& pattern) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < pattern.size();) {
        if (pattern[p] == '{') {
            p = pattern.find('}', p);
            p = p == std::string::npos ? pattern.size() : p + 1;
            const std::size_t digits = n;
            while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
            if (n == digits || (name[digits] == '0' && n - digits > 1)) return false;
        } else {
            if (n >= name.size() || name[n] != pattern[p]) return false;
            ++n, ++p;
        }
    }
    return n == name.size();
}

// Whether the entry `names` (a path inside the output) may be there: a
// regular file that one of `files` names, or a directory on the way to one.
bool mayHold(const std::vector<std::string>& names, bool isDirectory, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::vector<std::string> wanted = namesOf(file);
        if (isDirectory ? wanted.size() <= names.size() : wanted.size() != names.size()) continue;
        bool all = true;
        for (std::size_t i = 0; all && i < names.size(); ++i) all = nameMatches(names[i], wanted[i]);
        if (all) return true;
    }
    return false;
}

// Whether the directory `names` is named in `files` without a number: one
// the command makes even when it comes to hold nothing ("region").
bool namedOutright(const std::vector<std::string>& names, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const std::vector<std::string> wanted = namesOf(file);
        if (wanted.size() > names.size() && std::equal(names.begin(), names.end(), wanted.begin())) return true;
    }
    return false;
}

// The first entry of the directory `target`, at any depth, that none of
// `files` accounts for (as a path inside it), its top-level entries being
// `entries`; links are never followed, and only regular files and
// directories can be accounted for, an empty one only when named outright.
// Nothing when every entry is.
std::optional<std::string> strayEntry(const fs::path& target, const std::vector<std::string>& entries,
                                      const std::vector<std::string>& files) {
    std::vector<std::vector<std::string>> pending;
    for (auto name = entries.rbegin(); name != entries.rend(); ++name) pending.push_back({*name});
    auto joined = [](const std::vector<std::string>& names) {
        std::string path;
        for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
        return path;
    };
    while (!pending.empty()) {
        const std::vector<std::string> names = std::move(pending.back());
        pending.pop_back();
        const std::string path = joined(names);
        std::error_code error;
        const auto status = fs::symlink_status(target / path, error);
        const bool isDirectory = fs::is_directory(status);
        if (!(isDirectory || fs::is_regular_file(status)) || !mayHold(names, isDirectory, files)) return path;
        if (!isDirectory) continue;
        std::vector<std::string> inside;
        for (fs::directory_iterator entry(target / path, error), end; !error && entry != end; entry.increment(error))
            inside.push_back(entry->path().filename().string());
        if (error || (inside.empty() && !namedOutright(names, files))) return path;
        std::sort(inside.begin(), inside.end());
        for (auto name = inside.rbegin(); name != inside.rend(); ++name) {
            std::vector<std::string> deeper = names;
            deeper.push_back(*name);
            pending.push_back(std::move(deeper));
        }
    }
    return std::nullopt;
}

}  // namespace

bool isPngKind(const std::string& head, std::uintmax_t) { return startsMarkedPng(head); }

bool isRegionListKind(const std::string& head, std::uintmax_t size) {
    // A count, a width and a height, then eight bytes a region: what pack writes.
    if (head.size() < 12) return false;
    std::uint64_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(head[static_cast<std::size_t>(i)]);
    return size == 12 + 8 * count;
}

std::optional<std::string> notOfShape(const std::string& typed, const fs::path& target, OutputKind kind,
                                      const OutputShape& shape, const std::vector<std::string>& entries) {
    const std::string only = "; only " + shape.what + " is replaced";
    if (kind == OutputKind::File) {
        if (!shape.fileKind) return std::nullopt;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(target, error);
        if (error) return typed + ": cannot be read: " + error.message();
        if (size == 0) return std::nullopt;
        std::ifstream in(target, std::ios::binary);
        char head[64];
        in.read(head, sizeof head);
        if (!shape.fileKind(std::string(head, static_cast<std::size_t>(in.gcount())), size))
            return typed + ": exists and is not " + shape.what + only;
        return std::nullopt;
    }
    if (shape.files.empty()) return std::nullopt;
    if (const auto stray = strayEntry(target, entries, shape.files))
        return typed + ": holds " + (fs::path(typed) / *stray).string() + ", which is not part of " + shape.what + only;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target / shape.marker, error)))
        return typed + ": has no " + (fs::path(typed) / shape.marker).string() + ", so it is not " + shape.what + only;
    return std::nullopt;
}
