// regiontool neighbours: which regions of a map touch, and along how many
// pixel edges; with the map's border and the pixels of no region.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/colours.h"
#include "mapdata/map_files.h"
#include "maskmap/mask_neighbours.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_file.h"
#include "regions/map_regions.h"
#include "regions/mask_input.h"
#include "regions/region_numbers.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP =
    "Lists which regions touch: two regions are neighbours where a pixel of one\n"
    "shares an edge with a pixel of the other (a shared corner is not enough).\n"
    "The input is a region mask, its regions numbered as split numbers them (with\n"
    "--numbers, keeping the numbers of a map's table), or\n"
    "a map directory, as join would paint it (a later region covering an\n"
    "earlier one; regions that cannot go in the mask are left out and said so).\n"
    "\n"
    "The output is CSV, to stdout or FILE.csv, with the header\n"
    "region,neighbour,border: each pair of neighbours once, the smaller number\n"
    "first, and border the number of pixel edges they share. After a region's\n"
    "numbered neighbours come its 'edge' row (pixel edges on the map's border)\n"
    "and its 'none' row (edges against pixels of no region, such as the sea),\n"
    "when it has them. Rows are sorted by region, then neighbour.\n"
    "\n"
    "  -o, --output FILE.csv  write the CSV there, replacing it in one step (- is\n"
    "                         stdout)\n"
    "  --background #RRGGBB   of a mask: opaque pixels of this colour belong to no\n"
    "                         region, as with split\n"
    "  --min-pixels N         of a mask: colours of fewer than N pixels belong to\n"
    "                         no region, as with split (default 1)\n"
    "  --sieve N              of a mask: sieve it first, as split --sieve N does\n"
    "  --connect-diagonal     patches for --sieve are 8-connected (default 4)\n"
    "  --numbers FROM         of a mask: number its regions as split --numbers FROM\n"
    "                         would, FROM being a map directory or its regions.csv;\n"
    "                         a colour FROM does not list is an error\n"
    "  --new-numbers          with --numbers: number colours FROM does not list\n"
    "                         after its highest, as split does\n"
    "\n"
    "Exit status 0 on success, 1 on failure, 2 on wrong usage.\n";

// A map directory's regions are painted as their numbers into words that
// start as NO_REGION, every byte the same.
static_assert(NO_REGION == 0xFFFFFFFFu);
constexpr std::uint8_t NO_REGION_BYTE = 0xFF;

constexpr const char* CSV_HEADER = "region,neighbour,border\n";

// FILE.csv is replaced without asking, but only a table neighbours wrote.
bool isNeighboursKind(const std::string& head, std::uintmax_t) { return head.rfind(CSV_HEADER, 0) == 0; }
const OutputShape NEIGHBOURS_SHAPE{"a table of neighbours", isNeighboursKind, {}, {}};

std::string csvOf(const Neighbours& found) {
    std::string text = CSV_HEADER;
    for (const NeighbourRow& row : found.rows) {
        text += std::to_string(row.region);
        text += ',';
        text += row.neighbour == NEIGHBOUR_EDGE   ? "edge"
                : row.neighbour == NEIGHBOUR_NONE ? "none"
                                                  : std::to_string(row.neighbour);
        text += ',';
        text += std::to_string(row.border);
        text += '\n';
    }
    return text;
}

}  // namespace

int neighboursCommand(const Arguments& args) {
    std::string input, output, background, minPixels, numbersFrom, sieveText;
    bool diagonal = false, newNumbers = false;
    CommandLine line("neighbours", HELP);
    line.positional("DIR|MASK.png", input);
    line.value({"-o", "--output"}, "FILE.csv", output);
    line.value({"--background"}, "#RRGGBB", background);
    line.value({"--min-pixels"}, "N", minPixels);
    line.value({"--sieve"}, "N", sieveText);
    line.flag({"--connect-diagonal"}, diagonal);
    line.value({"--numbers"}, "FROM", numbersFrom);
    line.flag({"--new-numbers"}, newNumbers);
    if (const auto status = line.parse(args)) return *status;
    SplitRules rules;
    if (const auto problem = parseMaskRules(background, minPixels, rules)) return line.usageError(*problem);
    std::optional<SieveRules> sieve;
    if (const auto problem = parseSieveOptions(sieveText, diagonal, rules, sieve)) return line.usageError(*problem);
    if (newNumbers && numbersFrom.empty()) return line.usageError("--new-numbers is for --numbers");
    std::error_code error;
    const bool fromDirectory = fs::is_directory(input, error);
    if (fromDirectory && (!background.empty() || !minPixels.empty() || sieve))
        return line.usageError("--background, --min-pixels and --sieve are for a mask; " + input +
                               " is a map directory");
    if (fromDirectory && !numbersFrom.empty())
        return line.usageError("--numbers is for a mask; " + input + " is a map directory, numbered already");
    const bool toStdout = output.empty() || output == "-";
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    Neighbours found;
    std::size_t regionCount = 0;
    if (fromDirectory) {
        RegionList list;
        if (const auto problem = readMapList(input, list, "a mask can have")) return fail(*problem);
        if (!toStdout) {
            const MapInputs inputs = mapInputs(input, list);
            if (const auto problem = outputMeetsInput(output, inputs.paths, inputs.images)) return fail(*problem);
            if (const auto problem = outputProblem(output, OutputKind::File, true, NEIGHBOURS_SHAPE))
                return fail(*problem);
        }
        const auto labels = mapPixels(list, NO_REGION_BYTE);
        if (!labels)
            return fail(input + ": not enough memory for a " + std::to_string(list.resolutionX) + " x " +
                        std::to_string(list.resolutionY) + " map");
        LeftOut leftOut;
        {
            Progress progress;
            readRegionImages(
                input, list, leftOut,
                [&](std::uint32_t n, const PlacedImage& image) {
                    paintRegion(labels.get(), nullptr, list.resolutionX, image, n);
                },
                progress);
        }
        for (const std::string& leftOutLine : leftOutLines(input, list, leftOut)) printError(leftOutLine);
        regionCount = list.entries.size();
        found = findNeighbours(labels.get(), list.resolutionX, list.resolutionY, RegionOfWord(), threads);
    } else {
        std::optional<RegionTable> numbers;
        fs::path table;
        if (!numbersFrom.empty())
            table = fs::is_directory(numbersFrom, error) ? fs::path(numbersFrom) / REGION_TABLE_FILE
                                                         : fs::path(numbersFrom);
        if (!toStdout) {
            std::vector<std::string> inputs{input};
            if (!table.empty()) inputs.push_back(table.string());
            if (const auto problem = outputMeetsInput(output, inputs)) return fail(*problem);
            if (const auto problem = outputProblem(output, OutputKind::File, true, NEIGHBOURS_SHAPE))
                return fail(*problem);
        }
        if (!table.empty()) {
            numbers.emplace();
            if (const auto problem = readRegionTable(table, rules.maxRegions,
                                                     "is not below " + withThousands(rules.maxRegions),
                                                     rules.background, *numbers))
                return fail(*problem);
        }
        RgbaImage mask, unused;
        if (const auto problem = readMaskAndPicture(input, "", false, mask, unused)) return fail(*problem);
        SieveResult sieved;
        if (const auto problem = sieveAsAsked(input, mask, sieve, threads, sieved)) return fail(*problem);
        const MaskSplit split = splitMask(mask.pixels.get(), mask.width, mask.height, rules);
        if (split.tooManyRegions) return fail(tooManyRegionsLine(input, rules, false));
        const Numbering numbering = numberRegions(split.regions, numbers ? &*numbers : nullptr);
        // A colour the table does not list would get a number the map does
        // not have: the two would silently disagree.
        if (numbers && !newNumbers && !numbering.added.empty()) {
            const MaskRegion& first = numbering.byNumber[numbering.added.front()];
            return fail(input + ": colour " + colourText(first.colour) + " (first at " + firstPixelOf(mask, first) +
                        ") is not in " + table.string() + "; --new-numbers numbers such colours after its highest");
        }
        std::vector<std::pair<Rgba, std::uint32_t>> numbered;
        for (std::size_t n = 0; n < numbering.byNumber.size(); ++n)
            if (inMask(numbering.byNumber[n]))
                numbered.emplace_back(numbering.byNumber[n].colour, static_cast<std::uint32_t>(n));
        regionCount = numbered.size();
        found = findNeighbours(mask.pixels.get(), mask.width, mask.height, RegionOfWord(numbered), threads);
    }
    if (found.tooMany)
        return fail(input + ": more than " + withThousands(MAX_NEIGHBOUR_ROWS) +
                    " rows of neighbours; is it noise rather than regions?");

    const std::string csv = csvOf(found);
    if (toStdout) {
        std::cout << csv << std::flush;
        if (!std::cout) return fail("regiontool neighbours: cannot write to standard output");
        return 0;
    }
    if (const auto problem = writeFileAtomically(output, csv, true, NEIGHBOURS_SHAPE))
        return interruption() ? interruptedExit("regiontool neighbours") : fail(*problem);
    std::size_t pairs = 0;
    for (const NeighbourRow& row : found.rows) pairs += row.neighbour < NEIGHBOUR_EDGE;
    std::cout << output << ": " << counted(pairs, "pair", "pairs") << " of neighbours among "
              << counted(regionCount, "region", "regions") << std::endl;
    return 0;
}
