/*
 * Gives tests a private place to work and a known state to start from. A scratch directory becomes
 * the process's working directory while its object lives, so relative paths lead into it, and two
 * such objects must end in reverse order. Around it stand byte-exact file helpers, the bytes of a
 * region list, the expected start-up text and the reset of the global map state.
 */
#include "test_support.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "mapdata/map_files.h"
#include "mapdata/map_state.h"

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    // A fresh name that nobody else holds: create_directory says whether it was new.
    std::random_device random;
    // An existing directory makes create_directory return false, and another number is tried;
    // other errors throw.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("regionview-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    // Thrown before the working directory changes, so there is nothing to put back.
    if (path_.empty()) throw std::runtime_error("cannot make a scratch directory");
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code error;
    // Steps out before deleting, so the process is not left in a removed directory. The error
    // codes keep the destructor from throwing.
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

void ScratchDir::write(const std::filesystem::path& name, const std::string& bytes) const {
    writeFile(path_ / name, bytes);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // A bare file name has no parent to make.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Names relative to the root let snapshots of two different directories be compared.
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        files[name] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
    }
    return files;
}

std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string regionListBytes(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                            const std::vector<RegionEntry>& entries) {
    // The count is the caller's, not entries.size(), so a list can claim more or fewer records
    // than it holds.
    std::string bytes = le32(count) + le32(width) + le32(height);
    for (const RegionEntry& entry : entries) bytes += le32(entry.x) + le32(entry.y);
    return bytes;
}

void copyTestFont(const std::filesystem::path& mapDir) {
    std::filesystem::create_directories(mapDir);
    std::filesystem::copy_file(TEST_FONT_PATH, mapDir / LABEL_FONT_FILE,
                               std::filesystem::copy_options::overwrite_existing);
}

std::string startupReport(std::uint32_t count, std::uint32_t width, std::uint32_t height) {
    const std::string block = "open data \nnregs: " + std::to_string(count) +
                              "\nResolution(X,Y) : " + std::to_string(width) + "," + std::to_string(height) + "\n";
    return block + block +
           "List regions: \ncaching tex \nDo not panic if you see a couple of errors, those are normal\n"
           "Building map...\n";
}

void resetMapState() {
    // Labels and sprites go before the textures, pages and font, so that none is left pointing at
    // something already destroyed.
    regionLabels.clear();
    regionSprites.clear();
    // Swapping with empty lists frees their storage too; assigning {} would
    // keep the old capacity.
    std::vector<sf::Texture>().swap(regionTextures);
    regionAtlas.clear();
    labelFont = sf::Font();
    std::vector<RegionEntry>().swap(regionEntries);
    nregs = resolutionX = resolutionY = 0;
    zoomLevel = 1.0f;
}
