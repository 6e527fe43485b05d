#include "formats/crs_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::optional<fs::path> crsFileBeside(const fs::path& image) {
    fs::path prj = image;
    prj.replace_extension(".prj");
    std::error_code error;
    if (fs::is_regular_file(prj, error)) return prj;
    return std::nullopt;
}

std::optional<std::string> readCrsFile(const fs::path& path, std::string& text) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return path.string() + ": cannot be read: " + error.message();
    if (size > MAX_CRS_FILE_BYTES) return path.string() + ": too large for a CRS in WKT";
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) return path.string() + ": cannot be read";
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\0'; }))
        return path.string() + ": not a CRS in WKT (not text)";
    return std::nullopt;
}
