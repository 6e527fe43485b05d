// regiontool render: the viewer's first frame of a map directory, as a PNG.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <filesystem>
#include <iostream>
#include <random>

#include "commands.h"
#include "display_check.h"
#include "errors.h"
#include "library_errors.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list.h"
#include "numbers.h"
#include "startup.h"
#include "viewer/unseen_window.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP =
    "usage: regiontool render [DIR] -o OUT.png [--size WxH] [--pointer X,Y]\n"
    "\n"
    "Draws the frame regionview shows first for the map directory DIR (default:\n"
    "the working directory) and writes it to OUT.png: the whole map stretched to\n"
    "the picture, every placed region with its label, through the viewer's own\n"
    "drawing code.\n"
    "\n"
    "  --size WxH      the picture's size (default 1024x800, the viewer's window);\n"
    "                  at most the map's size in its region list and the largest\n"
    "                  the GL implementation can render\n"
    "  --pointer X,Y   draw with the mouse pointer at X,Y in the picture's pixels,\n"
    "                  lighting what the viewer would light (default: no pointer)\n"
    "\n"
    "Like the viewer it needs a display; without one, run it under Xvfb:\n"
    "  xvfb-run -a regiontool render DIR -o OUT.png\n"
    "OUT.png is replaced in one step: a failed run leaves no OUT.png, or the old\n"
    "one untouched. Images that cannot be loaded are reported on stderr as the\n"
    "viewer reports them, and drawn as the viewer draws them.\n";

// A pixel left of and above the picture: no region lies under it.
const sf::Vector2i NO_POINTER(-1, -1);

int renderUsageError(const std::string& line) { return usageError("regiontool render: " + line, HELP); }

int failure(const std::string& line) {
    printError(line);
    return 1;
}

// Writes `image` as a PNG beside `out` and renames it over `out`, so that
// `out` is either the whole new picture or whatever it was before. Messages
// call it `name`.
bool writePngAtomically(const sf::Image& image, const fs::path& out, const std::string& name, std::string& error) {
    // The library picks the format by extension: the temporary name ends in
    // .png. A random part keeps two runs writing the same OUT apart.
    const fs::path temporary =
        out.parent_path() / ("." + out.filename().string() + ".tmp-" + std::to_string(std::random_device()()) + ".png");
    LibraryErrors libraryErrors;
    if (!image.saveToFile(temporary.string())) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = name + ": cannot write " + temporary.filename().string() + ": " + libraryErrors.reason("write failed");
        return false;
    }
    std::error_code renameError;
    fs::rename(temporary, out, renameError);
    if (renameError) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        error = name + ": cannot replace: " + renameError.message();
        return false;
    }
    return true;
}

}  // namespace

int renderCommand(const Arguments& args) {
    std::string dirArg = ".", outArg, sizeArg, pointerArg;
    bool haveDir = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        } else if ((arg == "-o" || arg == "--output") && i + 1 < args.size()) {
            outArg = args[++i];
        } else if (arg == "--size" && i + 1 < args.size()) {
            sizeArg = args[++i];
        } else if (arg == "--pointer" && i + 1 < args.size()) {
            pointerArg = args[++i];
        } else if (!haveDir && !arg.empty() && arg[0] != '-') {
            dirArg = arg;
            haveDir = true;
        } else {
            return renderUsageError("unexpected argument '" + arg + "'");
        }
    }
    if (outArg.empty()) return renderUsageError("-o OUT.png is needed");

    const bool sizeGiven = !sizeArg.empty();
    std::uint32_t width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
    if (sizeGiven && (!parseSize(sizeArg, width, height) || width == 0 || height == 0)) {
        return renderUsageError("--size '" + sizeArg + "' is not WxH in whole numbers from 1, e.g. 1024x800");
    }
    sf::Vector2i pointer = NO_POINTER;
    if (!pointerArg.empty() && !parsePoint(pointerArg, pointer.x, pointer.y)) {
        return renderUsageError("--pointer '" + pointerArg + "' is not X,Y in whole numbers, e.g. 512,400");
    }

    // The map directory and its list first: they decide the largest size.
    std::error_code error;
    if (!fs::is_directory(dirArg, error))
        return failure(dirArg + ": " + (fs::exists(dirArg, error) ? "not a directory" : "no such directory"));
    const fs::path listPath = fs::path(dirArg) / REGION_LIST_FILE;
    const std::optional<RegionList> read = readRegionList(listPath);
    if (!read) return failure(unreadableLine(listPath, whyUnreadable(listPath)));
    const RegionList& list = *read;
    if (sizeGiven && (width > list.resolutionX || height > list.resolutionY))
        return failure("regiontool render: --size " + sizeArg + " is larger than the map's full resolution " +
                       std::to_string(list.resolutionX) + " x " + std::to_string(list.resolutionY) + " in " +
                       listPath.string());

    // The stages read from the working directory, so OUT is fixed first.
    const fs::path out = fs::absolute(outArg, error);
    if (error || out.filename().empty()) return failure(outArg + ": not a file name");
    if (!fs::is_directory(out.parent_path(), error)) return failure(outArg + ": no such directory");

    HeldDisplay checked;
    if (const auto problem = displayProblem("regiontool render", &checked)) return failure(*problem);
    // Made while the checked connection is still open: while it lives the
    // graphics library keeps its one connection to the display instead of
    // opening a new one for every step below.
    sf::RenderWindow target;
    const unsigned largest = sf::Texture::getMaximumSize();
    if (width > largest || height > largest)
        return failure("regiontool render: " + std::to_string(width) + " x " + std::to_string(height) +
                       " is larger than the GL implementation can render (" + std::to_string(largest) + " x " +
                       std::to_string(largest) + ")");

    fs::current_path(dirArg, error);
    if (error) return failure(dirArg + ": cannot enter: " + error.message());
    loadMap(StartupReport::Quiet);

    {
        // Drawn where the viewer draws, in a window's back buffer, so that
        // every pixel is the window's.
        LibraryErrors libraryErrors;
        if (!openUnseenWindow(target, width, height))
            return failure("regiontool render: cannot make a " + std::to_string(width) + " x " +
                           std::to_string(height) +
                           " picture to draw on: " + libraryErrors.reason("the window system refused"));
    }
    showWholeMap(target);
    const std::size_t drawn = drawFullFrame(target, pointer);
    const sf::Image picture = backBufferOf(target);

    std::string writeError;
    if (!writePngAtomically(picture, out, outArg, writeError)) return failure(writeError);
    std::cout << outArg << ": " << width << " x " << height << ", " << drawn << (drawn == 1 ? " region" : " regions")
              << " drawn" << std::endl;
    return 0;
}
