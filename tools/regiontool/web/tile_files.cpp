/*
 * Writes what one tile needs on disk, stopping at the first file that fails. The picture comes
 * first; a tile without owners ends there, and one with owners also gets its hit script, preceded
 * by a top picture when some owner is translucent. Files are written under the staged directory,
 * but errors name them under the site name the user gave.
 */
#include "web/tile_files.h"

#include "formats/png_file.h"
#include "output/staged_directory.h"
#include "web/web_layout.h"

namespace fs = std::filesystem;

std::optional<std::string> writeTileFiles(const fs::path& site, const std::string& siteName, const TilePlace& place,
                                          const Tile& tile, const std::string& boxes) {
    const std::string path = sitePath(TILE_PATH, {{'z', place.level}, {'x', place.column}, {'y', place.row}});
    std::string reason;
    if (!encodeOpaquePngFast((site / path).string(), tile.rgba.data(), TILE_SIZE, TILE_SIZE, reason))
        return (fs::path(siteName) / path).string() + ": " + reason;
    if (tile.owners.empty()) return std::nullopt;
    // Where every owner is opaque, the tile's own picture is its top pixels.
    const bool ownTop = hasTranslucentTop(tile);
    if (ownTop) {
        const std::string top = sitePath(TOP_PATH, {{'x', place.column}, {'y', place.row}});
        if (!encodePngFast((site / top).string(), tile.top.data(), TILE_SIZE, TILE_SIZE, reason))
            return (fs::path(siteName) / top).string() + ": " + reason;
    }
    const std::string hit = sitePath(HIT_PATH, {{'x', place.column}, {'y', place.row}});
    // For column 3, row 5 the script begins regionHits(3,5, and its last argument is 1 exactly
    // when the top picture was written above.
    const std::string script = "regionHits(" + std::to_string(place.column) + "," + std::to_string(place.row) + "," +
                               ownerRunsLiteral(tile) + "," + boxes + "," + (ownTop ? "1" : "0") + ");\n";
    return writeInside(site / hit, (fs::path(siteName) / hit).string(), script);
}
