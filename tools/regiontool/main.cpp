// regiontool: reads, writes and checks region maps for regionview.

#include <iostream>

#include "commands.h"

namespace {

const char* const USAGE =
    "usage: regiontool COMMAND [ARGS]\n"
    "\n"
    "  dump [FILE|DIR] [--csv]             show a region list as a table\n"
    "  pack LIST -o FILE --size WxH        write a region list from a text list\n"
    "  check [DIR]                         check a map directory as the viewer will see it\n"
    "  split MASK.png -o DIR [OPTIONS]     make a map directory from a painted region mask\n"
    "\n"
    "'regiontool COMMAND --help' describes each command.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << USAGE;
        return 2;
    }
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "dump") return dumpCommand(args);
    if (command == "pack") return packCommand(args);
    if (command == "check") return checkCommand(args);
    if (command == "split") return splitCommand(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE;
        return 0;
    }
    std::cerr << "regiontool: unknown command '" << command << "'\n" << USAGE;
    return 2;
}
