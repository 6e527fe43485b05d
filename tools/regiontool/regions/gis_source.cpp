/*
 * Tells vector data from a painted mask by the file's first eight bytes and then its extension,
 * and splits an extent's text into four numbers.
 */
#include "regions/gis_source.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

bool isGisSource(const std::string& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) return false;  // the mask's own error says so
    if (fs::is_directory(status)) return true;
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    static const char PNG_SIGNATURE[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (in.gcount() == sizeof head && std::equal(head, head + 8, PNG_SIGNATURE)) return false;
    // A file that cannot be read, or a damaged PNG, is the mask reader's to name.
    const std::string extension = fs::path(path).extension().string();
    return !in.bad() && extension != ".png" && extension != ".PNG";
}

std::optional<std::array<double, 4>> parseExtent(const std::string& text) {
    std::array<double, 4> values{};
    const char* at = text.c_str();
    for (std::size_t i = 0; i < 4; ++i) {
        char* end = nullptr;
        values[i] = std::strtod(at, &end);
        // The separator must follow each number at once: a comma after the first three, the end of
        // the text after the fourth. "1,2,3" fails at the third number, and "1,2,3,4,5" at the
        // fourth.
        if (end == at || *end != (i < 3 ? ',' : '\0')) return std::nullopt;
        at = end + 1;
    }
    return values;
}
