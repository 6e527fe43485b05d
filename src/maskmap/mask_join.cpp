/*
 * Copies an image row by row onto the map, leaving pixels under transparent ones as earlier calls
 * painted them.
 */
#include "maskmap/mask_join.h"

#include <cstddef>
#include <cstring>

void paintRegion(std::uint8_t* map, std::uint8_t* picture, std::uint32_t mapWidth, const PlacedImage& image,
                 std::uint32_t word) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.pixels + std::size_t{y} * image.width * 4;
        // On a map 100 wide, row 1 of an image at left 5, top 2 starts at byte (3 * 100 + 5) * 4 =
        // 1220.
        const std::size_t rowStart = ((std::size_t{image.top} + y) * mapWidth + image.left) * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::size_t at = std::size_t{x} * 4;
            if (from[at + 3] == 0) continue;
            std::memcpy(map + rowStart + at, &word, 4);
            if (picture) std::memcpy(picture + rowStart + at, from + at, 4);
        }
    }
}
