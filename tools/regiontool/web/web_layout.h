#pragma once
// Where regiontool web puts things in SITE. The page gets the same patterns
// in its data, so the names live here only.

#include <cstdint>
#include <initializer_list>
#include <string>

// Leaflet's URL template: level, column, row.
inline constexpr const char* TILE_PATH = "tiles/{z}/{x}/{y}.png";
// Which region is on top at each pixel of a 1:1 tile.
inline constexpr const char* HIT_PATH = "hit/{x}-{y}.js";
// The region images the page tints, named as in the map directory.
inline constexpr const char* REGION_PATH = "region/region{n}.png";
inline constexpr const char* MAP_DATA_PATH = "data/map.js";
inline constexpr const char* SITE_FONT_FILE = "stdfont.ttf";

struct PathValue {
    char key;
    std::uint64_t value;
};

// `pattern` with each {key} replaced by its value.
std::string sitePath(const char* pattern, std::initializer_list<PathValue> values);
