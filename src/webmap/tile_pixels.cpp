/*
 * Composes map tiles as RGBA buffers and reads back what was composed. A cleared tile is plain
 * opaque background; region images are then blended onto it in call order, so a later image lies
 * over an earlier one. At 1:1 the same pass fills the owner and top-pixel buffers, which the
 * caller sizes beforehand: an empty one is skipped. Coarser tiles come from averaging finished
 * finer ones, and the last two functions only read the side buffers.
 */
#include "webmap/tile_pixels.h"

#include <algorithm>
#include <string>

#include "viewer/map_style.h"

namespace {

constexpr std::size_t TILE_PIXELS = std::size_t{TILE_SIZE} * TILE_SIZE;

// Rounded to nearest: 255 is odd, so there are no ties.
std::uint8_t blend(std::uint32_t source, std::uint32_t destination, std::uint32_t alpha) {
    // The weights alpha and 255 - alpha add up to 255, so the result stays within a byte. Source
    // 200 over 100 at alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
    return static_cast<std::uint8_t>((source * alpha + destination * (255 - alpha) + 127) / 255);
}

std::uint8_t average(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Adding 2 rounds halves up: 1, 2, 2, 1 sum to 6 and give 2, where plain division would give
    // 1.
    return static_cast<std::uint8_t>((a + b + c + d + 2) / 4);
}

}  // namespace

void Tile::clear() {
    for (std::size_t i = 0; i < TILE_PIXELS; ++i) {
        rgba[i * 4] = BACKGROUND_RGB.red;
        rgba[i * 4 + 1] = BACKGROUND_RGB.green;
        rgba[i * 4 + 2] = BACKGROUND_RGB.blue;
        rgba[i * 4 + 3] = 255;
    }
    // Only the contents are reset: a tile without these buffers stays without them.
    if (!owners.empty()) std::fill(owners.begin(), owners.end(), 0u);
    if (!top.empty()) std::fill(top.begin(), top.end(), std::uint8_t{0});
}

void composeOnto(Tile& tile, std::uint32_t left, std::uint32_t top, const PlacedImage& image, std::uint32_t number,
                 std::uint32_t mapWidth, std::uint32_t mapHeight) {
    // The overlap of the image, the tile and the map, in map pixels; 64 bits,
    // as positions go up to 2^32 - 2.
    const std::uint64_t x0 = std::max<std::uint64_t>(image.left, left);
    const std::uint64_t y0 = std::max<std::uint64_t>(image.top, top);
    const std::uint64_t x1 =
        std::min<std::uint64_t>({std::uint64_t{image.left} + image.width, std::uint64_t{left} + TILE_SIZE, mapWidth});
    const std::uint64_t y1 =
        std::min<std::uint64_t>({std::uint64_t{image.top} + image.height, std::uint64_t{top} + TILE_SIZE, mapHeight});
    // Without this, an overlap with rows but no columns would still form pointers outside the
    // image and the tile.
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t owner = number + 1;
    for (std::uint64_t y = y0; y < y1; ++y) {
        // Each offset counts from its own corner: with the tile at column 256 and the image at
        // 250, copying starts at image column 6 and tile column 0.
        const std::uint8_t* from = image.pixels + ((y - image.top) * image.width + (x0 - image.left)) * 4;
        const std::size_t at = (y - top) * TILE_SIZE + (x0 - left);
        std::uint8_t* to = &tile.rgba[at * 4];
        std::uint32_t* owners = tile.owners.empty() ? nullptr : &tile.owners[at];
        std::uint8_t* tops = tile.top.empty() ? nullptr : &tile.top[at * 4];
        for (std::uint64_t x = x0; x < x1; ++x, from += 4, to += 4) {
            const std::uint32_t alpha = from[3];
            // A transparent pixel leaves the earlier owner in place, but the side pointers must
            // still step to keep level with from and to.
            if (alpha == 0) {
                if (owners) ++owners;
                if (tops) tops += 4;
                continue;
            }
            if (tops) {
                std::copy(from, from + 4, tops);
                tops += 4;
            }
            // Blending would give the same bytes at alpha 255; this only saves the arithmetic.
            if (alpha == 255) {
                to[0] = from[0], to[1] = from[1], to[2] = from[2];
            } else {
                to[0] = blend(from[0], to[0], alpha);
                to[1] = blend(from[1], to[1], alpha);
                to[2] = blend(from[2], to[2], alpha);
            }
            if (owners) *owners++ = owner;
        }
    }
}

void halveInto(const Tile& fine, Tile& coarse, bool rightHalf, bool lowerHalf) {
    constexpr std::uint32_t HALF = TILE_SIZE / 2;
    for (std::uint32_t y = 0; y < HALF; ++y) {
        // The quarter's first pixel: the lower right one starts at row 128, column 128.
        std::uint8_t* to = &coarse.rgba[(((lowerHalf ? HALF : 0) + y) * TILE_SIZE + (rightHalf ? HALF : 0)) * 4];
        const std::uint8_t* upper = &fine.rgba[2 * y * TILE_SIZE * 4];
        const std::uint8_t* lower = upper + TILE_SIZE * 4;
        // One step turns a 2 x 2 block into one pixel, so the sources move on by two pixels and
        // the target by one.
        for (std::uint32_t x = 0; x < HALF; ++x, upper += 8, lower += 8, to += 4) {
            for (int c = 0; c < 3; ++c) to[c] = average(upper[c], upper[4 + c], lower[c], lower[4 + c]);
            to[3] = 255;
        }
    }
}

bool hasTranslucentTop(const Tile& tile) {
    // Bounded by both buffers, so a tile that lacks either gives false.
    for (std::size_t i = 0; i < tile.owners.size() && i * 4 < tile.top.size(); ++i)
        if (tile.owners[i] != 0 && tile.top[i * 4 + 3] != 255) return true;
    return false;
}

std::string ownerRunsLiteral(const Tile& tile) {
    std::string text = "[";
    for (std::uint32_t y = 0; y < TILE_SIZE; ++y) {
        text += y == 0 ? "[" : ",[";
        // The owners must be filled here, as the rows are read without a check for an empty
        // buffer.
        const std::uint32_t* row = &tile.owners[std::size_t{y} * TILE_SIZE];
        for (std::uint32_t x = 0; x < TILE_SIZE;) {
            // Runs end with their row: 100 pixels of owner 3 and the rest unowned give
            // [100,3,156,0].
            std::uint32_t end = x + 1;
            while (end < TILE_SIZE && row[end] == row[x]) ++end;
            if (x > 0) text += ',';
            text += std::to_string(end - x);
            text += ',';
            text += std::to_string(row[x]);
            x = end;
        }
        text += ']';
    }
    return text + "]";
}
