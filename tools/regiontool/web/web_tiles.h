#pragma once
// regiontool web's pictures: the map cut into 256-pixel PNG tiles at every
// level from the whole map in one tile to 1:1, which region is on top at each
// 1:1 pixel (for the page's hover), and the region images the page tints.
// Made one row of tiles at a time, on all cores.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "web/web_region.h"

struct TileWork {
    std::filesystem::path mapDir;
    std::filesystem::path site;  // the staged directory
    std::string siteName;        // SITE as the user typed it, for messages
    std::uint32_t mapWidth, mapHeight;
    unsigned jobs;
};

// Writes the tiles, the 1:1 tiles' owners and the region images that load
// into `work.site`, and sets each region's size. Each image that cannot be
// loaded gives one line on stderr, as the viewer says it, and an empty
// region. The error line when something cannot be written. An interruption
// (see interruption.h) stops the threads at their next tile.
std::optional<std::string> makeTiles(const TileWork& work, std::vector<WebRegion>& regions, Progress& progress);
