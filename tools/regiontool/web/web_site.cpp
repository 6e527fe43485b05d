#include "web/web_site.h"

#include <cmath>

#include <algorithm>
#include <cstdio>

#include "output/output_shape.h"
#include "output/staged_directory.h"
#include "viewer/map_style.h"
#include "web/embedded_files.h"
#include "web/web_layout.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// `name`, a path in the site, written inside the staged `site` (its
// directories made first).
std::optional<std::string> writeSiteFile(const fs::path& site, const std::string& siteName, const std::string& name,
                                         const std::string& bytes) {
    const fs::path path = site / name;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return writeInside(path, (fs::path(siteName) / name).string(), bytes);
}

std::string rgb(const Rgb& colour) {
    return "[" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) +
           "]";
}

}  // namespace

OutputShape siteShape() {
    OutputShape shape{"a site made by regiontool web", nullptr, {}, MAP_DATA_PATH};
    for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) shape.files.push_back(EMBEDDED_FILES[i].name);
    for (const char* path : {TILE_PATH, HIT_PATH, REGION_PATH, MAP_DATA_PATH, SITE_FONT_FILE})
        shape.files.push_back(path);
    return shape;
}

std::string javaScriptString(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            // Control characters, and what could end a <script> element.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            literal += escape;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

std::optional<std::string> writePageFiles(const fs::path& site, const std::string& siteName) {
    for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) {
        const EmbeddedFile& file = EMBEDDED_FILES[i];
        const std::string bytes(reinterpret_cast<const char*>(file.bytes), file.size);
        if (const auto failed = writeSiteFile(site, siteName, file.name, bytes)) return failed;
    }
    return std::nullopt;
}

std::optional<std::string> writeMapData(const fs::path& site, const std::string& siteName, const SiteData& data) {
    std::string js = "// Made by regiontool web: the map the page shows.\nvar regionMapData = {\n";
    js += "\"title\": " + javaScriptString(data.title) + ",\n";
    js += "\"width\": " + std::to_string(data.mapWidth) + ", \"height\": " + std::to_string(data.mapHeight) + ",\n";
    js += "\"tileSize\": " + std::to_string(TILE_SIZE) + ", \"levels\": " + std::to_string(data.levels) + ",\n";
    js += "\"tilePath\": " + javaScriptString(TILE_PATH) + ", \"hitPath\": " + javaScriptString(HIT_PATH) +
          ", \"regionPath\": " + javaScriptString(REGION_PATH) + ",\n";
    js += "\"font\": " + (data.font ? javaScriptString(SITE_FONT_FILE) : std::string("null")) + ",\n";
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", static_cast<double>(HOVER_LABEL_SCALE));
    js += "\"style\": {\"background\": " + rgb(BACKGROUND_RGB) + ", \"tint\": " + rgb(HOVER_TINT_RGB) +
          ", \"label\": " + rgb(PLAIN_LABEL_RGB) + ", \"hoverLabel\": " + rgb(HOVER_LABEL_RGB) +
          ", \"labelSize\": " + std::to_string(LABEL_CHARACTER_SIZE) + ", \"hoverLabelScale\": " + scale + "},\n";
    js += "\"labels\": " + javaScriptString(data.allLabels ? "all" : "fit") + ",\n";
    // Each placed region: number, x, y, width, height (0 x 0 without an
    // image), and with labels that fit, the relative zoom its label shows
    // from (-1: never), rounded up a little.
    js += "\"regions\": [";
    for (std::size_t i = 0; i < data.regions.size(); ++i) {
        const WebRegion& r = data.regions[i];
        js += (i % 8 == 0 ? "\n" : "");
        js += "[" + std::to_string(r.number) + "," + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
              std::to_string(r.width) + "," + std::to_string(r.height);
        if (!data.allLabels && i < data.labelFrom.size()) {
            const double from = data.labelFrom[i];
            char text[32];
            if (std::isinf(from))
                std::snprintf(text, sizeof text, ",-1");
            else
                std::snprintf(text, sizeof text, ",%.6g", std::ceil(from * 1000) / 1000);
            js += text;
        }
        js += "]";
        if (i + 1 < data.regions.size()) js += ",";
    }
    js += "],\n";
    // The user's columns and each region's fields, shown as text by the page.
    js += "\"columns\": [";
    for (std::size_t c = 0; c < data.infoColumns.size(); ++c)
        js += (c > 0 ? "," : "") + javaScriptString(data.infoColumns[c]);
    js += "],\n\"info\": {";
    for (std::size_t i = 0; i < data.info.size(); ++i) {
        js += (i > 0 ? ",\n" : "\n") + javaScriptString(std::to_string(data.info[i].first)) + ": [";
        for (std::size_t c = 0; c < data.info[i].second.size(); ++c)
            js += (c > 0 ? "," : "") + javaScriptString(data.info[i].second[c]);
        js += "]";
    }
    js += "}\n};\n";
    return writeSiteFile(site, siteName, MAP_DATA_PATH, js);
}
