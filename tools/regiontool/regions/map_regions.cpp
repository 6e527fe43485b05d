/*
 * Reads a map directory in stages that rely on each other: the region list is checked first, and
 * the size it gives then bounds the pixel buffer and decides which images fit. Images are decoded
 * one at a time and handed to the caller's paint function, so only one is held here at once.
 * Regions that cannot be used are collected by reason and later turned into summary lines, while a
 * system failure ends the reading with an error line.
 */
#include "regions/map_regions.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "cli/errors.h"
#include "cli/system_failure.h"
#include "cli/thousands.h"
#include "formats/png_file.h"
#include "mapdata/map_files.h"

namespace fs = std::filesystem;

namespace {

// How many region numbers a summary line lists.
constexpr std::size_t NUMBERS_SHOWN = 8;

// Keeps a summary line short however many regions it covers: the numbers 1 to 9 give "1, 2, 3, 4,
// 5, 6, 7, 8, ...", while exactly eight are listed without the dots.
std::string firstFew(const std::vector<std::uint32_t>& regions) {
    std::string text;
    for (std::size_t i = 0; i < regions.size() && i < NUMBERS_SHOWN; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(regions[i]);
    if (regions.size() > NUMBERS_SHOWN) text += ", ...";
    return text;
}

}  // namespace

// `list` is assigned only after every check has passed, so on an error the caller's list is
// unchanged.
std::optional<std::string> readMapList(const std::string& dir, RegionList& list, const char* limit) {
    std::error_code error;
    if (!fs::is_directory(dir, error))
        return dir + ": " + (fs::exists(dir, error) ? "not a directory" : "no such directory");
    const fs::path path = fs::path(dir) / REGION_LIST_FILE;
    std::optional<RegionList> read = readRegionList(path);
    if (!read) return unreadableLine(path, whyUnreadable(path));
    if (read->fileSize < REGION_LIST_HEADER_BYTES) return *shortfallLine(*read, path);
    // Multiplied in 64 bits: a 65,536 x 65,536 map would wrap to 0 in 32 bits and be reported as
    // having no pixel.
    const std::uint64_t pixels = std::uint64_t{read->resolutionX} * read->resolutionY;
    const std::string size = std::to_string(read->resolutionX) + " x " + std::to_string(read->resolutionY);
    if (pixels == 0) return path.string() + ": the map is " + size + ", without a pixel";
    if (pixels > MAX_DECODED_PIXELS)
        return path.string() + ": the map is " + size + ", more than the " + decodedPixelsLimit() + " " + limit;
    if (const auto shortfall = shortfallLine(*read, path)) printError(*shortfall);
    list = std::move(*read);
    return std::nullopt;
}

// The size is not checked here; it relies on readMapList having capped width x height. The nothrow
// form gives null when memory runs out, which the caller must test for.
std::unique_ptr<std::uint8_t[]> mapPixels(const RegionList& list, std::uint8_t fill) {
    const std::size_t bytes = std::size_t{list.resolutionX} * list.resolutionY * 4;
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytes]);
    if (pixels) std::fill(pixels.get(), pixels.get() + bytes, fill);
    return pixels;
}

// The paths are built from the list alone, without looking at the disk, so unplaced regions and
// missing images are included too.
MapInputs mapInputs(const std::string& dir, const RegionList& list) {
    const fs::path root(dir);
    MapInputs inputs;
    for (const char* name : {REGION_LIST_FILE, LABEL_FONT_FILE, REGION_TABLE_FILE, REGION_IMAGE_DIR})
        inputs.paths.push_back((root / name).string());
    inputs.images.reserve(list.entries.size());
    for (std::size_t n = 0; n < list.entries.size(); ++n) inputs.images.push_back((root / regionImagePath(n)).string());
    return inputs;
}

std::optional<std::string> readRegionImages(const std::string& dir, const RegionList& list, LeftOut& leftOut,
                      const std::function<void(std::uint32_t region, const PlacedImage& image)>& paint,
                      Progress& progress) {
    const auto count = static_cast<std::uint32_t>(list.entries.size());
    for (std::uint32_t n = 0; n < count; ++n) {
        progress.show("reading region images: " + withThousands(n) + " of " + withThousands(count));
        const RegionEntry& entry = list.entries[n];
        if (!isPlaced(entry)) {
            leftOut.unplaced.push_back(n);
            continue;
        }
        const std::string path = (fs::path(dir) / regionImagePath(n)).string();
        std::uint32_t width = 0, height = 0;
        std::string reason;
        RgbaImage image;
        const bool sized = readPngSize(path, width, height, reason);
        // The sum is made in 64 bits so that a huge offset cannot wrap round to a small one.
        // Touching the edge is allowed: on a map 100 wide, an image 10 wide fits at x = 90 but not
        // at x = 91.
        if (sized &&
            (std::uint64_t{entry.x} + width > list.resolutionX || std::uint64_t{entry.y} + height > list.resolutionY)) {
            leftOut.offMap.push_back(n);
            continue;
        }
        // The bounds above hold for this size only, and paint() trusts the image's.
        if (!sized || !decodePngOfSize(path, width, height, image, reason)) {
            // Tells a failing system from a bad file. It covers both calls above, since decoding
            // is skipped when the size could not be read, and `reason` is then the one from
            // reading the size.
            if (const int error = pngSystemError()) {
                progress.clear();
                return readFailureLine(path, error);
            }
            // Must come before the push_back, because the empty list is what marks this as the
            // first.
            if (leftOut.unreadable.empty()) leftOut.firstUnreadable = path + ": " + reason;
            leftOut.unreadable.push_back(n);
            continue;
        }
        // paint borrows the pixels: they are freed at the end of this turn of the loop, so it must
        // not keep the pointer.
        paint(n, {image.pixels.get(), image.width, image.height, entry.x, entry.y});
    }
    progress.clear();
    return std::nullopt;
}

// A kind with no regions gives no line, so the result is empty when nothing was left out.
std::vector<std::string> leftOutLines(const std::string& dir, const RegionList& list, const LeftOut& leftOut) {
    std::vector<std::string> lines;
    if (!leftOut.unplaced.empty())
        lines.push_back(dir + ": " + counted(leftOut.unplaced.size(), "unplaced region", "unplaced regions") +
                        " left out: " + firstFew(leftOut.unplaced));
    if (!leftOut.unreadable.empty())
        lines.push_back(dir + ": " + counted(leftOut.unreadable.size(), "region", "regions") +
                        " left out, the image missing or unreadable: " + firstFew(leftOut.unreadable) + " (first " +
                        leftOut.firstUnreadable + ")");
    if (!leftOut.offMap.empty())
        lines.push_back(dir + ": " + counted(leftOut.offMap.size(), "region", "regions") +
                        " left out, not wholly on the " + std::to_string(list.resolutionX) + " x " +
                        std::to_string(list.resolutionY) + " map: " + firstFew(leftOut.offMap));
    return lines;
}
