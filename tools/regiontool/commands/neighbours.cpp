// regiontool neighbours: which regions of a map touch, and along how many
// pixel edges; with the map's border and the pixels of no region.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "maskmap/mask_neighbours.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_file.h"
#include "regions/labelled_map.h"
#include "regions/mask_input.h"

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

// Serves both as the first line csvOf writes and as the mark by which an existing file is
// recognised as replaceable. Changing it would make tables written before the change
// unrecognisable, and so refused as targets.
constexpr const char* CSV_HEADER = "region,neighbour,border\n";

// FILE.csv is replaced without asking, but only a table neighbours wrote.
bool isNeighboursKind(const std::string& head, std::uintmax_t) { return head.rfind(CSV_HEADER, 0) == 0; }
const OutputShape NEIGHBOURS_SHAPE{"a table of neighbours", isNeighboursKind, {}, {}};

std::string csvOf(const Neighbours& found) {
    std::string text = CSV_HEADER;
    for (const NeighbourRow& row : found.rows) {
        text += std::to_string(row.region);
        text += ',';
        // The neighbour field holds either a region number or one of two marker values, so the
        // markers must be tested before the number is printed. For region 3 with a border of 12,
        // neighbour 5 gives "3,5,12" and the map's border gives "3,edge,12". Rows keep the order
        // they come in; nothing is sorted here.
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
    // Runs after parseMaskRules because it is handed the rules filled there.
    if (const auto problem = parseSieveOptions(sieveText, diagonal, rules, sieve)) return line.usageError(*problem);
    if (newNumbers && numbersFrom.empty()) return line.usageError("--new-numbers is for --numbers");
    std::error_code error;
    // A path that does not exist also gives false here, so it goes on as a mask and is left for
    // in.open() to deal with.
    const bool fromDirectory = fs::is_directory(input, error);
    // Tests the option texts, not the parsed rules, so giving --min-pixels 1, which is only the
    // default, is still refused for a directory.
    if (fromDirectory && (!background.empty() || !minPixels.empty() || sieve))
        return line.usageError("--background, --min-pixels and --sieve are for a mask; " + input +
                               " is a map directory");
    if (fromDirectory && !numbersFrom.empty())
        return line.usageError("--numbers is for a mask; " + input + " is a map directory, numbered already");
    const bool toStdout = output.empty() || output == "-";
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of one job.
    // The members are filled by position, so this list has to follow the order in which LabelRules
    // declares them.
    LabelRules labelRules{rules, sieve, numbersFrom, newNumbers, std::max(1u, std::thread::hardware_concurrency())};
    LabelledInput in;
    // Opening comes first because the output checks ask `in` for its inputs and images. Reading
    // waits until after them, so an unusable output is refused before the labelling is done.
    if (const auto problem = in.open(input, labelRules)) return fail(*problem);
    if (!toStdout) {
        if (const auto problem = outputMeetsInput(output, in.inputs(), in.images())) return fail(*problem);
        // The `true` stands where join passes its --force flag; this command has no such option,
        // so the shape alone decides what may be replaced.
        if (const auto problem = outputProblem(output, OutputKind::File, true, NEIGHBOURS_SHAPE)) return fail(*problem);
    }
    LabelledMap map;
    if (const auto problem = in.read(map)) return fail(*problem);
    const std::size_t regionCount = map.regions.size();
    // Borrows the labels from `map`, which must stay alive and unchanged during the call, and runs
    // with the same number of jobs as the labelling.
    const Neighbours found = findNeighbours(map.labels.get(), map.width, map.height, RegionOfWord(), labelRules.jobs);
    // Tested before the rows are used, so a table that was cut off is never written as if it were
    // complete.
    if (found.tooMany)
        return fail(input + ": more than " + withThousands(MAX_NEIGHBOUR_ROWS) +
                    " rows of neighbours; is it noise rather than regions?");

    const std::string csv = csvOf(found);
    if (toStdout) {
        // Cleared so that an errno left by earlier work is not taken for the reason this write
        // failed. The flush makes a failure show in the stream's state now instead of at exit. No
        // summary follows, as it would end up inside the CSV.
        errno = 0;
        std::cout << csv << std::flush;
        if (!std::cout) return fail(standardOutputLine("neighbours"));
        return 0;
    }
    // A write that fails during an interruption is reported as the interruption, not as a problem
    // with the output.
    if (const auto problem = writeFileAtomically(output, csv, true, NEIGHBOURS_SHAPE))
        return interruption() ? interruptedExit("regiontool neighbours") : fail(*problem);
    std::size_t pairs = 0;
    // Adds 1 for each row with a numbered neighbour. This relies on both markers being no smaller
    // than NEIGHBOUR_EDGE, and on real region numbers being below it. The rows "1,2", "1,edge",
    // "1,none" and "2,none" make one pair.
    for (const NeighbourRow& row : found.rows) pairs += row.neighbour < NEIGHBOUR_EDGE;
    // regionCount comes from the map and not from the rows, so regions that touch no other are
    // counted as well.
    std::cout << output << ": " << counted(pairs, "pair", "pairs") << " of neighbours among "
              << counted(regionCount, "region", "regions") << std::endl;
    return 0;
}
