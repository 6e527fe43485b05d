/*
 * Gives tests a throwaway working directory, builds region list files byte by byte and empties the
 * global map state, so tests in one process do not see each other's files or data.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "mapdata/map_state.h"

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "regionview-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code error;
    // Leave the directory before deleting it; the error_code overloads report a failure without
    // throwing from the destructor.
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    // Lowest byte first on any host: 0x0102 gives 02 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// count is written as given, not checked against entries, so a header can disagree with its
// records.
std::string regionListBytes(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                            std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    std::string bytes = le32(count) + le32(width) + le32(height);
    for (const auto& [x, y] : entries) bytes += le32(x) + le32(y);
    return bytes;
}

void resetMapState() {
    regionLabels.clear();
    regionSprites.clear();
    regionTextures = {};
    labelFont = sf::Font();
    regionEntries = {};
    nregs = resolutionX = resolutionY = 0;
    zoomLevel = 1.0f;
}
