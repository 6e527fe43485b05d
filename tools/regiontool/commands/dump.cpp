// regiontool dump: the header and every entry of a region list.

#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/errors.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"

namespace {

const char* const HELP =
    "Shows the header and the entries of a region list (default: regionlist.dat\n"
    "in the working directory; for a directory, its regionlist.dat): index, x, y\n"
    "and whether the region is placed. --csv writes CSV instead of a table.\n"
    "Says on stderr when the file is shorter or longer than its header claims.\n"
    "\n"
    "  --csv   write CSV with the header index,x,y,state\n";

// Where the region list of FILE|DIR is: the directory's region list for a directory.
std::string regionListPathOf(const std::string& fileOrDir) {
    std::error_code error;
    if (std::filesystem::is_directory(fileOrDir, error))
        return (std::filesystem::path(fileOrDir) / REGION_LIST_FILE).string();
    return fileOrDir;
}

}  // namespace

int dumpCommand(const Arguments& args) {
    bool csv = false;
    std::string target = REGION_LIST_FILE;
    CommandLine line("dump", HELP);
    line.positional("FILE|DIR", target, Need::Optional);
    line.flag({"--csv"}, csv);
    if (const auto status = line.parse(args)) return *status;

    const std::string path = regionListPathOf(target);
    const std::optional<RegionList> read = readRegionList(path);
    if (!read) return fail(unreadableLine(path, whyUnreadable(path)));
    const RegionList& list = *read;
    const std::optional<std::string> shortfall = shortfallLine(list, path);
    // Without a whole header there is nothing true to show.
    if (list.fileSize < REGION_LIST_HEADER_BYTES) return fail(*shortfall);

    if (csv) {
        std::cout << "index,x,y,state\n";
    } else {
        std::cout << path << ": " << counted(list.nregs, "region", "regions") << ", map " << list.resolutionX << " x "
                  << list.resolutionY << "\n";
        std::cout << "index\tx\ty\tstate\n";
    }
    const char separator = csv ? ',' : '\t';
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const RegionEntry& e = list.entries[i];
        std::cout << i << separator << e.x << separator << e.y << separator << (isPlaced(e) ? "placed" : "unplaced")
                  << "\n";
    }
    std::cout.flush();

    // A list that falls short of its header is shown as far as it goes, and
    // fails; bytes after it are only noted, as the viewer ignores them.
    if (shortfall) printError(*shortfall);
    if (const auto trailing = trailingBytesLine(list, path)) printError(*trailing);
    return shortfall ? 1 : 0;
}
