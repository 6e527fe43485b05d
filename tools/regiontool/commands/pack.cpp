// regiontool pack: writes a region list from a text list.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/csv_table.h"
#include "mapdata/region_list.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_file.h"

namespace {

const char* const HELP =
    "Writes the region list FILE for a map W units wide and H high from the text\n"
    "file LIST: one region per line, in region-number order, either 'x,y' (whole\n"
    "numbers from 0 to 4294967295) or '-' for a region without a position. '#'\n"
    "starts a comment; blank lines are skipped. A malformed line is reported as\n"
    "LIST:LINE: reason and nothing is written; pack stops reading after a few, or\n"
    "at a line far too long for a list. FILE is replaced in one step, so a\n"
    "failed or interrupted run never leaves half a list.\n"
    "\n"
    "  -o, --output FILE   the region list to write\n"
    "  --size WxH          the map's width and height in map units, e.g. 4096x3072\n";

// pack replaces FILE without asking, but only a region list.
const OutputShape REGION_LIST_SHAPE{"a region list", isRegionListKind, {}, {}};

// The longest line a list may have: two numbers and a long comment. A
// longer one (a file that is no list, a device without end) stops the run
// before it takes any memory to speak of.
constexpr std::size_t MAX_LIST_LINE = 4096;

// How many malformed lines are reported before pack stops reading: a file
// that is no list at all is not reported a line at a time.
constexpr std::size_t MAX_MALFORMED_LINES = 10;

// The next line of `in` into `line`, without its line break; false at the
// end. `tooLong` when it goes on past MAX_LIST_LINE bytes (the rest unread).
bool readListLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') return true;
        if (line.size() == MAX_LIST_LINE) {
            tooLong = true;
            return true;
        }
        line += static_cast<char>(c);
    }
    return !line.empty();
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "x,y" or "-"; an empty optional with `reason` set otherwise.
std::optional<RegionEntry> parseLine(const std::string& line, std::string& reason) {
    if (line == "-") return RegionEntry{UNPLACED, UNPLACED};
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
        reason = "expected 'x,y' or '-', got " + fieldForError(line);
        return std::nullopt;
    }
    const std::string xText = trim(line.substr(0, comma)), yText = trim(line.substr(comma + 1));
    const auto x = parseUnsigned(xText), y = parseUnsigned(yText);
    if (!x)
        reason = "x " + fieldForError(xText) + " is not a whole number from 0 to 4294967295";
    else if (!y)
        reason = "y " + fieldForError(yText) + " is not a whole number from 0 to 4294967295";
    if (!x || !y) return std::nullopt;
    return RegionEntry{*x, *y};
}

}  // namespace

int packCommand(const Arguments& args) {
    std::string listPath, outPath, size;
    CommandLine line("pack", HELP);
    line.positional("LIST", listPath);
    line.value({"-o", "--output"}, "FILE", outPath, Need::Required);
    line.value({"--size"}, "WxH", size, Need::Required);
    if (const auto status = line.parse(args)) return *status;
    std::uint32_t width = 0, height = 0;
    // A map without a pixel is one no other command takes.
    if (!parseSize(size, width, height) || width == 0 || height == 0)
        return line.usageError("--size '" + size + "' is not WxH in whole numbers from 1, e.g. 4096x3072");
    if (const auto problem = outputMeetsInput(outPath, {listPath})) return fail(*problem);
    if (const auto problem = outputProblem(outPath, OutputKind::File, true, REGION_LIST_SHAPE)) return fail(*problem);

    errno = 0;
    std::ifstream in(listPath);
    if (!in) return fail(listPath + ": cannot open for reading: " + std::strerror(errno ? errno : EIO));
    std::vector<RegionEntry> entries;
    std::size_t malformed = 0, lineNumber = 0;
    bool tooLong = false;
    for (std::string raw; readListLine(in, raw, tooLong);) {
        ++lineNumber;
        if (tooLong)
            return fail(listPath + ":" + std::to_string(lineNumber) + ": longer than " +
                        withThousands(MAX_LIST_LINE) + " characters; is it a list of regions?");
        const std::string text = trim(raw.substr(0, raw.find('#')));
        if (text.empty()) continue;
        std::string reason;
        if (const auto entry = parseLine(text, reason)) {
            if (entries.size() == MAX_REGION_ENTRIES)
                return fail(listPath + ":" + std::to_string(lineNumber) + ": more than " +
                            withThousands(MAX_REGION_ENTRIES) + " regions, the most a region list holds");
            entries.push_back(*entry);
        } else {
            if (malformed == MAX_MALFORMED_LINES)
                return fail(outPath + ": not written (more than " + std::to_string(MAX_MALFORMED_LINES) +
                            " malformed lines; the rest of " + listPath + " unread)");
            printError(listPath + ":" + std::to_string(lineNumber) + ": " + reason);
            ++malformed;
        }
    }
    if (in.bad()) return fail(listPath + ": cannot be read: " + std::strerror(errno ? errno : EIO));
    if (malformed > 0)
        return fail(outPath + ": not written (" + counted(malformed, "malformed line", "malformed lines") + ")");

    if (const auto error =
            writeFileAtomically(outPath, *encodeRegionList(width, height, entries), true, REGION_LIST_SHAPE))
        return interruption() ? interruptedExit("regiontool pack") : fail(*error);
    std::cout << outPath << ": " << counted(entries.size(), "region", "regions") << ", map " << width << " x " << height
              << std::endl;
    return 0;
}
