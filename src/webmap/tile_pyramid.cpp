/*
 * Derives the zoom levels from the map's size alone, first counting the halvings and then stepping
 * the shift down to 0, with sizes rounded up so that partial pixels and tiles at the edges still
 * count.
 */
#include "webmap/tile_pyramid.h"

#include <algorithm>

namespace {

std::uint32_t ceilShift(std::uint32_t value, std::uint32_t shift) {
    // Summed in 64 bits, as a value near 2^32 would wrap.
    return static_cast<std::uint32_t>((std::uint64_t{value} + (std::uint64_t{1} << shift) - 1) >> shift);
}

std::uint32_t ceilDiv(std::uint32_t value, std::uint32_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

std::vector<PyramidLevel> tilePyramid(std::uint32_t mapWidth, std::uint32_t mapHeight) {
    std::vector<PyramidLevel> levels;
    if (mapWidth == 0 || mapHeight == 0) return levels;
    // The smallest number of halvings that fits the map's longer side in one tile.
    const std::uint32_t longer = std::max(mapWidth, mapHeight);
    std::uint32_t halvings = 0;
    while (ceilShift(longer, halvings) > TILE_SIZE) ++halvings;
    for (std::uint32_t level = 0; level <= halvings; ++level) {
        const std::uint32_t shift = halvings - level;
        const std::uint32_t width = ceilShift(mapWidth, shift), height = ceilShift(mapHeight, shift);
        // A 1000 x 300 map needs 2 halvings: 250 x 75 in one tile, 500 x 150 in 2 x 1, then 1000 x
        // 300 in 4 x 2.
        levels.push_back({width, height, ceilDiv(width, TILE_SIZE), ceilDiv(height, TILE_SIZE), shift});
    }
    return levels;
}

std::uint64_t tileCount(const std::vector<PyramidLevel>& levels) {
    std::uint64_t count = 0;
    for (const PyramidLevel& level : levels) count += level.tiles();
    return count;
}
