#pragma once
// A region's decoded image where the region list puts it on the map, as the
// tools draw it: no graphics library.

#include <cstdint>

// width x height RGBA bytes row after row, with its top-left corner at
// (left, top) in map pixels.
struct PlacedImage {
    const std::uint8_t* pixels;
    std::uint32_t width, height;
    std::uint32_t left, top;
};
