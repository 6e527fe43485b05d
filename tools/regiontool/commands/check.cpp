// regiontool check: a map directory as the viewer will see it.

#include <SFML/Graphics/Font.hpp>
#include <filesystem>
#include <iostream>

#include "cli/errors.h"
#include "cli/library_errors.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/png_file.h"
#include "mapdata/label_font.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "pngimage/png_decode.h"

namespace {

const char* const HELP =
    "Checks the map directory DIR (default: the working directory) as regionview\n"
    "will see it: the region list readable and complete, each region's image\n"
    "present and decodable (with its size), regions outside the map, unplaced\n"
    "regions, and the label font. One line per region on stdout, one line per\n"
    "problem on stderr. Exit status 1 when anything would show as an error in\n"
    "the viewer, 0 otherwise.\n";

}  // namespace

int checkCommand(const Arguments& args) {
    std::string dir = ".";
    CommandLine line("check", HELP);
    line.positional("DIR", dir, Need::Optional);
    if (const auto status = line.parse(args)) return *status;
    const std::filesystem::path root(dir);
    std::error_code error;
    // With an error_code these queries report failure as false instead of throwing, so a path that
    // cannot be examined is refused here too.
    if (!std::filesystem::is_directory(root, error))
        return fail(dir + ": " + (std::filesystem::exists(root, error) ? "not a directory" : "no such directory"));
    int errors = 0;
    // Counts what it prints, and that count decides the exit status. A line that is only a note
    // goes straight to printError and leaves the status alone.
    auto problem = [&errors](const std::string& line) {
        printError(line);
        ++errors;
    };

    const std::filesystem::path listPath = root / REGION_LIST_FILE;
    std::optional<RegionList> read = readRegionList(listPath);
    if (!read) {
        problem(unreadableLine(listPath, whyUnreadable(listPath)) + " (the viewer shows an empty map)");
    } else {
        std::cout << listPath.string() << ": " << counted(read->nregs, "region", "regions") << ", map "
                  << read->resolutionX << " x " << read->resolutionY << '\n';
        if (const auto shortfall = shortfallLine(*read, listPath)) problem(*shortfall);
        // Not an error: the viewer ignores them too.
        if (const auto trailing = trailingBytesLine(*read, listPath)) printError(*trailing);
    }
    // Without a readable list this stands in an empty one: the loop below has nothing to walk, but
    // the font is still checked and the summary still printed. The list is moved out of `read`, so
    // use only `list` from here on.
    const RegionList list = std::move(read).value_or(RegionList{});

    LibraryErrors libraryErrors;
    std::size_t loaded = 0, unplaced = 0, outside = 0;
    for (std::size_t n = 0; n < list.entries.size(); ++n) {
        const RegionEntry& e = list.entries[n];
        // The image's path comes from the entry's index alone, so an entry's place in the list is
        // its region number.
        const std::string imagePath = (root / regionImagePath(n)).string();
        std::cout << "region " << n << ": ";

        // The viewer refuses images larger than its GL implementation's
        // largest texture; check opens no GL context, so it takes the common one.
        const DecodedPng image = decodePngFile(imagePath, COMMON_TEXTURE_SIDE);
        if (!image.ok()) {
            // The row on stdout stays open and gets its position below; the reason goes to stderr
            // as a line of its own.
            std::cout << "image cannot be loaded";
            problem(imagePath + ": " + image.error);
        } else {
            ++loaded;
            std::cout << image.width << " x " << image.height;
        }
        // Independent of the image test above, so one region can count both as broken and as
        // unplaced. Neither being unplaced nor being outside raises the error count.
        if (!isPlaced(e)) {
            ++unplaced;
            std::cout << ", unplaced (not drawn)";
        } else {
            std::cout << " at " << e.x << "," << e.y;
            // The map's size is an exclusive bound: on a map 100 wide, x = 99 is inside and x =
            // 100 outside. Only the position is tested, not how far the image reaches from it.
            if (e.x >= list.resolutionX || e.y >= list.resolutionY) {
                ++outside;
                std::cout << ", outside the " << list.resolutionX << " x " << list.resolutionY
                          << " map (off the initial view)";
            }
        }
        std::cout << '\n';
    }

    const std::string fontPath = (root / LABEL_FONT_FILE).string();
    sf::Font font;
    if (loadLabelFont(font, fontPath)) {
        std::cout << fontPath << ": " << font.getInfo().family << '\n';
    } else {
        libraryErrors.reason();
        problem(fontPath + ": missing or not a usable font (labels show no characters)");
    }

    // This total is the number of entries walked above, while the first line printed the count in
    // the header. `loaded` grows at most once per entry, so the subtraction cannot wrap.
    std::cout << counted(list.entries.size(), "region", "regions") << ": " << counted(loaded, "image", "images")
              << " loaded, " << list.entries.size() - loaded << " missing or broken, " << unplaced << " unplaced, "
              << outside << " outside the map; " << errors << (errors == 1 ? " error" : " errors") << '\n';
    // The count itself must not be returned: POSIX keeps only the low 8 bits of an exit status, so
    // 256 errors would read as success.
    return errors > 0 ? 1 : 0;
}
