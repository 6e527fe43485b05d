// regiontool pack: writes a region list from a text list.

#include <fstream>
#include <iostream>
#include <optional>

#include "commands.h"
#include "errors.h"
#include "mapdata/region_list.h"
#include "numbers.h"

namespace {

const char* const HELP =
    "usage: regiontool pack LIST -o FILE --size WxH\n"
    "\n"
    "Writes the region list FILE for a map W units wide and H high from the text\n"
    "file LIST: one region per line, in region-number order, either 'x,y' (whole\n"
    "numbers from 0 to 4294967295) or '-' for a region without a position. '#'\n"
    "starts a comment; blank lines are skipped. A malformed line is reported as\n"
    "LIST:LINE: reason and nothing is written. FILE is replaced in one step, so a\n"
    "failed or interrupted run never leaves half a list.\n";

// Strips '\r' too, so a list with CRLF line ends reads the same as one with LF. Once `first` is
// found, the search from the end must succeed as well, so the length cannot underflow.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "x,y" or "-"; an empty optional with `reason` set otherwise.
std::optional<RegionEntry> parseLine(const std::string& line, std::string& reason) {
    // A region without a position still yields an entry, so the regions after it keep their
    // numbers.
    if (line == "-") return RegionEntry{UNPLACED, UNPLACED};
    const auto comma = line.find(',');
    // Exactly one comma is allowed: both '7' and '1,2,3' are refused here, before any number is
    // parsed.
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
        reason = "expected 'x,y' or '-', got '" + line + "'";
        return std::nullopt;
    }
    // Each half is trimmed again, so '3 , 4' gives '3' and '4'.
    const std::string xText = trim(line.substr(0, comma)), yText = trim(line.substr(comma + 1));
    const auto x = parseUnsigned(xText), y = parseUnsigned(yText);
    // Only one reason is kept per line: when both numbers are bad, x is the one reported.
    if (!x)
        reason = "x '" + xText + "' is not a whole number from 0 to 4294967295";
    else if (!y)
        reason = "y '" + yText + "' is not a whole number from 0 to 4294967295";
    if (!x || !y) return std::nullopt;
    return RegionEntry{*x, *y};
}

}  // namespace

// Returns 0 after writing the list or printing the help, 1 when the list cannot be read, has
// malformed lines or cannot be written, and 2 for a bad --size.
int packCommand(const Arguments& args) {
    std::string listPath, outPath, size;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        } else if ((arg == "-o" || arg == "--output") && i + 1 < args.size()) {
            // The value is taken whatever it starts with, and a repeated option overrides the
            // earlier one. An option that comes last, with no value after it, ends up as an
            // unexpected argument.
            outPath = args[++i];
        } else if (arg == "--size" && i + 1 < args.size()) {
            size = args[++i];
        } else if (listPath.empty() && !arg.empty() && arg[0] != '-') {
            listPath = arg;
        } else {
            return usageError("regiontool pack: unexpected argument '" + arg + "'", HELP);
        }
    }
    if (listPath.empty() || outPath.empty() || size.empty()) {
        return usageError("regiontool pack: LIST, -o FILE and --size WxH are all needed", HELP);
    }
    std::uint32_t width = 0, height = 0;
    if (!parseSize(size, width, height)) {
        printError("regiontool pack: --size '" + size + "' is not WxH in whole numbers, e.g. 4096x3072");
        return 2;
    }

    std::ifstream in(listPath);
    if (!in) {
        printError(listPath + ": cannot open for reading");
        return 1;
    }
    std::vector<RegionEntry> entries;
    // Malformed lines are counted instead of ending the loop, so that one run reports them all.
    int malformed = 0;
    std::size_t lineNumber = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the file.
        ++lineNumber;
        // Without a '#', find() gives npos and substr() keeps the whole line; '10,20 # gate'
        // becomes '10,20'.
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        std::string reason;
        if (const auto entry = parseLine(line, reason)) {
            // An entry's index is its region number: for the lines '5,6', '-' and '7,8', the last
            // is entry 2, counting from 0.
            entries.push_back(*entry);
        } else {
            printError(listPath + ":" + std::to_string(lineNumber) + ": " + reason);
            ++malformed;
        }
    }
    // getline() ends the loop alike at the end of the file and on a read error; without this test
    // a list cut short would be written as if complete.
    if (in.bad()) {
        printError(listPath + ": read error");
        return 1;
    }
    if (malformed > 0) {
        printError(outPath + ": not written (" + std::to_string(malformed) + " malformed line" +
                   (malformed > 1 ? "s" : "") + ")");
        return 1;
    }

    if (const auto error = writeRegionList(outPath, width, height, entries)) {
        printError(*error);
        return 1;
    }
    std::cout << outPath << ": " << entries.size() << " regions, map " << width << " x " << height << std::endl;
    return 0;
}
