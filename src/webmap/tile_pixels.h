#pragma once
// The pixels of one tile as they are composed: the map's regions drawn the
// viewer's way (in list order, alpha-blended over the background, without
// labels), and at 1:1 which region is on top at each pixel.

#include <cstdint>
#include <string>
#include <vector>

#include "mapdata/placed_image.h"
#include "webmap/tile_pyramid.h"

struct Tile {
    // TILE_SIZE x TILE_SIZE RGBA, row after row, always opaque.
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{TILE_SIZE} * TILE_SIZE * 4);
    // Per pixel, the number + 1 of the topmost region whose pixel there is not
    // transparent; 0 where none is. Kept at 1:1 only.
    std::vector<std::uint32_t> owners;
    // Per pixel, the owner's own RGBA there, unblended: what the page tints
    // where a region is not opaque; zero where none is. Kept with owners.
    std::vector<std::uint8_t> top;

    // Background everywhere, no owners.
    void clear();
};

// Draws `image`, region `number`'s, over the 1:1 tile whose top-left map
// pixel is (left, top), only where it lies on the map (mapWidth x
// mapHeight), and records it as the owner of the pixels where it is not
// transparent, and its pixel there as the top one.
void composeOnto(Tile& tile, std::uint32_t left, std::uint32_t top, const PlacedImage& image, std::uint32_t number,
                 std::uint32_t mapWidth, std::uint32_t mapHeight);

// Halves `fine` into one quarter of `coarse`, the tile of the level before
// that covers it: each pixel the average of four. Quarters whose tile does not
// exist (past the level's edge) keep what they have: the background after
// clear().
void halveInto(const Tile& fine, Tile& coarse, bool rightHalf, bool lowerHalf);

// Whether an owner's pixel is not opaque somewhere, so that the tile's
// picture is not its top pixels.
bool hasTranslucentTop(const Tile& tile);

// The tile's owners row by row, each row as runs [length, owner, length,
// owner, ...], written as a JavaScript array literal.
std::string ownerRunsLiteral(const Tile& tile);
