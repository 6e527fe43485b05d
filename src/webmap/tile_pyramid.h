#pragma once
// The zoom levels a map is cut into for a web page: level 0 holds the whole
// map in one tile, each next level doubles the scale, and the last is 1:1.

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t TILE_SIZE = 256;

struct PyramidLevel {
    std::uint32_t width, height;  // the map's size at this level's scale, in pixels
    std::uint32_t columns, rows;  // tiles across and down
    std::uint32_t shift;          // one pixel here is 2^shift map pixels

    std::uint64_t tiles() const { return std::uint64_t{columns} * rows; }
};

// From level 0 to 1:1; none for a map without area.
std::vector<PyramidLevel> tilePyramid(std::uint32_t mapWidth, std::uint32_t mapHeight);

std::uint64_t tileCount(const std::vector<PyramidLevel>& levels);
