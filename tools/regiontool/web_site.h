#pragma once
// regiontool web's page: its own files and Leaflet's, built into the tool,
// and the map's data the page reads through a <script> (a page opened from
// the file system may not fetch files).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "web_tiles.h"

struct SiteData {
    std::string title;
    std::uint32_t mapWidth = 0, mapHeight = 0;
    std::size_t levels = 0;
    bool font = false;  // SITE_FONT_FILE is there
    std::vector<WebRegion> regions;
};

// Writes the page, Leaflet and its licence into `site`. False with `error`.
bool writePageFiles(const std::filesystem::path& site, std::string& error);

// Writes MAP_DATA_PATH into `site`. False with `error`.
bool writeMapData(const std::filesystem::path& site, const SiteData& data, std::string& error);

// `text` as a JavaScript string literal, safe inside a <script> element too.
std::string javaScriptString(const std::string& text);
