/*
 * Finds the .prj beside an image, loads its text within a size limit, and picks the EPSG code out
 * of WKT by searching the text rather than parsing it. The three functions share no state. An
 * empty result means no file or no code in the first two, but success in readCrsFile.
 */
#include "formats/crs_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::optional<fs::path> crsFileBeside(const fs::path& image) {
    fs::path prj = image;
    prj.replace_extension(".prj");
    // With an error code given, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code error;
    if (fs::is_regular_file(prj, error)) return prj;
    return std::nullopt;
}

std::optional<unsigned> epsgCodeOf(const std::string& wkt) {
    for (const std::string& mark : {std::string("AUTHORITY[\"EPSG\",\""), std::string("ID[\"EPSG\",")}) {
        const std::size_t at = wkt.rfind(mark);
        if (at == std::string::npos) continue;
        std::size_t end = at + mark.size();
        unsigned code = 0;
        std::size_t digits = 0;
        // Nine digits cannot overflow a 32-bit unsigned; a tenth is left for the loop below, which
        // then rejects the code.
        for (; end < wkt.size() && wkt[end] >= '0' && wkt[end] <= '9' && digits < 9; ++end, ++digits)
            code = code * 10 + static_cast<unsigned>(wkt[end] - '0');
        if (digits == 0) continue;
        if (end < wkt.size() && wkt[end] == '"') ++end;
        // Only closing brackets after it: the CRS's own, not a part's.
        std::size_t depth = 0;
        bool outer = true;
        for (; end < wkt.size(); ++end) {
            if (wkt[end] == ']') {
                ++depth;
            } else if (!std::isspace(static_cast<unsigned char>(wkt[end]))) {
                outer = false;
                break;
            }
        }
        // One bracket closes the AUTHORITY or ID, the other the CRS: "4326"]] gives 2. A last code
        // one level deeper, as in "9001"]]], gives 3 and is passed over.
        if (outer && depth == 2) return code;
    }
    return std::nullopt;
}

std::optional<std::string> readCrsFile(const fs::path& path, std::string& text) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return path.string() + ": cannot be read: " + error.message();
    if (size > MAX_CRS_FILE_BYTES) return path.string() + ": too large for a CRS in WKT";
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open also leaves `text` empty, so is_open() tells it from an empty file,
    // which is accepted.
    if (in.bad() || !in.is_open()) return path.string() + ": cannot be read";
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\0'; }))
        return path.string() + ": not a CRS in WKT (not text)";
    return std::nullopt;
}
