// regiontool render: the viewer's first frame of a map directory, as a PNG.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <filesystem>
#include <iostream>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/library_errors.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "display_check.h"
#include "formats/png_file.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list.h"
#include "output/file_identity.h"
#include "output/staged_file.h"
#include "regions/map_regions.h"
#include "startup.h"
#include "viewer/unseen_window.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP =
    "Draws the frame regionview shows first for the map directory DIR (default:\n"
    "the working directory) and writes it to OUT.png: the whole map stretched to\n"
    "the picture, every placed region with its label, through the viewer's own\n"
    "drawing code.\n"
    "\n"
    "  -o, --output OUT.png   the picture to write\n"
    "  --size WxH             the picture's size (default 1024x800, the viewer's\n"
    "                         window); any size the GL implementation can render\n"
    "  --pointer X,Y          draw with the mouse pointer at X,Y in the picture's\n"
    "                         pixels, lighting what the viewer would light (default:\n"
    "                         no pointer)\n"
    "\n"
    "Like the viewer it needs a display; without one, run it under Xvfb:\n"
    "  xvfb-run -a regiontool render DIR -o OUT.png\n"
    "OUT.png is replaced in one step: a failed run leaves no OUT.png, or the old\n"
    "one untouched. An existing OUT.png is replaced only if regiontool made it.\n"
    "Images that cannot be loaded are reported on stderr as the\n"
    "viewer reports them, and drawn as the viewer draws them.\n";

// A pixel left of and above the picture: no region lies under it.
const sf::Vector2i NO_POINTER(-1, -1);

}  // namespace

int renderCommand(const Arguments& args) {
    std::string dirArg = ".", outArg, sizeArg, pointerArg;
    CommandLine line("render", HELP);
    line.positional("DIR", dirArg, Need::Optional);
    line.value({"-o", "--output"}, "OUT.png", outArg, Need::Required);
    line.value({"--size"}, "WxH", sizeArg);
    line.value({"--pointer"}, "X,Y", pointerArg);
    if (const auto status = line.parse(args)) return *status;

    std::uint32_t width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
    if (!sizeArg.empty() && (!parseSize(sizeArg, width, height) || width == 0 || height == 0))
        return line.usageError("--size '" + sizeArg + "' is not WxH in whole numbers from 1, e.g. 1024x800");
    sf::Vector2i pointer = NO_POINTER;
    if (!pointerArg.empty() && !parsePoint(pointerArg, pointer.x, pointer.y))
        return line.usageError("--pointer '" + pointerArg + "' is not X,Y in whole numbers, e.g. 512,400");

    std::error_code error;
    if (!fs::is_directory(dirArg, error))
        return fail(dirArg + ": " + (fs::exists(dirArg, error) ? "not a directory" : "no such directory"));
    const fs::path listPath = fs::path(dirArg) / REGION_LIST_FILE;
    const std::optional<RegionList> list = readRegionList(listPath);
    if (!list) return fail(unreadableLine(listPath, whyUnreadable(listPath)));
    const MapInputs inputs = mapInputs(dirArg, *list);
    if (const auto problem = outputMeetsInput(outArg, inputs.paths, inputs.images)) return fail(*problem);
    // Staged before the stages move to the map directory to read their files.
    StagedFile out(outArg, true, {"a PNG image made by regiontool", isPngKind, {}, {}});
    if (!out.ok()) return fail(out.error());

    HeldDisplay checked;
    if (const auto problem = displayProblem("regiontool render", &checked)) {
        // A display that never answered, given up on with Ctrl-C.
        if (interruption()) return interruptedExit("regiontool render");
        return fail(*problem);
    }
    // Made while the checked connection is still open: while it lives the
    // graphics library keeps its one connection to the display instead of
    // opening a new one for every step below.
    sf::RenderWindow target;
    const unsigned largest = sf::Texture::getMaximumSize();
    if (width > largest || height > largest)
        return fail("regiontool render: " + std::to_string(width) + " x " + std::to_string(height) +
                    " is larger than the GL implementation can render (" + std::to_string(largest) + " x " +
                    std::to_string(largest) + ")");

    fs::current_path(dirArg, error);
    if (error) return fail(dirArg + ": cannot enter: " + error.message());
    // Loading and drawing a large map take a while: Ctrl-C is not left
    // waiting for the encoding.
    loadMap(StartupReport::Quiet);
    if (interruption()) return interruptedExit("regiontool render");

    {
        // Drawn where the viewer draws, in a window's back buffer, so that
        // every pixel is the window's.
        LibraryErrors libraryErrors;
        if (!openUnseenWindow(target, width, height))
            return fail("regiontool render: cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                        " picture to draw on: " + libraryErrors.reason("the window system refused"));
    }
    showWholeMap(target);
    const std::size_t drawn = drawFullFrame(target, pointer);
    const sf::Image picture = backBufferOf(target);
    if (interruption()) return interruptedExit("regiontool render");

    std::string reason;
    if (!encodePng(out.path().string(), picture.getPixelsPtr(), width, height, reason))
        return fail(outArg + ": " + reason);
    if (interruption()) return interruptedExit("regiontool render");
    if (!out.commit()) return fail(out.error());
    std::cout << outArg << ": " << width << " x " << height << ", " << counted(drawn, "region", "regions") << " drawn"
              << std::endl;
    return 0;
}
