#pragma once
// regiontool web's page: its own files and Leaflet's, built into the tool,
// and the map's data the page reads through a <script> (a page opened from
// the file system may not fetch files).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/output_shape.h"
#include "web/web_region.h"

struct SiteData {
    std::string title;
    std::uint32_t mapWidth = 0, mapHeight = 0;
    std::size_t levels = 0;
    bool font = false;  // SITE_FONT_FILE is there
    std::vector<WebRegion> regions;
    // Every label always (as the viewer draws them), or each region's label
    // from its relative zoom in `labelFrom` on (see label_placement.h).
    bool allLabels = false;
    std::vector<double> labelFrom;
    // The user's columns of the map's regions.csv, and each placed region's
    // fields in them, for the page's info box.
    std::vector<std::string> infoColumns;
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> info;
};

// Writes the page, titled `title`, Leaflet and its licence into `site`, the
// staged directory the user will know as `siteName`. The error line on
// failure.
std::optional<std::string> writePageFiles(const std::filesystem::path& site, const std::string& siteName,
                                          const std::string& title);

// Writes MAP_DATA_PATH into `site` likewise: what the page needs to start.
std::optional<std::string> writeMapData(const std::filesystem::path& site, const std::string& siteName,
                                        const SiteData& data);

// What a site made by web holds, so that --force replaces nothing else.
OutputShape siteShape();

// `text` as a JavaScript string literal, safe inside a <script> element too.
std::string javaScriptString(const std::string& text);

// `text` as HTML text, safe inside an attribute's quotes too.
std::string htmlText(const std::string& text);
