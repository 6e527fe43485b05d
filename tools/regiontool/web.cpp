// regiontool web: a map directory as a static web page, on Leaflet.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

#include "commands.h"
#include "errors.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "numbers.h"
#include "progress.h"
#include "staged_directory.h"
#include "thousands.h"
#include "viewer/viewer.h"
#include "web_layout.h"
#include "web_site.h"
#include "web_tiles.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP =
    "usage: regiontool web DIR -o SITE [--title TEXT] [--jobs N] [--force]\n"
    "\n"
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
    "has one, stdfont.ttf for the labels.\n"
    "\n"
    "  -o, --output SITE  the directory to write; it must not exist or be empty\n"
    "  --title TEXT       the page's title (default: Regions)\n"
    "  --jobs N           make tiles on N threads (default: all cores)\n"
    "  --force            replace a SITE that is not empty\n"
    "\n"
    "SITE is made in a temporary directory beside it and moved into place at the\n"
    "end: a failed or interrupted run writes nothing, and --force swaps the new\n"
    "SITE in whole. An image that cannot be loaded is reported as the viewer\n"
    "reports it and shows as an empty region with its label. Maps of more than\n"
    "16384 x 16384 pixels (their region list's size) are refused. Exit status 0\n"
    "on success, 1 on failure, 2 on wrong usage.\n";

// The most map pixels web cuts into tiles.
constexpr std::uint64_t MAX_MAP_PIXELS = 16384ull * 16384ull;

volatile std::sig_atomic_t interruptedBy = 0;
extern "C" void noteWebInterruption(int signal) { interruptedBy = signal; }

struct Options {
    std::string dir, output, title = WINDOW_TITLE;
    unsigned jobs = 0;
    bool force = false;
};

// TEMPORARY (option parser): this loop goes when regiontool's one option
// parser lands; the options and their meaning stay. The exit status for a
// usage error (2), or 0 for --help answered, or -1 to go on.
int parseOptions(const Arguments& args, Options& options) {
    auto usage = [](const std::string& what) { return usageError("regiontool web: " + what, HELP); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        } else if (arg == "--force") {
            options.force = true;
        } else if ((arg == "-o" || arg == "--output") && hasValue) {
            options.output = args[++i];
        } else if (arg == "--title" && hasValue) {
            options.title = args[++i];
        } else if (arg == "--jobs" && hasValue) {
            const auto value = parseDecimal(args[++i], 15);
            if (!value || *value == 0) return usage("--jobs '" + args[i] + "' is not a whole number from 1");
            options.jobs = static_cast<unsigned>(std::min<std::uint64_t>(*value, 256));
        } else if (options.dir.empty() && !arg.empty() && arg[0] != '-') {
            options.dir = arg;
        } else {
            return usage("unexpected argument '" + arg + "'");
        }
    }
    if (options.dir.empty() || options.output.empty()) return usage("DIR and -o SITE are both needed");
    if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
    return -1;
}

// TEMPORARY (failure helper): regiontool's one failure helper replaces this.
int fail(const std::string& line) {
    printError(line);
    return 1;
}

int interrupted() {
    printError("regiontool web: interrupted; nothing written");
    return 128 + interruptedBy;
}

}  // namespace

int webCommand(const Arguments& args) {
    Options options;
    if (const int status = parseOptions(args, options); status >= 0) return status;
    const fs::path output = fs::path(options.output).lexically_normal();
    const fs::path target = output.has_filename() ? output : output.parent_path();
    const fs::path mapDir(options.dir);

    // Everything that can be known wrong is found before anything is written.
    const TargetState state = targetState(target);
    if (state == TargetState::NotADirectory) return fail(options.output + ": exists and is not a directory");
    if (state == TargetState::NotEmpty && !options.force)
        return fail(options.output + ": exists and is not empty (--force replaces it)");
    const fs::path listPath = mapDir / REGION_LIST_FILE;
    const std::optional<RegionList> list = readRegionList(listPath);
    if (!list) return fail(unreadableLine(listPath, whyUnreadable(listPath)));
    if (std::uint64_t{list->resolutionX} * list->resolutionY > MAX_MAP_PIXELS)
        return fail(listPath.string() + ": the map is " + std::to_string(list->resolutionX) + " x " +
                    std::to_string(list->resolutionY) + ", more than the " + withThousands(MAX_MAP_PIXELS) +
                    " pixels (16384 x 16384) web cuts into tiles");
    // The viewer carries on with the entries there are; so does the page.
    if (const auto shortfall = shortfallLine(*list, listPath)) printError(*shortfall);

    SiteData data;
    data.title = options.title;
    data.mapWidth = list->resolutionX;
    data.mapHeight = list->resolutionY;
    data.levels = tilePyramid(data.mapWidth, data.mapHeight).size();
    for (std::size_t n = 0; n < list->entries.size(); ++n) {
        const RegionEntry& e = list->entries[n];
        if (isPlaced(e)) data.regions.push_back({static_cast<std::uint32_t>(n), e.x, e.y});
    }

    // From here on an interruption must remove the temporary directory
    // first. A signal the caller ignores stays ignored.
    for (const int signal : {SIGINT, SIGTERM})
        if (std::signal(signal, noteWebInterruption) == SIG_IGN) std::signal(signal, SIG_IGN);
    // TEMPORARY (atomic replace helper): regiontool's one helper for
    // replacing a file or directory whole takes the place of StagedDirectory.
    StagedDirectory staged(target);
    if (!staged.ok()) return fail(staged.error());
    const fs::path site = staged.path();
    std::string error;
    if (!writePageFiles(site, error)) return fail(error);
    Progress progress;
    const TileWork work{mapDir, site, data.mapWidth, data.mapHeight, options.jobs, &interruptedBy};
    if (!makeTiles(work, data.regions, progress, error)) return interruptedBy ? interrupted() : fail(error);
    if (interruptedBy) return interrupted();

    const fs::path font = mapDir / LABEL_FONT_FILE;
    std::error_code fontError;
    if (fs::is_regular_file(font, fontError)) {
        fs::copy_file(font, site / SITE_FONT_FILE, fontError);
        if (fontError) return fail(font.string() + ": cannot be copied: " + fontError.message());
        data.font = true;
    }
    if (!writeMapData(site, data, error)) return fail(error);
    if (interruptedBy) return interrupted();
    if (!staged.commit(options.force)) return fail(staged.error());

    const std::uint64_t tiles = tileCount(tilePyramid(data.mapWidth, data.mapHeight));
    std::cout << options.output << ": " << withThousands(data.regions.size())
              << (data.regions.size() == 1 ? " placed region" : " placed regions") << " on a " << data.mapWidth << " x "
              << data.mapHeight << " map, " << withThousands(tiles) << (tiles == 1 ? " tile" : " tiles") << " in "
              << data.levels << (data.levels == 1 ? " level" : " levels") << "; open "
              << (target / "index.html").string() << std::endl;
    return 0;
}
