#pragma once
// One tile's files in a site: its picture, an opaque PNG at
// tiles/{z}/{x}/{y}.png, and for a 1:1 tile, which region is on top at each
// pixel with those regions' boxes, a script at hit/{x}-{y}.js that the page
// loads to answer a hover, and where an owner's pixels are not opaque, the
// top pixels at top/{x}-{y}.png that the page tints.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "webmap/tile_pixels.h"

struct TilePlace {
    std::size_t level;
    std::uint32_t column, row;
};

// Encodes `tile` into the staged site `site`, which the user knows as
// `siteName`; at 1:1, `boxes` is the JavaScript array of its owners' boxes
// [number, x, y, width, height, ...]. The error line, naming the file, when
// one cannot be written.
std::optional<std::string> writeTileFiles(const std::filesystem::path& site, const std::string& siteName,
                                          const TilePlace& place, const Tile& tile, const std::string& boxes);
