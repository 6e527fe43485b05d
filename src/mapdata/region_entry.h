#pragma once
// One region of the region list: its position on the map, or none.

#include <cstdint>

// Marks a coordinate of a region that has no position on the map.
inline constexpr std::uint32_t UNPLACED = 0xFFFFFFFFu;

// One record of the region list, in map units.
struct RegionEntry {
    std::uint32_t x;
    std::uint32_t y;
};

// Whether the region has a position: UNPLACED in either coordinate means it
// has none, and it is not drawn.
inline bool isPlaced(const RegionEntry& entry) { return entry.x != UNPLACED && entry.y != UNPLACED; }
