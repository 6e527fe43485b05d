// regiontool: makes, reads, writes, checks, renders and publishes region maps for regionview.

#include <iostream>

#include "commands.h"
#include "errors.h"

namespace {

const char* const USAGE = "usage: regiontool COMMAND [ARGS]";

const char* const HELP =
    "  dump [FILE|DIR] [--csv]             show a region list as a table\n"
    "  pack LIST -o FILE --size WxH        write a region list from a text list\n"
    "  check [DIR]                         check a map directory as the viewer will see it\n"
    "  render [DIR] -o OUT.png [--size WxH] [--pointer X,Y]\n"
    "                                      draw the viewer's first frame to a PNG\n"
    "  split MASK.png -o DIR [OPTIONS]     make a map directory from a painted region mask\n"
    "  join DIR -o MASK.png [OPTIONS]      make a region mask (and picture) from a map directory\n"
    "  neighbours DIR|MASK.png [-o FILE.csv] [OPTIONS]\n"
    "                                      list which regions touch, and along how many pixels\n"
    "  web DIR -o SITE [OPTIONS]           publish a map as an interactive web page\n"
    "\n"
    "'regiontool COMMAND --help' describes each command; 'regiontool --version'\n"
    "prints the version. The manual page regiontool(1) has the details.\n";

int toolUsageError(const std::string& what) { return usageError(what, USAGE, "regiontool"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return toolUsageError("a command is needed");
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "dump") return dumpCommand(args);
    if (command == "pack") return packCommand(args);
    if (command == "check") return checkCommand(args);
    if (command == "render") return renderCommand(args);
    if (command == "split") return splitCommand(args);
    if (command == "join") return joinCommand(args);
    if (command == "neighbours") return neighboursCommand(args);
    if (command == "web") return webCommand(args);
    if (command == "--version") {
        std::cout << "regiontool " REGIONVIEW_VERSION "\n";
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE << "\n\n" << HELP;
        return 0;
    }
    return toolUsageError("unknown command '" + command + "'");
}
