// regiontool: reads, writes, checks, renders and publishes region maps for regionview.

#include <iostream>

#include "commands.h"
#include "errors.h"

namespace {

const char* const USAGE =
    "usage: regiontool COMMAND [ARGS]\n"
    "\n"
    "  dump [FILE|DIR] [--csv]             show a region list as a table\n"
    "  pack LIST -o FILE --size WxH        write a region list from a text list\n"
    "  check [DIR]                         check a map directory as the viewer will see it\n"
    "  render [DIR] -o OUT.png [--size WxH] [--pointer X,Y]\n"
    "                                      draw the viewer's first frame to a PNG\n"
    "  split MASK.png -o DIR [OPTIONS]     make a map directory from a painted region mask\n"
    "  web DIR -o SITE [--title TEXT]      publish a map as an interactive web page\n"
    "\n"
    "'regiontool COMMAND --help' describes each command; 'regiontool --version'\n"
    "prints the version. The manual page regiontool(1) has the details.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usageError("", USAGE);
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "dump") return dumpCommand(args);
    if (command == "pack") return packCommand(args);
    if (command == "check") return checkCommand(args);
    if (command == "render") return renderCommand(args);
    if (command == "split") return splitCommand(args);
    if (command == "web") return webCommand(args);
    if (command == "--version") {
        std::cout << "regiontool " REGIONVIEW_VERSION "\n";
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE;
        return 0;
    }
    return usageError("regiontool: unknown command '" + command + "'", USAGE);
}
