/*
 * Writes the placed regions' labels, and the info box's fields, as a grid of small scripts for
 * each label level, each script one regionLabels(...) call. For a level, writeLabelCells lays a
 * CellGrid over the map, groups the regions by their anchor's cell with bucket(), and writes a
 * file for each cell, empty ones included. A label goes to one level at most, and the fields go
 * with the finest. data.regions must be in ascending number order, since fields are matched to
 * regions by binary search.
 */
#include "web/label_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/interruption.h"
#include "output/staged_directory.h"
#include "web/web_layout.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// A placed region's label anchor: a quarter of its box in from the corner,
// where the viewer puts it.
std::uint64_t anchorOf(std::uint32_t at, std::uint32_t extent) { return std::uint64_t{at} + extent / 4; }

// side is in map pixels. columns and rows are at least 1, or the subtractions in cellOf would wrap
// round.
struct CellGrid {
    std::uint64_t side;
    std::uint64_t columns, rows;
    // The cell of a map point, those past the map's edge in the edge's cells.
    std::size_t cellOf(std::uint64_t x, std::uint64_t y) const {
        // Cells are numbered row by row: with side 256, 4 columns and 3 rows, point 1100,300 is in
        // row 1 and, held to the edge, column 3, so in cell 7.
        return static_cast<std::size_t>(std::min(rows - 1, y / side) * columns + std::min(columns - 1, x / side));
    }
};

// The finest level, count - 1, shifts by one, so its cells are two TILE_SIZE wide, and each
// coarser level doubles that. Part cells count as whole: side 512 and width 1000 give 1511 / 512 =
// 2 columns.
CellGrid gridOf(const LabelLevels& levels, std::size_t level, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t side = std::uint64_t{TILE_SIZE} << (levels.count - level);
    return {side, std::max<std::uint64_t>(1, (width + side - 1) / side),
            std::max<std::uint64_t>(1, (height + side - 1) / side)};
}

// The indexes 0 .. count - 1 for which `cellOf` is not SIZE_MAX, grouped by
// cell and in order within each: cell c's are order[start[c] .. start[c + 1]).
struct Buckets {
    std::vector<std::size_t> start, order;
};
// A counting sort: count per cell, sum the counts into starts, then place the indexes. Indexes 0,
// 1, 2 in cells 1, 0, 1 give start 0, 1, 3 and order 1, 0, 2. cellOf is called twice for each
// index and must answer the same both times.
template <typename CellOf>
Buckets bucket(std::size_t count, std::size_t cells, CellOf cellOf) {
    Buckets b;
    b.start.assign(cells + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (const std::size_t c = cellOf(i); c != SIZE_MAX) ++b.start[c + 1];
    for (std::size_t c = 0; c < cells; ++c) b.start[c + 1] += b.start[c];
    b.order.resize(b.start[cells]);
    std::vector<std::size_t> next(b.start.begin(), b.start.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        if (const std::size_t c = cellOf(i); c != SIZE_MAX) b.order[next[c]++] = i;
    return b;
}

std::string zoomText(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", zoom);
    return text;
}

}  // namespace

// Returns nothing on success and also when interrupted, so the caller has to ask interruption()
// itself.
std::optional<std::string> writeLabelCells(const fs::path& site, const std::string& siteName, const SiteData& data) {
    const LabelLevels levels = labelLevels(data.levels, data.allLabels);
    const std::vector<WebRegion>& regions = data.regions;
    // With allLabels, or for a region past the end of labelFrom, the zoom stays 0. The converted
    // value both picks the level and is written out, so the two agree.
    std::vector<double> zoom(regions.size(), 0);
    if (!data.allLabels)
        for (std::size_t i = 0; i < regions.size() && i < data.labelFrom.size(); ++i)
            zoom[i] = writtenLabelZoom(data.labelFrom[i]);
    for (std::size_t level = levels.first; level < levels.count; ++level) {
        const CellGrid grid = gridOf(levels, level, data.mapWidth, data.mapHeight);
        const bool finest = level + 1 == levels.count;
        const auto anchorCell = [&](std::size_t i) {
            const WebRegion& r = regions[i];
            return grid.cellOf(anchorOf(r.x, r.width), anchorOf(r.y, r.height));
        };
        // A negative zoom leaves the label out of every level.
        const Buckets labels = bucket(regions.size(), grid.columns * grid.rows, [&](std::size_t i) {
            return zoom[i] >= 0 && labelLevelOf(zoom[i], levels) == level ? anchorCell(i) : SIZE_MAX;
        });
        // The info box's fields, with the finest labels, by the region's anchor.
        Buckets info;
        // On other levels info stays without starts, so it may be read only under finest.
        if (finest)
            info = bucket(data.info.size(), grid.columns * grid.rows, [&](std::size_t k) {
                const auto found = std::lower_bound(
                    regions.begin(), regions.end(), data.info[k].first,
                    [](const WebRegion& r, std::uint32_t number) { return r.number < number; });
                // Fields of a number that is not among the regions have no anchor and are skipped.
                if (found == regions.end() || found->number != data.info[k].first) return SIZE_MAX;
                return anchorCell(static_cast<std::size_t>(found - regions.begin()));
            });
        for (std::uint64_t row = 0; row < grid.rows; ++row)
            for (std::uint64_t column = 0; column < grid.columns; ++column) {
                if (interruption()) return std::nullopt;
                const std::size_t cell = static_cast<std::size_t>(row * grid.columns + column);
                std::string js = "regionLabels(" + std::to_string(level) + "," + std::to_string(column) + "," +
                                 std::to_string(row) + ",[";
                for (std::size_t k = labels.start[cell]; k < labels.start[cell + 1]; ++k) {
                    const std::size_t i = labels.order[k];
                    const WebRegion& r = regions[i];
                    // k counts through the whole level, so a line breaks where k is a multiple of
                    // 8, not at each cell's eighth label: a cell starting at k = 5 breaks before
                    // its fourth.
                    js += (k > labels.start[cell] ? (k % 8 == 0 ? ",\n" : ",") : "");
                    // Four numbers a label in one flat list: region 7 at 100,50, sized 40 x 20,
                    // with zoom 0 gives 7,110,55,0.
                    js += std::to_string(r.number) + "," + std::to_string(anchorOf(r.x, r.width)) + "," +
                          std::to_string(anchorOf(r.y, r.height)) + "," + zoomText(zoom[i]);
                }
                js += "]";
                if (finest) {
                    js += ",{";
                    for (std::size_t k = info.start[cell]; k < info.start[cell + 1]; ++k) {
                        const auto& fields = data.info[info.order[k]];
                        js += (k > info.start[cell] ? ",\n" : "\n") +
                              javaScriptString(std::to_string(fields.first)) + ":[";
                        for (std::size_t c = 0; c < fields.second.size(); ++c)
                            js += (c > 0 ? "," : "") + javaScriptString(fields.second[c]);
                        js += "]";
                    }
                    js += "}";
                }
                js += ");\n";
                const std::string path =
                    sitePath(LABEL_PATH, {{'z', level}, {'x', column}, {'y', row}});
                // The error can be ignored, because writing into a directory that was not made
                // fails in writeInside, which reports it under the user's name for the file.
                std::error_code ignored;
                fs::create_directories((site / path).parent_path(), ignored);
                if (const auto failed = writeInside(site / path, (fs::path(siteName) / path).string(), js))
                    return failed;
            }
    }
    return std::nullopt;
}
