#pragma once
// Joining region images back into one map-sized image, the way the viewer
// draws them: each region's image at its position, a later region covering
// an earlier one. Pure pixel work with no files, like splitting.

#include <cstdint>

#include "mapdata/placed_image.h"

// Wherever the image's alpha is not 0, sets the map's 4-byte pixel to `word`
// and, when `picture` is not null, the picture's pixel to the image's own.
// `map` and `picture` are mapWidth pixels a row. The caller sees that the
// image lies on the map.
void paintRegion(std::uint8_t* map, std::uint8_t* picture, std::uint32_t mapWidth, const PlacedImage& image,
                 std::uint32_t word);
