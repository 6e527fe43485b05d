#pragma once
// One tile's files in a site: its picture, an opaque PNG at
// tiles/{z}/{x}/{y}.png, and for a 1:1 tile with regions on it, which
// region is on top at each pixel, a script at hit/{x}-{y}.js that the page
// loads to answer a hover.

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
// `siteName`. The error line, naming the file, when one cannot be written.
std::optional<std::string> writeTileFiles(const std::filesystem::path& site, const std::string& siteName,
                                          const TilePlace& place, const Tile& tile);
