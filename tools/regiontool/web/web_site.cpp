/*
 * Writes the page's own files and the data script it starts from, and describes which files such a
 * site may hold. Both writers go through writeSiteFile, which makes the directories and names a
 * failed file as the user knows it, and both hand back the first error. Text from the user is
 * escaped for the place it lands in: htmlText for the page's HTML, javaScriptString for the
 * script.
 */
#include "web/web_site.h"

#include <cmath>

#include <algorithm>
#include <cstdio>

#include "output/output_shape.h"
#include "output/staged_directory.h"
#include "viewer/map_style.h"
#include "web/embedded_files.h"
#include "web/label_levels.h"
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

// The page, and where its title goes in it.
constexpr const char* PAGE_FILE = "index.html";
// Must match the mark in the embedded page exactly, or the title is not filled in.
constexpr const char* TITLE_MARK = "{{title}}";

// A colour as a JavaScript array: red 255, green 128, blue 0 gives [255,128,0].
std::string rgb(const Rgb& colour) {
    return "[" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," + std::to_string(colour.blue) +
           "]";
}

}  // namespace

// The patterns go in with their {keys} unfilled, beside the embedded files' plain names. A new
// kind of file in the site has to be added here too. IMAGE_COPY_PATH is left out because the
// copies are gone before the site is in place.
OutputShape siteShape() {
    OutputShape shape{"a site made by regiontool web", nullptr, {}, MAP_DATA_PATH};
    for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) shape.files.push_back(EMBEDDED_FILES[i].name);
    for (const char* path : {TILE_PATH, HIT_PATH, TOP_PATH, LABEL_PATH, EARLIER_REGION_PATH, EARLIER_PAGE_SCRIPT,
                             MAP_DATA_PATH, SITE_FONT_FILE})
        shape.files.push_back(path);
    return shape;
}

// Gives the text with its quotes, ready to paste into a script. Bytes from 0x80 up pass through
// unchanged, so UTF-8 text stays as it is.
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

// Each character is replaced once, in a single pass, so the & of an entity just written is not
// escaped again. Both kinds of quote are covered, which lets the result stand inside an attribute
// as well as in text.
std::string htmlText(const std::string& text) {
    std::string html;
    for (const char c : text) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                html += c;
        }
    }
    return html;
}

std::optional<std::string> writePageFiles(const fs::path& site, const std::string& siteName, const std::string& title) {
    for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) {
        const EmbeddedFile& file = EMBEDDED_FILES[i];
        // A copy, since the embedded bytes are shared and the title is filled in only here.
        std::string bytes(reinterpret_cast<const char*>(file.bytes), file.size);
        // The page's title, heading, description and the map's name, in
        // the HTML itself, so that they are there without JavaScript too.
        if (std::string(file.name) == PAGE_FILE) {
            const std::string html = htmlText(title);
            // The search goes on after the text just put in. A title that itself contains the mark
            // would otherwise be found again and replaced without end.
            for (std::size_t at = bytes.find(TITLE_MARK); at != std::string::npos;
                 at = bytes.find(TITLE_MARK, at + html.size()))
                bytes.replace(at, std::string(TITLE_MARK).size(), html);
        }
        if (const auto failed = writeSiteFile(site, siteName, file.name, bytes)) return failed;
    }
    return std::nullopt;
}

// Builds one script that sets the global regionMapData, which the page's scripts read. The path
// patterns are written with their keys unfilled, for the page to fill in per tile or cell.
std::optional<std::string> writeMapData(const fs::path& site, const std::string& siteName, const SiteData& data) {
    std::string js = "// Made by regiontool web: the map the page shows.\nvar regionMapData = {\n";
    js += "\"title\": " + javaScriptString(data.title) + ",\n";
    js += "\"width\": " + std::to_string(data.mapWidth) + ", \"height\": " + std::to_string(data.mapHeight) + ",\n";
    js += "\"tileSize\": " + std::to_string(TILE_SIZE) + ", \"levels\": " + std::to_string(data.levels) + ",\n";
    js += "\"tilePath\": " + javaScriptString(TILE_PATH) + ", \"hitPath\": " + javaScriptString(HIT_PATH) +
          ", \"topPath\": " + javaScriptString(TOP_PATH) + ", \"labelPath\": " + javaScriptString(LABEL_PATH) + ",\n";
    // Without a font the value is a bare null, not a string, so the page can tell the two apart.
    js += "\"font\": " + (data.font ? javaScriptString(SITE_FONT_FILE) : std::string("null")) + ",\n";
    char scale[32];
    // %g drops trailing zeros: 1.5 is written as 1.5, where std::to_string would give 1.500000.
    std::snprintf(scale, sizeof scale, "%g", static_cast<double>(HOVER_LABEL_SCALE));
    js += "\"style\": {\"background\": " + rgb(BACKGROUND_RGB) + ", \"tint\": " + rgb(HOVER_TINT_RGB) +
          ", \"label\": " + rgb(PLAIN_LABEL_RGB) + ", \"hoverLabel\": " + rgb(HOVER_LABEL_RGB) +
          ", \"labelSize\": " + std::to_string(LABEL_CHARACTER_SIZE) + ", \"hoverLabelScale\": " + scale + "},\n";
    // The regions' labels and fields come by cell (see label_cells.h).
    const LabelLevels levels = labelLevels(data.levels, data.allLabels);
    // The levels come from labelLevels, the rule the cells' writers share, so the page asks for
    // cells that were written. With 5 tile levels the count is 4, and the first is 0, or 3 when
    // all labels show.
    js += "\"labels\": " + javaScriptString(data.allLabels ? "all" : "fit") +
          ", \"labelLevels\": " + std::to_string(levels.count) +
          ", \"firstLabelLevel\": " + std::to_string(levels.first) + ",\n";
    // The user's columns, whose fields the page shows as text.
    js += "\"columns\": [";
    // The comma goes before every name but the first, and no columns at all gives an empty array.
    for (std::size_t c = 0; c < data.infoColumns.size(); ++c)
        js += (c > 0 ? "," : "") + javaScriptString(data.infoColumns[c]);
    js += "]\n};\n";
    return writeSiteFile(site, siteName, MAP_DATA_PATH, js);
}
