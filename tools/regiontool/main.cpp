// regiontool: makes, reads, writes, checks, renders and publishes region maps for regionview.

#include <cerrno>
#include <iostream>
#include <new>
#include <system_error>

#include "cli/errors.h"
#include "cli/standard_output.h"
#include "commands.h"
#include "output/placed_outputs.h"

namespace {

const char* const USAGE = "usage: regiontool COMMAND [ARGS]";

const char* const HELP =
    "  dump [FILE|DIR] [--csv]             show a region list as a table\n"
    "  pack LIST -o FILE --size WxH        write a region list from a text list\n"
    "  check [DIR]                         check a map directory as the viewer will see it\n"
    "  render [DIR] -o OUT.png [--size WxH] [--pointer X,Y]\n"
    "                                      draw the viewer's first frame to a PNG\n"
    "  split MASK.png|SOURCE -o DIR [OPTIONS]\n"
    "                                      make a map directory from a painted mask,\n"
    "                                      or from GIS polygons GDAL reads\n"
    "  join DIR -o MASK.png [OPTIONS]      make a region mask (and picture) from a map directory\n"
    "  neighbours DIR|MASK.png [-o FILE.csv] [OPTIONS]\n"
    "                                      list which regions touch, and along how many pixels\n"
    "  web DIR -o SITE [OPTIONS]           publish a map as an interactive web page\n"
    "  vector DIR|MASK.png -o FILE [OPTIONS]\n"
    "                                      write the regions as GeoJSON or TopoJSON polygons\n"
    "\n"
    "'regiontool COMMAND --help' describes each command; 'regiontool --version'\n"
    "prints the version. The manual page regiontool(1) has the details.\n";

int toolUsageError(const std::string& what) { return usageError(what, USAGE, "regiontool"); }

// Runs the command, or says in one line why it could not end: a failed
// allocation, a thread the system would not start, a file system error
// nobody expected. The command's staged outputs are gone by then, removed as
// the exception left them.
int commandFailure(const std::string& command, const char* why) {
    std::string line = "regiontool " + command + ": " + why;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return fail(line);
}

int runCommand(const std::string& command, const Arguments& args);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return toolUsageError("a command is needed");
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    keepStandardOutputErrors();
    try {
        const int status = runCommand(command, args);
        // What a command says on standard output is part of its work: a full
        // disk or a closed pipe there is a failure, not a success, said once.
        errno = 0;
        std::cout.flush();
        if (!std::cout && !standardOutputFailureSaid()) {
            std::string line = standardOutputLine(command);
            // Its outputs are whole and in place all the same: a second run
            // would only meet them.
            std::string placed;
            for (const std::string& output : placedOutputs()) placed += (placed.empty() ? "" : ", ") + output;
            if (!placed.empty()) line += " (" + placed + " in place all the same)";
            printError(line);
            return status == 0 ? 1 : status;
        }
        return status;
    } catch (const std::bad_alloc&) {
        return commandFailure(command, "not enough memory; nothing written");
    } catch (const std::system_error& error) {
        return commandFailure(command, (std::string(error.what()) + "; nothing written").c_str());
    } catch (const std::exception& error) {
        return commandFailure(command, (std::string(error.what()) + "; nothing written").c_str());
    }
}

namespace {

int runCommand(const std::string& command, const Arguments& args) {
    if (command == "dump") return dumpCommand(args);
    if (command == "pack") return packCommand(args);
    if (command == "check") return checkCommand(args);
    if (command == "render") return renderCommand(args);
    if (command == "split") return splitCommand(args);
    if (command == "join") return joinCommand(args);
    if (command == "neighbours") return neighboursCommand(args);
    if (command == "web") return webCommand(args);
    if (command == "vector") return vectorCommand(args);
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

}  // namespace
