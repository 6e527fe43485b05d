// regiontool web: a map directory as a static web page, on Leaflet.

#include <SFML/Graphics/Font.hpp>

#include <filesystem>
#include <iostream>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/library_errors.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/region_table.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_directory.h"
#include "regions/map_regions.h"
#include "viewer/map_style.h"
#include "viewer/viewer.h"
#include "web/label_cells.h"
#include "web/label_placement.h"
#include "web/web_layout.h"
#include "web/web_site.h"
#include "web/web_tiles.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// The most tiles a site has: 12 times those of a 16384 x 16384 map (5,461),
// at most about 200 KB each; the thinnest maps need far more.
constexpr std::uint64_t MAX_SITE_TILES = 65536;

// A digit's width, in ems, taken a little wide: digits are of one width in
// nearly every font, from about 0.55 to 0.64 of an em (DejaVu Sans's).
// Measuring the map's own font would take a graphics context.
constexpr double DIGIT_ADVANCE = 0.65;

// The limit of 65,536 tiles is written out here by hand, apart from MAX_SITE_TILES, so the two
// have to be changed together. The same holds for the options registered in webCommand.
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
    "licence in leaflet/, data/map.js (the map's size and style), tiles/\n"
    "(256-pixel PNG tiles at every level from the whole map in one tile to 1:1),\n"
    "hit/ (which region is on top at each 1:1 pixel, and those regions' boxes),\n"
    "labels/ (the labels by zoom and place, and the table's fields), top/ (where\n"
    "a region is not opaque, its own pixels, which the page tints) and, when DIR\n"
    "has one, stdfont.ttf for the labels. The page loads only what its view\n"
    "shows, so it opens as fast on a map of a million regions as on a small\n"
    "one. When DIR has a regions.csv, a box in the top right corner shows the\n"
    "lit region's number and its fields in the table's columns after split's\n"
    "own (name, owner, anything), as text. A region is lit by the pointer, a\n"
    "tap, or, with the map focused, the keys n and p (next and previous in\n"
    "view); Escape puts it out, and ? lists the keys.\n"
    "\n"
    "  -o, --output SITE  the directory to write; it must not exist or be empty\n"
    "  --title TEXT       the page's title, heading and the map's name for screen\n"
    "                     readers (default: the name of DIR)\n"
    "  --jobs N           make tiles on N threads (default: all cores)\n"
    "  --labels fit|all   fit (the default): a region's label shows once its\n"
    "                     number fits inside the region's box at the page's\n"
    "                     zoom, and of two that would overlap, the larger\n"
    "                     region's, so that zooming in reveals more; all: every\n"
    "                     label, as the viewer draws them. The hovered region's\n"
    "                     label always shows.\n"
    "  --force            replace a SITE that is an earlier site\n"
    "\n"
    "SITE is made in a temporary directory beside it and moved into place at the\n"
    "end: a failed or interrupted run writes nothing, and --force swaps the new\n"
    "SITE in whole. An image that cannot be loaded is reported as the viewer\n"
    "reports it and shows as an empty region with its label. Only the map's own\n"
    "regular files are published: a region image or font that is a symbolic\n"
    "link (or a pipe, or a device) is left out with a line, and so is a font\n"
    "the labels cannot use. Maps without a pixel, of more than 268,435,456\n"
    "(16384 x 16384, or as many in another shape), or needing more than 65,536\n"
    "tiles (a 16384 x 16384 map needs 5,461), by their region list alone, are\n"
    "refused before anything is made. --force replaces only an empty directory\n"
    "or an earlier site. Exit status 0 on success, 1 on failure, 2 on wrong\n"
    "usage.\n";

// The user's columns of DIR/regions.csv, when it has one, for the info box.
std::optional<std::string> readRegionInfo(const std::string& dir, const RegionList& list, SiteData& data) {
    // Returns a problem only when the table cannot be read as it should be. With no table, a
    // linked one, or one without columns of the user's, it returns nothing and leaves the info in
    // data empty, so the site is made without it.
    const fs::path path = fs::path(dir) / REGION_TABLE_FILE;
    std::error_code error;
    // status follows links, so a link whose target is gone counts as no table and is passed over
    // silently. Only a link that leads somewhere reaches the message below.
    if (!fs::exists(fs::status(path, error))) return std::nullopt;
    // Its columns are published: never those of a file a link points to.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        // A printed line, not a failure: the rest of the map is still published.
        printError(path.string() + ": not published: a symbolic link, which a published map never follows");
        return std::nullopt;
    }
    RegionTable table;
    // Passed to readRegionTable as the bound on region numbers, with the wording for a number
    // beyond it. The loop below indexes list.entries by those numbers without a check of its own,
    // so it depends on this bound.
    const std::size_t count = list.entries.size();
    if (const auto problem =
            readRegionTable(path, count, "is not in the region list (" + counted(count, "region", "regions") + ")",
                            std::nullopt, table))
        return problem;
    if (table.extraHeader.empty()) return std::nullopt;
    data.infoColumns = table.extraHeader;
    // Rows of regions that are not placed are dropped, by the same isPlaced test that fills
    // data.regions, so info goes only to regions the page has.
    for (const auto& [n, row] : table.rows)
        if (isPlaced(list.entries[n])) data.info.emplace_back(n, row.extra);
    return std::nullopt;
}

// The name of map directory `dir`, the page's title unless one is given:
// "counties" for "counties/", ".", or "./counties/."; "Regions" for "/".
std::string mapName(const std::string& dir) {
    std::error_code error;
    // Made absolute so that "." turns into a real directory name. Normalising "/maps/counties/."
    // leaves "/maps/counties/", whose filename is empty because of the trailing slash, and the
    // step to the parent path then gives "counties".
    fs::path path = fs::absolute(fs::path(dir), error).lexically_normal();
    // Without a current directory to build on, the path stays relative, and "." or ".." can then
    // survive to the end; that is why the last line tests for them. For "/" the parent is "/"
    // again and the name is empty, which gives WINDOW_TITLE.
    if (error) path = fs::path(dir).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    const std::string name = path.filename().u8string();
    return name.empty() || name == "." || name == ".." ? WINDOW_TITLE : name;
}

}  // namespace

// Checks the options, the output and the region list first, then builds the site in a staged
// directory: page files, tiles, font, labels and, last, the map data. All of these share one
// SiteData, which fills up along the way, so the order of the steps matters. Nothing reaches the
// output's own name before commit, and each earlier return leaves commit uncalled.
int webCommand(const Arguments& args) {
    std::string dir, output, title, jobsText, labelsText;
    bool force = false;
    CommandLine line("web", HELP);
    line.positional("DIR", dir);
    line.value({"-o", "--output"}, "SITE", output, Need::Required);
    line.value({"--title"}, "TEXT", title);
    line.value({"--jobs"}, "N", jobsText);
    line.value({"--labels"}, "fit|all", labelsText);
    line.flag({"--force"}, force);
    if (const auto status = line.parse(args)) return *status;
    if (!labelsText.empty() && labelsText != "fit" && labelsText != "all")
        return line.usageError("--labels '" + labelsText + "' is neither fit nor all");
    // The text is passed even when --jobs was not given, so an empty one must yield a thread
    // count; only a missing result is wrong usage.
    const std::optional<unsigned> jobs = parseJobs(jobsText);
    if (!jobs) return line.usageError("--jobs '" + jobsText + "' is not a whole number from 1");

    // Everything that can be known wrong is found before anything is written.
    {
        const fs::path root(dir);
        // The directory itself and the files read from it are listed, so that a SITE that meets
        // one of them is refused. This comes before the check that takes force, so --force does
        // not lift it.
        std::vector<std::string> inputs = {dir};
        for (const char* name : {REGION_IMAGE_DIR, REGION_LIST_FILE, LABEL_FONT_FILE, REGION_TABLE_FILE})
            inputs.push_back((root / name).string());
        if (const auto problem = outputMeetsInput(output, inputs)) return fail(*problem);
    }
    if (const auto problem = outputProblem(output, OutputKind::Directory, force, siteShape())) return fail(*problem);
    RegionList list;
    if (const auto problem = readMapList(dir, list, "web cuts into tiles")) return fail(*problem);

    // Bounded from the list alone, before anything is made.
    const std::uint64_t tiles = tileCount(tilePyramid(list.resolutionX, list.resolutionY));
    if (tiles > MAX_SITE_TILES)
        return fail((fs::path(dir) / REGION_LIST_FILE).string() + ": the map is " + std::to_string(list.resolutionX) +
                    " x " + std::to_string(list.resolutionY) + ", which takes " + withThousands(tiles) +
                    " tiles, more than the " + withThousands(MAX_SITE_TILES) + " a site can have");

    SiteData data;
    // An empty --title counts as none and also gives the directory's name.
    data.title = title.empty() ? mapName(dir) : title;
    data.allLabels = labelsText == "all";
    data.mapWidth = list.resolutionX;
    data.mapHeight = list.resolutionY;
    // The number of zoom levels, the 1:1 level and the single-tile one included: 7 for a 16384 x
    // 16384 map.
    data.levels = tilePyramid(data.mapWidth, data.mapHeight).size();
    // A region's number is its index in the list and is stored with it, because entries that are
    // not placed are skipped. If entry 1 of three is not placed, data.regions holds numbers 0 and
    // 2, so a position in that vector must not be used as a region number.
    for (std::size_t n = 0; n < list.entries.size(); ++n) {
        const RegionEntry& e = list.entries[n];
        if (isPlaced(e)) data.regions.push_back({static_cast<std::uint32_t>(n), e.x, e.y});
    }
    if (const auto problem = readRegionInfo(dir, list, data)) return fail(*problem);

    // From here on an interruption is noted, so that the staged directory
    // can be removed before the process ends.
    StagedDirectory staged(output, force, siteShape());
    if (!staged.ok()) return fail(staged.error());
    // Files are written under this path, while messages name them under output, the place the user
    // asked for and will look in.
    const fs::path site = staged.path();
    if (const auto failed = writePageFiles(site, output, data.title)) return fail(*failed);
    Progress progress;
    // data.regions holds only numbers and positions as it goes in here, and the label steps use
    // the same vector afterwards. Moving them ahead of this call would give them the regions as
    // they were before the tiles were made.
    const auto tilesFailed =
        makeTiles({dir, site, output, data.mapWidth, data.mapHeight, *jobs}, data.regions, progress);
    // Asked before tilesFailed is looked at, so a run that was interrupted ends as interrupted
    // even if the tiles also report a problem.
    if (interruption()) return interruptedExit("regiontool web");
    if (tilesFailed) return fail(*tilesFailed);

    // The map's own font, and only one the labels can use: anything else
    // is left out with a line, and the page labels in the browser's font.
    const std::string font = (fs::path(dir) / LABEL_FONT_FILE).string();
    const std::string fontCopy = (site / SITE_FONT_FILE).string();
    // The result decides between stopping and going on. A failed write or read ends the run; a
    // refused or unreadable font costs only a printed line. A result that matches no branch passes
    // silently, and data.font is then left as it was constructed.
    const MapFileCopy copied = copyMapFile(dir, LABEL_FONT_FILE, fontCopy);
    if (copied.result == MapFileCopy::WriteFailed)
        return fail((fs::path(output) / SITE_FONT_FILE).string() + ": cannot be written: " + copied.reason);
    if (copied.result == MapFileCopy::ReadFailed) return fail(font + ": cannot be read: " + copied.reason);
    if (copied.result == MapFileCopy::Refused) {
        printError(font + ": not published: " + copied.reason + ", which a published map never follows");
    } else if (copied.result == MapFileCopy::Unreadable) {
        printError(font + ": not published: " + copied.reason);
    } else if (copied.result == MapFileCopy::Copied) {
        // Has to be in place before the load, since SFML writes a message of its own to its error
        // stream when a font fails to load.
        LibraryErrors quiet;
        sf::Font loaded;
        // Loads the copy rather than the map's file, so the test covers the very bytes the site
        // would publish.
        data.font = loaded.loadFromFile(fontCopy);
        if (!data.font) {
            std::error_code ignored;
            // The rejected copy lies in the staged directory and would be published by commit if
            // it stayed. A failure to remove it is ignored; data.font is false by then in either
            // case.
            fs::remove(fontCopy, ignored);
            printError(font + ": not published: not a font the labels can use");
        }
    }
    // With --labels all, no thresholds are worked out and labelFrom stays as constructed. At 0.65
    // of an em a digit, the number 128 is taken to be 1.95 ems wide.
    if (!data.allLabels) data.labelFrom = labelThresholds(data.regions, LABEL_CHARACTER_SIZE, DIGIT_ADVANCE);
    if (const auto failed = writeLabelCells(site, output, data)) return fail(*failed);
    if (interruption()) return interruptedExit("regiontool web");
    // Comes after the font test and the thresholds because it is handed the whole of data, with
    // the title, font and levels settled by then.
    if (const auto failed = writeMapData(site, output, data)) return fail(*failed);
    if (interruption()) return interruptedExit("regiontool web");
    // The only step that puts the site in place. The interruption check just above is the last
    // chance to leave an earlier site untouched.
    if (!staged.commit()) return fail(staged.error());

    // The tile count is the pyramid's, worked out before the tiles were made, not a count of the
    // files written. The regions counted are the placed ones, which may be fewer than the list
    // has.
    std::cout << output << ": " << counted(data.regions.size(), "placed region", "placed regions") << " on a "
              << data.mapWidth << " x " << data.mapHeight << " map, " << counted(tiles, "tile", "tiles") << " in "
              << counted(data.levels, "level", "levels") << "; open " << (fs::path(output) / "index.html").string()
              << std::endl;
    return 0;
}
