#pragma once
// Where regiontool web puts things in SITE. The page gets the same patterns
// in its data, so the names live here only.

#include <cstdint>
#include <initializer_list>
#include <string>

// Leaflet's URL template: level, column, row.
inline constexpr const char* TILE_PATH = "tiles/{z}/{x}/{y}.png";
// Which region is on top at each pixel of a 1:1 tile, and the boxes of
// those regions.
inline constexpr const char* HIT_PATH = "hit/{x}-{y}.js";
// A 1:1 tile's top pixels (each owner's own, unblended), for a tile where
// an owner is not opaque: what the page tints there instead of the tile.
inline constexpr const char* TOP_PATH = "top/{x}-{y}.png";
// The labels of one cell of one label level, and at the finest, the info
// box's fields of the regions whose label is anchored in it.
inline constexpr const char* LABEL_PATH = "labels/{z}/{x}-{y}.js";
// Earlier sites' region images: --force may replace a site that has them.
inline constexpr const char* EARLIER_REGION_PATH = "region/region{n}.png";
// Earlier sites' page script, one file before it was split by concern.
inline constexpr const char* EARLIER_PAGE_SCRIPT = "regionmap.js";
// Where the region images are copied while the site is made, and read from;
// gone before the site is in place.
inline constexpr const char* IMAGE_COPY_PATH = ".images/region{n}.png";
inline constexpr const char* MAP_DATA_PATH = "data/map.js";
inline constexpr const char* SITE_FONT_FILE = "stdfont.ttf";

struct PathValue {
    char key;
    std::uint64_t value;
};

// `pattern` with each {key} replaced by its value.
std::string sitePath(const char* pattern, std::initializer_list<PathValue> values);
