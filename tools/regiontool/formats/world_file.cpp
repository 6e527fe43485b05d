/*
 * Reads the six numbers that place an image in the world, and works out the names such a file can
 * have beside its image. readWorldFile takes the numbers from readWorldTerms, refuses what a plain
 * scale and offset cannot express, and shifts the origin by half a pixel. isWorldFileKind only
 * looks at the characters and the size, so a file it accepts can still fail the full reading.
 */
#include "formats/world_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Six numbers and their line ends; anything longer is not a world file.
constexpr std::size_t LONGEST_WORLD_FILE = 4096;

}  // namespace

// On failure `terms` may be partly filled, while the text is handed over only on success.
std::optional<std::string> readWorldTerms(const fs::path& path, double (&terms)[6], std::string* textOut) {
    const std::string name = path.string();
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return name + ": no such world file";
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // One byte above the limit: a count of 4097 proves the file too long without reading the rest.
    std::string text(LONGEST_WORLD_FILE + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file sets the stream's fail bit at its end, so only bad() counts as a read error
    // here.
    if (!in.is_open() || in.bad()) return name + ": cannot be read: " + std::strerror(errno ? errno : EIO);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > LONGEST_WORLD_FILE) return name + ": not a world file (longer than six numbers can be)";
    std::istringstream lines(text);
    std::string word;
    std::size_t count = 0;
    while (lines >> word) {
        // Tested before storing, which keeps the index below 6.
        if (count == 6) return name + ": not a world file (more than six numbers)";
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        // Refuses "abc" (nothing parsed), "12x" (something left over) and "nan" or "1e999" (not
        // finite).
        if (end == word.c_str() || *end != '\0' || !std::isfinite(value))
            return name + ": not a world file ('" + word.substr(0, 32) + "' is not a number)";
        terms[count++] = value;
    }
    if (count < 6) return name + ": not a world file (" + std::to_string(count) + " numbers, not six)";
    if (textOut) *textOut = std::move(text);
    return std::nullopt;
}

bool isWorldFileKind(const std::string& head, std::uintmax_t size) {
    // An empty head passes, as it has no character outside the set.
    return size <= LONGEST_WORLD_FILE && head.find_first_not_of("0123456789+-.eE \t\r\n") == std::string::npos;
}

std::optional<std::string> readWorldFile(const fs::path& path, WorldTransform& world) {
    const std::string name = path.string();
    double terms[6];
    if (const auto problem = readWorldTerms(path, terms)) return problem;
    // The order GDAL reads: x size, y rotation, x rotation, y size, then the
    // centre of the top-left pixel.
    const double a = terms[0], d = terms[1], b = terms[2], e = terms[3], c = terms[4], f = terms[5];
    if (b != 0 || d != 0)
        return name + ": the map is rotated or sheared (its rotation terms are not 0), which is not supported";
    // Negative sizes are fine: y usually shrinks down a north-up map.
    if (a == 0 || e == 0) return name + ": a pixel size is 0";
    world.scaleX = a;
    world.scaleY = e;
    // As GDAL turns the top-left pixel's centre into its corner.
    world.originX = c - 0.5 * a - 0.5 * b;
    // The rotation terms are 0 by now, so this is half a pixel: size -2 with centre 199 gives the
    // corner 200.
    world.originY = f - 0.5 * d - 0.5 * e;
    return std::nullopt;
}

std::optional<fs::path> worldFileBeside(const fs::path& image) {
    const std::string extension = image.extension().string();
    std::vector<std::string> tries;
    // The extension includes its dot, so ".png" gives ".pgw"; one letter after the dot is too
    // short for this form.
    if (extension.size() >= 3) tries.push_back({'.', extension[1], extension.back(), 'w'});
    if (extension.size() >= 2) tries.push_back(extension + "w");
    tries.push_back(".wld");
    std::error_code error;
    for (const std::string& suffix : tries) {
        fs::path beside = image;
        beside.replace_extension(suffix);
        if (fs::exists(beside, error)) return beside;
    }
    return std::nullopt;
}

// Only forms the name, without looking at the disk.
fs::path worldFileFor(const fs::path& image) {
    const std::string extension = image.extension().string();
    fs::path beside = image;
    beside.replace_extension(extension.size() >= 3 ? std::string{'.', extension[1], extension.back(), 'w'}
                                                   : std::string(".wld"));
    return beside;
}
