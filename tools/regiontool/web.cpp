// regiontool web: a map directory as a static web page, on Leaflet.

#include <filesystem>
#include <iostream>

#include "commands.h"
#include "errors.h"
#include "interruption.h"
#include "map_regions.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "numbers.h"
#include "options.h"
#include "progress.h"
#include "region_table.h"
#include "staged_output.h"
#include "thousands.h"
#include "viewer/viewer.h"
#include "web_layout.h"
#include "web_site.h"
#include "web_tiles.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// The figures and file names in this text are literals, so a change to the tile size, the map
// limit or the layout of SITE has to be made here too.
const char* const HELP =
    "Writes SITE, a static web page of the map directory DIR that opens from the\n"
    "file system (file://) and from any web server, with nothing fetched from the\n"
    "internet. It shows what regionview shows: the whole map fitted to the page,\n"
    "each placed region with its number, the wheel zooming about the pointer\n"
    "(labels keep their size), drag to pan. The region under the pointer, by its\n"
    "shape (the topmost whose own pixel there is not transparent), is tinted red\n"
    "and its label turns yellow and a little larger.\n"
    "\n"
    "SITE gets index.html (open it), the page's script and style, Leaflet and its\n"
    "licence in leaflet/, data/map.js (the regions), tiles/ (256-pixel PNG tiles\n"
    "at every level from the whole map in one tile to 1:1), hit/ (which region is\n"
    "on top at each 1:1 pixel), region/ (the images the page tints) and, when DIR\n"
    "has one, stdfont.ttf for the labels. When DIR has a regions.csv, a box in\n"
    "the top right corner shows the hovered region's number and its fields in\n"
    "the table's columns after split's own (name, owner, anything), as text.\n"
    "\n"
    "  -o, --output SITE  the directory to write; it must not exist or be empty\n"
    "  --title TEXT       the page's title (default: Regions)\n"
    "  --jobs N           make tiles on N threads (default: all cores)\n"
    "  --force            replace a SITE that is not empty\n"
    "\n"
    "SITE is made in a temporary directory beside it and moved into place at the\n"
    "end: a failed or interrupted run writes nothing, and --force swaps the new\n"
    "SITE in whole. An image that cannot be loaded is reported as the viewer\n"
    "reports it and shows as an empty region with its label. Maps without a\n"
    "pixel or of more than 268,435,456 (16384 x 16384, or as many in another\n"
    "shape), by their region list's size, are refused. Exit status 0 on success,\n"
    "1 on failure, 2 on wrong usage.\n";

// The user's columns of DIR/regions.csv, when it has one, for the info box.
std::optional<std::string> readRegionInfo(const std::string& dir, const RegionList& list, SiteData& data) {
    const fs::path path = fs::path(dir) / REGION_TABLE_FILE;
    std::error_code error;
    // A map without a table is no failure: infoColumns and info just stay empty.
    if (!fs::exists(fs::status(path, error))) return std::nullopt;
    RegionTable table;
    // Row numbers are held against the size of the list, and a problem in the table ends the
    // command. The loop below indexes list.entries by row position, so it depends on the table
    // having no more rows than the list.
    const std::size_t count = list.entries.size();
    if (const auto problem = readRegionTable(
            path, count, "is not in the region list (" + counted(count, "region", "regions") + ")", std::nullopt, table))
        return problem;
    if (table.extraHeader.empty()) return std::nullopt;
    data.infoColumns = table.extraHeader;
    // A row is kept only for a placed region. Going by n leaves info in ascending number order.
    for (std::size_t n = 0; n < table.rows.size(); ++n)
        if (table.rows[n] && isPlaced(list.entries[n]))
            data.info.emplace_back(static_cast<std::uint32_t>(n), table.rows[n]->extra);
    return std::nullopt;
}

}  // namespace

// Checks the arguments, the output place and the map first, then fills a staged directory with the
// page files, tiles, font and map data, and commits it. Each return after staged is made lets its
// destructor remove the temporary directory, unless it was committed.
int webCommand(const Arguments& args) {
    std::string dir, output, title = WINDOW_TITLE, jobsText;
    bool force = false;
    CommandLine line("web", HELP);
    line.positional("DIR", dir);
    line.value({"-o", "--output"}, "SITE", output, Need::Required);
    line.value({"--title"}, "TEXT", title);
    line.value({"--jobs"}, "N", jobsText);
    line.flag({"--force"}, force);
    if (const auto status = line.parse(args)) return *status;
    // Without --jobs the empty text goes through parseJobs too; nothing comes back for a text it
    // rejects.
    const std::optional<unsigned> jobs = parseJobs(jobsText);
    if (!jobs) return line.usageError("--jobs '" + jobsText + "' is not a whole number from 1");

    // Everything that can be known wrong is found before anything is written.
    if (const auto problem = outputProblem(output, OutputKind::Directory, force)) return fail(*problem);
    // Without --force the output was just found to be missing or empty, so it cannot hold DIR.
    // With it, replacing SITE could remove the very map being read.
    if (force)
        if (const auto problem = holdsInput(output, dir)) return fail(*problem);
    RegionList list;
    if (const auto problem = readMapList(dir, list, "web cuts into tiles")) return fail(*problem);

    SiteData data;
    data.title = title;
    data.mapWidth = list.resolutionX;
    data.mapHeight = list.resolutionY;
    data.levels = tilePyramid(data.mapWidth, data.mapHeight).size();
    // n is the region's number, so data.regions ends up sorted by number, with gaps where an entry
    // is not placed: of entries 0, 1 and 2 with 1 unplaced, it holds 0 and 2.
    for (std::size_t n = 0; n < list.entries.size(); ++n) {
        const RegionEntry& e = list.entries[n];
        if (isPlaced(e)) data.regions.push_back({static_cast<std::uint32_t>(n), e.x, e.y});
    }
    if (const auto problem = readRegionInfo(dir, list, data)) return fail(*problem);

    // From here on an interruption is noted, so that the staged directory
    // can be removed before the process ends.
    StagedDirectory staged(output, force);
    if (!staged.ok()) return fail(staged.error());
    // Files are written under the temporary path, while output stays the name as the user typed
    // it.
    const fs::path site = staged.path();
    if (const auto failed = writePageFiles(site, output)) return fail(*failed);
    Progress progress;
    const auto tilesFailed =
        makeTiles({dir, site, output, data.mapWidth, data.mapHeight, *jobs}, data.regions, progress);
    // Asked before tilesFailed, so that an interrupted run ends as interrupted whatever makeTiles
    // returned.
    if (interruption()) return interruptedExit("regiontool web");
    if (tilesFailed) return fail(*tilesFailed);

    // The font is optional, but one that is there and cannot be copied ends the run.
    const fs::path font = fs::path(dir) / LABEL_FONT_FILE;
    std::error_code fontError;
    if (fs::is_regular_file(font, fontError)) {
        fs::copy_file(font, site / SITE_FONT_FILE, fontError);
        if (fontError) return fail(font.string() + ": cannot be copied: " + fontError.message());
        data.font = true;
    }
    // Comes after the font step, as data.font is settled only there.
    if (const auto failed = writeMapData(site, output, data)) return fail(*failed);
    // The last chance to stop: signals are only noted by now, so without this check an interrupted
    // run would still put SITE in place.
    if (interruption()) return interruptedExit("regiontool web");
    if (!staged.commit()) return fail(staged.error());

    // Counted from the map's size, not from the files written.
    const std::uint64_t tiles = tileCount(tilePyramid(data.mapWidth, data.mapHeight));
    std::cout << output << ": " << counted(data.regions.size(), "placed region", "placed regions") << " on a "
              << data.mapWidth << " x " << data.mapHeight << " map, " << counted(tiles, "tile", "tiles") << " in "
              << counted(data.levels, "level", "levels") << "; open " << (fs::path(output) / "index.html").string()
              << std::endl;
    return 0;
}
