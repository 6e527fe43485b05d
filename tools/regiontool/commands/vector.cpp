// regiontool vector: a map's regions as polygons, GeoJSON or TopoJSON, exact
// to the pixel, each border between two regions written once.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/crs_file.h"
#include "formats/world_file.h"
#include "maskmap/outline_simplify.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_file.h"
#include "regions/labelled_map.h"
#include "regions/mask_input.h"
#include "vector/vector_map.h"

namespace fs = std::filesystem;

namespace {

// Printed through CommandLine, which vectorCommand gives this text together with the options it
// registers. An option added, renamed or given another default there needs its entry here changed
// by hand as well.
const char* const HELP =
    "Writes the regions of a map as polygons: one feature per region, its id\n"
    "and 'region' property the region's number, its 'colour' property the\n"
    "region's colour (#rrggbb, #rrggbbaa when not opaque), then the columns of\n"
    "the map's regions.csv that are the user's own, as text. The input is a\n"
    "region mask, its regions numbered as split numbers them (with --numbers,\n"
    "keeping the numbers of a map's table), or a map directory, as join would\n"
    "paint it (a later region covering an earlier one).\n"
    "\n"
    "The format is the output's extension: .geojson or .json for a GeoJSON\n"
    "FeatureCollection, .topojson for a TopoJSON topology whose object\n"
    "'regions' holds the features and in which each border between two regions\n"
    "is one arc, used by both; - writes GeoJSON to stdout.\n"
    "\n"
    "Coordinates are pixel corners, x to the right and y downward from the\n"
    "map's top-left corner, as GDAL places an image without georeferencing.\n"
    "With a world file they are the world's coordinates instead: MASK.pgw,\n"
    "MASK.pngw or MASK.wld beside a mask, regions.wld in a map directory (split\n"
    "copies the mask's there); GeoJSON then names the CRS of regions.prj (or\n"
    "MASK.prj) in a \"crs\" member, as GDAL does, unless it is WGS 84\n"
    "longitude and latitude. Points are kept only where a border turns or\n"
    "borders meet. A region's pixels that touch only at a corner are two\n"
    "polygons of a MultiPolygon touching there, and a hole that reaches out\n"
    "through a corner is a hole touching its shell there, so every feature is\n"
    "valid by the OGC rules. Shells run counterclockwise and holes clockwise on\n"
    "the written coordinates. A region whose pixels are all covered has a null\n"
    "geometry.\n"
    "\n"
    "  -o, --output FILE      .geojson, .json or .topojson; - is stdout (GeoJSON)\n"
    "  --force                replace FILE if regiontool made it\n"
    "  --simplify D           move borders by at most D map units (pixels, or\n"
    "                         the world file's units), each shared border once,\n"
    "                         so that neighbours keep neither gap nor overlap\n"
    "  --world FILE           the world file to use\n"
    "  --no-world             use none, even where there is one\n"
    "  --jobs N               number the mask's pixels on N threads (default: all\n"
    "                         cores)\n"
    "  --background #RRGGBB   of a mask: opaque pixels of this colour belong to no\n"
    "                         region, as with split\n"
    "  --min-pixels N         of a mask: colours of fewer than N pixels belong to\n"
    "                         no region, as with split (default 1)\n"
    "  --max-regions N        of a mask: refuse more regions than N (default\n"
    "                         100,000), as split does\n"
    "  --sieve N              of a mask: sieve it first, as split --sieve N does\n"
    "  --connect-diagonal     patches for --sieve are 8-connected (default 4)\n"
    "  --numbers FROM         of a mask: number its regions as split --numbers FROM\n"
    "                         would, FROM being a map directory or its regions.csv\n"
    "  --new-numbers          with --numbers: number colours FROM does not list\n"
    "                         after its highest, as split does\n"
    "\n"
    "Exit status 0 on success, 1 on failure, 2 on wrong usage.\n";

// More points than this is noise rather than regions: the file would be
// gigabytes that no GIS tool could open.
constexpr std::uint64_t MAX_POINTS = std::uint64_t{1} << 25;

// Settled once by formatOf from the output's name, before any input is opened, and used again only
// when writeVector picks its writer.
enum class Format { GeoJson, TopoJson };

// A prefix test: rfind with position 0 can match only at the very start, so the rest of the head
// is not searched. Either start string will do, so under this shape a GeoJSON file may give way to
// a TopoJSON one and the reverse. The size argument is ignored.
bool isVectorKind(const std::string& head, std::uintmax_t) {
    return head.rfind(GEOJSON_START, 0) == 0 || head.rfind(TOPOJSON_START, 0) == 0;
}
// Handed both to outputProblem before the pixels are read and to StagedFile when writing begins,
// so the early check and the later one judge an existing file by the same rule.
const OutputShape VECTOR_SHAPE{"a GeoJSON or TopoJSON file made by regiontool vector", isVectorKind, {}, {}};

// Gives no value for an extension it does not know, which the caller turns into a usage error. The
// extension is lower-cased first, so "Map.GeoJSON" counts as .geojson, and only the last one
// matters: "a.topojson.json" is GeoJSON. A file named just ".json" has no extension to
// std::filesystem and is refused. The cast to unsigned char is needed because tolower is undefined
// for negative char values.
std::optional<Format> formatOf(const std::string& output) {
    if (output == "-") return Format::GeoJson;
    std::string extension = fs::path(output).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".geojson" || extension == ".json") return Format::GeoJson;
    if (extension == ".topojson") return Format::TopoJson;
    return std::nullopt;
}

// The world file the input has, unless told otherwise.
std::optional<fs::path> worldFileOf(const std::string& input, bool fromDirectory) {
    // A mask's world file is named after the mask, so the search is left to worldFileBeside. A map
    // directory has one fixed name to try, and a lookup that fails with an error counts as no
    // world file instead of throwing.
    if (!fromDirectory) return worldFileBeside(input);
    std::error_code error;
    const fs::path beside = fs::path(input) / MAP_WORLD_FILE;
    if (fs::exists(beside, error)) return beside;
    return std::nullopt;
}

// Returns the chosen writer's own result; the caller takes false as a failed write. The caller
// must still flush, since bytes held in the stream's buffer have not met the disk yet.
bool writeVector(std::ostream& out, Format format, const VectorMap& map) {
    return format == Format::GeoJson ? writeGeoJson(out, map) : writeTopoJson(out, map);
}

}  // namespace

// Runs from cheap checks to costly work: options, then opening the input and its world and CRS
// files, then the output's checks, and only then reading pixels, tracing, simplifying and writing.
// Wrong usage returns through usageError, other problems through fail, and an interruption through
// interruptedExit. A file output is built under a staged path and appears under its own name only
// through commit.
int vectorCommand(const Arguments& args) {
    std::string input, output, background, minPixels, maxRegions, numbersFrom, sieveText, jobsText, worldText,
        simplifyText;
    bool diagonal = false, newNumbers = false, force = false, noWorld = false;
    CommandLine line("vector", HELP);
    line.positional("DIR|MASK.png", input);
    line.value({"-o", "--output"}, "FILE", output, Need::Required);
    line.flag({"--force"}, force);
    line.value({"--simplify"}, "D", simplifyText);
    line.value({"--world"}, "FILE", worldText);
    line.flag({"--no-world"}, noWorld);
    line.value({"--jobs"}, "N", jobsText);
    line.value({"--background"}, "#RRGGBB", background);
    line.value({"--min-pixels"}, "N", minPixels);
    line.value({"--max-regions"}, "N", maxRegions);
    line.value({"--sieve"}, "N", sieveText);
    line.flag({"--connect-diagonal"}, diagonal);
    line.value({"--numbers"}, "FROM", numbersFrom);
    line.flag({"--new-numbers"}, newNumbers);
    if (const auto status = line.parse(args)) return *status;
    const auto format = formatOf(output);
    if (!format)
        return line.usageError("the output '" + output +
                               "' has no known extension: .geojson or .json for GeoJSON, .topojson for TopoJSON, - "
                               "for GeoJSON on stdout");
    if (noWorld && !worldText.empty()) return line.usageError("--world and --no-world cannot go together");
    double tolerance = 0;
    if (!simplifyText.empty()) {
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so end tells whether the whole text
        // was a number: "2.5px" leaves end at 'p' and is refused, and text without a number leaves
        // end at the start. "inf" and "nan" do parse, hence the isfinite test. As 0 is refused
        // too, a tolerance of 0 further down can only mean that --simplify was not given.
        tolerance = std::strtod(simplifyText.c_str(), &end);
        if (end == simplifyText.c_str() || *end != '\0' || !std::isfinite(tolerance) || tolerance <= 0)
            return line.usageError("--simplify '" + simplifyText + "' is not a distance above 0");
    }
    LabelRules rules;
    if (const auto problem = parseMaskRules(background, minPixels, rules.rules)) return line.usageError(*problem);
    // Both options follow one rule, so they share the check, and the pair's name goes into the
    // message. Pointers keep the strings from being copied. An empty text means the option was not
    // given and passes.
    for (const auto& [text, name] : {std::pair{&maxRegions, "--max-regions"}, std::pair{&jobsText, "--jobs"}})
        if (!text->empty() && !parseCount(*text))
            return line.usageError(std::string(name) + " '" + *text + "' is not a whole number from 1");
    // The dereference relies on the loop above having turned away text that parseCount cannot
    // read. Without the option, the limit LabelRules starts with stays.
    if (!maxRegions.empty()) rules.rules.maxRegions = *parseCount(maxRegions);
    rules.jobs = *parseJobs(jobsText);  // checked above
    if (const auto problem = parseSieveOptions(sieveText, diagonal, rules.rules, rules.sieve))
        return line.usageError(*problem);
    if (newNumbers && numbersFrom.empty()) return line.usageError("--new-numbers is for --numbers");
    rules.numbersFrom = numbersFrom;
    rules.newNumbers = newNumbers;
    rules.colours = true;
    std::error_code error;
    // An input that does not exist is not a directory either, so it passes by these checks and
    // goes on to in.open.
    if (fs::is_directory(input, error)) {
        if (!background.empty() || !minPixels.empty() || !maxRegions.empty() || rules.sieve)
            return line.usageError("--background, --min-pixels, --max-regions and --sieve are for a mask; " + input +
                                   " is a map directory");
        if (!numbersFrom.empty())
            return line.usageError("--numbers is for a mask; " + input + " is a map directory, numbered already");
    }

    // Everything that can be known wrong is found before the pixels are read.
    LabelledInput in;
    // Opening comes well before in.read: the input's file names, its images and whether it is a
    // directory are needed for the checks below, while the pixels are not.
    if (const auto problem = in.open(input, rules)) return fail(*problem);
    // Stays as constructed when no world file is used, and is passed on to the simplifying and the
    // writing all the same.
    WorldTransform world;
    std::string crsName;
    // Collects the files the run reads, so that the output can be compared with them. The world
    // and CRS files are added as they are found; a new kind of input has to be added here too.
    std::vector<std::string> inputs = in.inputs();
    if (!noWorld) {
        // A file named with --world is taken as it is, and the search beside the input happens
        // only without one.
        const std::optional<fs::path> worldFile =
            worldText.empty() ? worldFileOf(input, in.fromDirectory()) : std::optional<fs::path>(worldText);
        if (worldFile) {
            if (const auto problem = readWorldFile(*worldFile, world)) return fail(*problem);
            inputs.push_back(worldFile->string());
            // The world's CRS, when the map or mask keeps one.
            const std::optional<fs::path> crsFile =
                in.fromDirectory() ? std::optional<fs::path>(fs::path(input) / MAP_CRS_FILE) : crsFileBeside(input);
            std::error_code error;
            if (crsFile && fs::is_regular_file(*crsFile, error)) {
                std::string wkt;
                if (const auto problem = readCrsFile(*crsFile, wkt)) return fail(*problem);
                // The name stays empty when no EPSG code is found or the code is that of WGS 84
                // longitude and latitude. Code 3857, for one, gives "urn:ogc:def:crs:EPSG::3857".
                const auto code = epsgCodeOf(wkt);
                if (code && *code != WGS84_LONGITUDE_LATITUDE)
                    crsName = "urn:ogc:def:crs:EPSG::" + std::to_string(*code);
                inputs.push_back(crsFile->string());
            }
        }
    }
    const bool toStdout = output == "-";
    if (!toStdout) {
        // Tested before outputProblem and without regard to force, so --force cannot turn one of
        // the run's own inputs into its output.
        if (const auto problem = outputMeetsInput(output, inputs, in.images())) return fail(*problem);
        if (const auto problem = outputProblem(output, OutputKind::File, force, VECTOR_SHAPE)) return fail(*problem);
    }
    LabelledMap map;
    if (const auto problem = in.read(map)) return fail(*problem);
    // What the run is doing, on a terminal, for the parts that take a while
    // on a large map.
    Progress progress;
    progress.show("vector: following the borders of " + input);
    // Gets the limit up front and reports passing it through tooMany. The limit is 2 to the 25th,
    // 33,554,432 points.
    Outlines outlines = traceOutlines(map.labels.get(), map.width, map.height, MAX_POINTS, rules.jobs);
    // The comma expression clears the progress line first and then returns what fail gives, so the
    // message does not land on top of that line. The later error exits use the same form.
    if (outlines.tooMany)
        return progress.clear(), fail(input + ": more than " + withThousands(MAX_POINTS) +
                                      " points on the borders; is it noise rather than regions?");
    // The outlines now hold the borders, and the label of each pixel is not read again. Releasing
    // the labels here keeps them out of memory while simplifying and writing; map.regions and
    // map.table are still needed.
    map.labels.reset();
    if (tolerance > 0) {
        progress.show("vector: simplifying " + withThousands(outlines.arcs.size()) + " borders");
        // Changes the outlines in place, so the summary counts the points left afterwards. The
        // scales go in as absolute values because a world file's y scale is usually negative: -30
        // is passed as 30 units a pixel.
        simplifyOutlines(outlines, tolerance, std::fabs(world.scaleX), std::fabs(world.scaleY));
    }
    // The table pointer points into map, so map must outlive this object; it is null when the
    // input brought no table.
    const VectorMap vectorMap{outlines, map.regions, map.table ? &*map.table : nullptr, world, crsName};
    if (interruption()) return progress.clear(), interruptedExit("regiontool vector");

    progress.show("vector: writing " + output);
    if (toStdout) {
        // Cleared so that an error number left by an earlier call is not taken for this write's.
        // The flush belongs to the test, as a full disk or closed pipe may show only then. No
        // summary follows on this path, since it would land in the GeoJSON itself.
        errno = 0;
        if (!writeVector(std::cout, *format, vectorMap) || !(std::cout << std::flush))
            return progress.clear(), fail(standardOutputLine("vector"));
        return 0;
    }
    StagedFile staged(output, force, VECTOR_SHAPE);
    if (!staged.ok()) return progress.clear(), fail(staged.error());
    {
        // Closed here, not by the destructor, so that a failed close (the
        // last bytes on a full disk) is seen.
        std::ofstream file(staged.path(), std::ios::binary | std::ios::trunc);
        errno = 0;
        const bool written = writeVector(file, *format, vectorMap) && file.flush();
        // Saved at once, because later calls may change errno.
        const int writeError = errno;
        if (written) file.close();
        if (!written || file.fail()) {
            // A failed write reports the number saved after it, a failed close the current errno,
            // and EIO stands in when neither was set. If the write succeeds and the close fails
            // with ENOSPC, the message is that of ENOSPC.
            const int why = !written && writeError ? writeError : errno ? errno : EIO;
            return progress.clear(), interruption() ? interruptedExit("regiontool vector")
                                                    : fail(output + ": cannot be written: " + std::strerror(why));
        }
    }
    // The last look before commit: an interruption noted while writing leaves the file under the
    // output's name as it was.
    if (interruption()) return progress.clear(), interruptedExit("regiontool vector");
    if (!staged.commit()) return progress.clear(), fail(staged.error());
    progress.clear();
    // Counts the regions that have outlines, which may be fewer than the map lists. With 50
    // regions listed and 48 drawn, the line says 48 regions and ends with "; 2 without pixels of
    // their own".
    std::size_t drawn = outlines.regions.size(), points = outlines.points.size();
    std::cout << output << ": " << counted(drawn, "region", "regions") << ", "
              << counted(outlines.arcs.size(), "border", "borders") << " of " << counted(points, "point", "points");
    if (drawn < map.regions.size())
        std::cout << "; " << withThousands(map.regions.size() - drawn) << " without pixels of their own";
    std::cout << std::endl;
    return 0;
}
