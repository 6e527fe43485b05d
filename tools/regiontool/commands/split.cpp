// regiontool split: a painted region mask (and a picture of the same size)
// into a map directory the viewer reads.

#include <SFML/Graphics/Font.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <tuple>
#include <unordered_map>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/library_errors.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/crs_file.h"
#include "formats/png_file.h"
#include "formats/region_table.h"
#include "formats/world_file.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "maskmap/mask_sieve.h"
#include "output/file_identity.h"
#include "output/output_problem.h"
#include "output/staged_directory.h"
#include "regions/gis_source.h"
#include "regions/mask_input.h"
#include "regions/region_image_writer.h"
#include "regions/region_numbers.h"

namespace fs = std::filesystem;

namespace {

// Turns a painted mask or a GIS layer into a map directory: region images, the region list, the
// table and, where there is something to put in them, a world file, a CRS file and a font.
// splitCommand parses the options, hands GIS data to splitGis and deals with a mask itself. Both
// paths arrive at a vector of MaskRegion indexed by region number, and the images, the list and
// the table are all made from it, so they agree. Options and output are checked first, then the
// inputs are read, then files are written into a StagedDirectory; commit comes last, and the
// summary is printed after it.
const std::string HELP =
    "Makes the map directory DIR from a region mask: a PNG in which every region\n"
    "is painted in a flat colour of its own. Every distinct colour (exact RGBA) is\n"
    "one region; fully transparent pixels and opaque pixels of the background\n"
    "colour belong to none.\n"
    "\n"
    "Numbers stay with their colours. When --force replaces a map directory that\n"
    "has a regions.csv (or --numbers names a table), every colour listed there\n"
    "keeps its number; colours not listed get numbers after the highest listed,\n"
    "in reading order (rows from the top, each row from the left, by each\n"
    "colour's first pixel); a listed colour no longer in the mask keeps its\n"
    "number as an unplaced region with a 1 x 1 transparent image, and gets it\n"
    "back when painted again. Columns of the table after split's own seven are\n"
    "kept row by row. Numbers the table skips below its highest stay unused, as\n"
    "unplaced regions with a 1 x 1 transparent image; a table that skips more\n"
    "numbers than it lists and the mask has regions (a typo, such as 99990 for 9)\n"
    "is refused unless --keep-gaps. Otherwise, and with --renumber, regions are\n"
    "numbered in reading order. An unchanged mask always gives the same numbers.\n"
    "\n"
    "DIR gets region/regionN.png (the region's bounding box, holding the picture's\n"
    "pixels, or the mask's colour without --picture, where the mask has the\n"
    "region's colour and transparency elsewhere), regionlist.dat (the mask's size\n"
    "and each box's position), regions.csv (region,colour,x,y,width,height,pixels)\n"
    "and, with --font, stdfont.ttf; the mask's world file and its .prj (MASK.prj)\n"
    "go with it as regions.wld and regions.prj.\n"
    "\n"
    "  -o, --output DIR      the map directory to make; it must not exist or be empty\n"
    "  --picture FILE        a PNG of the mask's size whose pixels fill the regions\n"
    "  --font FILE           the labels' TrueType font, copied to DIR/stdfont.ttf\n"
    "  --background #RRGGBB  opaque pixels of this colour belong to no region\n"
    "  --min-pixels N        colours of fewer than N pixels are dropped (default 1);\n"
    "                        for the thousands of colours of anti-aliased edges\n"
    "  --sieve N             first give every connected patch of one colour of\n"
    "                        fewer than N pixels the colour of its largest\n"
    "                        neighbouring patch, as GDAL's sieve does\n"
    "  --connect-diagonal    patches for --sieve are 8-connected (default 4)\n"
    "  --numbers FROM        keep the numbers of FROM, a map directory or its\n"
    "                        regions.csv\n"
    "  --renumber            number afresh, in reading order; the replaced map's\n"
    "                        own columns in regions.csv stay with their colours\n"
    "  --keep-gaps           keep a table's numbers however many it skips\n"
    "  --max-regions N       fail when there are more regions (default 100,000)\n"
    "  --jobs N              encode the region images on N threads (default: all cores)\n"
    "  --force               replace a DIR that is an earlier map directory\n"
    "\n"
    "SOURCE may instead be GIS data that GDAL reads (a GeoPackage, Shapefile,\n"
    "GeoJSON, FlatGeobuf, KML file, a folder of Shapefiles, ...): every polygon\n"
    "feature of its layer is one region, rasterised by GDAL (a pixel is a\n"
    "feature's when its centre is inside; a later feature covers an earlier\n"
    "one), numbered in the layer's order from 0, coloured as join colours\n"
    "regions, with every attribute field a column of regions.csv. A feature that\n"
    "owns no pixel at this size (or has no geometry) stays as an unplaced region\n"
    "with its row; points and lines are left out. The grid's world file and the\n"
    "CRS (regions.prj) go with the map. The grid is --width and/or --height (the\n"
    "other then follows for square pixels), or --resolution:\n"
    "  --width W, --height H  the grid's size in pixels\n"
    "  --resolution R        map units per pixel\n"
    "  --extent MINX,MINY,MAXX,MAXY  the grid's extent (default: the layer's,\n"
    "                        after reprojection)\n"
    "  --layer NAME          the layer to read (needed when there are several)\n"
    "  --where EXPR          only the features of GDAL's attribute filter EXPR\n"
    "  --t-srs CRS           reproject to CRS (EPSG:5070, a PROJ string, WKT)\n"
    "  --number FIELD        region numbers from the integer field FIELD, each\n"
    "                        feature's own; numbers no feature has stay unused\n"
    "  --all-touched         every pixel a feature touches is the feature's\n"
    "--font, --max-regions, --jobs and --force work as for a mask.\n"
    "\n"
    "Everything is made in a temporary directory beside DIR and moved into place\n"
    "at the end: a failed or interrupted run writes nothing. Masks and pictures\n"
    "of more than " +
    decodedPixelsLimit() +
    "\n"
    "are refused. Exit status 0 on success, 1 on failure, 2 on wrong usage.\n";

// --force replaces a map directory, and nothing else: what split writes
// (the images as regionImagePath names them) and nothing more.
const OutputShape MAP_SHAPE{"a map directory",
                            nullptr,
                            {std::string(REGION_IMAGE_DIR) + "/region{n}.png", REGION_LIST_FILE, REGION_TABLE_FILE,
                             LABEL_FONT_FILE, MAP_WORLD_FILE, MAP_CRS_FILE},
                            REGION_LIST_FILE};

// The most bytes of a font: the largest TrueType fonts (all of CJK) are
// about 30 MB.
constexpr std::uintmax_t MAX_FONT_BYTES = std::uintmax_t{256} << 20;

// Reads the font into `bytes` and loads them as the viewer will, so that a
// file it cannot use is refused now rather than found by check later; the
// bytes loaded are the bytes copied.
std::optional<std::string> readFont(const std::string& path, std::string& bytes) {
    // The type is settled before the file is opened: a read to the end of a pipe or an endless
    // device would not come back. One fs::status result answers both tests, and the error_code
    // form keeps the file system calls from throwing.
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) return path + ": no such file";
    if (!fs::is_regular_file(status)) return path + ": not a regular file";
    if (fs::file_size(path, error) > MAX_FONT_BYTES) return path + ": too large for a font";
    // Cleared so that a value left by an earlier call is not given as the reason here. If the
    // stream fails without setting errno, it is still 0 and EIO stands in for it.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators copy raw bytes, white space included. On a stream that did not
    // open they yield nothing, so one test after the read covers both a failed open and a failed
    // read.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) return path + ": cannot be read: " + std::strerror(errno ? errno : EIO);
    // Measured again on the bytes actually read, since the file may have grown after file_size was
    // asked.
    if (bytes.size() > MAX_FONT_BYTES) return path + ": too large for a font";
    LibraryErrors quiet;
    sf::Font font;
    // loadFromMemory does not copy the buffer, so the bytes have to outlive the font. They do: the
    // font is local and the string belongs to the caller, who writes it into the map later.
    if (!font.loadFromMemory(bytes.data(), bytes.size())) return path + ": not a font the labels can use";
    return std::nullopt;
}

// The numbers table to keep: FROM's (a map directory or its table), or the
// one in the directory --force replaces, if there is one.
std::optional<std::string> readNumbers(const std::string& from, const std::string& output, bool force,
                                       const SplitRules& rules, std::optional<RegionTable>& numbers) {
    // There are three outcomes. A returned text is an error; no text with `numbers` filled means a
    // table was read; no text with `numbers` empty means there is no table to keep. The caller has
    // to test the returned text first, because `numbers` is already engaged when reading fails.
    fs::path table;
    std::error_code error;
    if (!from.empty()) {
        // A directory stands for the table inside it, and another path is taken as the table
        // itself. A table named by the user must exist, whereas a replaced map without one is no
        // error and falls through to the last branch.
        table = fs::is_directory(from, error) ? fs::path(from) / REGION_TABLE_FILE : fs::path(from);
        if (!fs::exists(table, error)) return table.string() + ": no such file";
    } else if (force && fs::is_regular_file(fs::path(output) / REGION_TABLE_FILE, error)) {
        // Reached when --numbers was not given, so a table named there wins over the one in the
        // directory about to be replaced.
        table = fs::path(output) / REGION_TABLE_FILE;
    } else {
        // `numbers` stays empty here, and splitCommand relies on that to tell that a replaced map
        // had no table.
        return std::nullopt;
    }
    // The optional must hold a table before it is dereferenced for readRegionTable to fill. The
    // limit and the background go along so that a row in conflict with this run's rules can be
    // refused while the table is read.
    numbers.emplace();
    return readRegionTable(table, rules.maxRegions,
                           "is not below --max-regions (" + withThousands(rules.maxRegions) + ")", rules.background,
                           *numbers);
}

// The user's columns of a table, carried to new numbers by colour.
struct ColumnsByColour {
    RegionTable table;  // rows by the new numbers
    // `moved` counts the carried rows whose number changed, `dropped` the rows whose colour no
    // region of the mask has. A row that keeps its number adds to neither.
    std::size_t moved = 0, dropped = 0;
};

// Looks up each old row's colour among the new regions and files the row under the number found.
// Say old rows are 0 red, 4 green and 5 blue, and the mask now gives red 0 and green 1: red stays
// at 0, green goes to 1 and makes `moved` 1, and blue is not found and makes `dropped` 1.
ColumnsByColour carryColumns(const RegionTable& old, const std::vector<MaskRegion>& byNumber) {
    ColumnsByColour carried;
    carried.table.extraHeader = old.extraHeader;
    std::unordered_map<std::uint32_t, std::uint32_t> newNumberOf;
    // Entries without pixels in the mask are left out, so that no row is carried to a number that
    // has no painted region.
    for (std::size_t n = 0; n < byNumber.size(); ++n)
        if (inMask(byNumber[n])) newNumberOf.emplace(colourWord(byNumber[n].colour), static_cast<std::uint32_t>(n));
    for (const auto& [n, row] : old.rows) {
        const auto found = newNumberOf.find(colourWord(row.colour));
        if (found == newNumberOf.end()) {
            ++carried.dropped;
            continue;
        }
        carried.table.rows.emplace(found->second, row);
        // The comparison adds 1 when the number differs and 0 when it is the same.
        carried.moved += found->second != n;
    }
    return carried;
}

// "3 regions are in several parts: 4 (2 parts), 9 (3 parts)": often a colour
// used twice by mistake, though islands are regions too.
std::optional<std::string> severalPartsNote(const std::vector<std::pair<Rgba, std::uint32_t>>& parts,
                                            const Numbering& numbering) {
    // Translates colours into region numbers, because the parts are counted by colour while the
    // reader knows regions by number. The result is empty when there is nothing to tell, and the
    // caller then prints no line.
    if (parts.empty()) return std::nullopt;
    std::unordered_map<std::uint32_t, std::uint32_t> numberOf;
    for (std::size_t n = 0; n < numbering.byNumber.size(); ++n)
        if (inMask(numbering.byNumber[n]))
            numberOf.emplace(colourWord(numbering.byNumber[n].colour), static_cast<std::uint32_t>(n));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    for (const auto& [colour, count] : parts) {
        const auto number = numberOf.find(colourWord(colour));
        // A colour without a region in the final numbering is passed over, so the count in the
        // text below is taken from `found` and not from `parts`.
        if (number != numberOf.end()) found.emplace_back(number->second, count);
    }
    if (found.empty()) return std::nullopt;
    // Pairs compare by their first member, so this puts the regions in number order.
    std::sort(found.begin(), found.end());
    std::string text = counted(found.size(), "region is", "regions are") + " in several parts (a colour used twice?):";
    // Names at most five regions, though the count in front covers them all: with seven found, the
    // text says 7, lists the five lowest numbers and ends in ', ...'. With exactly five there are
    // no dots.
    for (std::size_t i = 0; i < found.size() && i < 5; ++i)
        text +=
            (i > 0 ? ", " : " ") + std::to_string(found[i].first) + " (" + std::to_string(found[i].second) + " parts)";
    return text + (found.size() > 5 ? ", ..." : "");
}

// The options that are a mask's alone, by name, when given.
std::optional<std::string> maskOnlyOption(const std::vector<std::pair<const char*, bool>>& given) {
    // Reports the first given option in the order of the list and stops there, so a command line
    // with several of them gets one message at a time.
    for (const auto& [name, isGiven] : given)
        if (isGiven) return std::string(name) + " is for a painted mask, not GIS data";
    return std::nullopt;
}

// split of GIS data: the layer rasterised by GDAL, then written as a
// mask's regions are.
int splitGis(const std::string& source, const std::string& output, const GisOptions& options, const std::string& font,
             unsigned jobs, bool force) {
    // The output is checked against the source and the font before either is read, because commit
    // replaces the directory and an input inside it would go too.
    if (const auto problem = outputMeetsInput(output, {source, font})) return fail(*problem);
    if (const auto problem = outputProblem(output, OutputKind::Directory, force, MAP_SHAPE)) return fail(*problem);
    // Read ahead of the layer, so that an unusable font ends the run before the rasterising. The
    // bytes are held until they are written near the end.
    std::string fontBytes;
    if (!font.empty())
        if (const auto problem = readFont(font, fontBytes)) return fail(*problem);
    GisMap map;
    if (const auto problem = readGisSource(source, options, map)) return fail(*problem);
    if (interruption()) return interruptedExit("regiontool split");

    // Made after the source has been read, so the failures above return with no staged directory
    // to remove.
    StagedDirectory staged(output, force, MAP_SHAPE);
    if (!staged.ok()) return fail(staged.error());
    staged.moveLast(REGION_LIST_FILE);
    // Files are written under staged.path(), but messages use `name`, the path the user gave; the
    // temporary one would mean nothing to them.
    const fs::path name(output);
    std::error_code error;
    fs::create_directory(staged.path() / REGION_IMAGE_DIR, error);
    if (error) return fail((name / REGION_IMAGE_DIR).string() + ": cannot be made: " + error.message());
    Progress progress;
    // The mask serves as its own fill, since GIS data has no picture. The result is kept and not
    // tested at once: the progress display has to be cleared before a message is printed, and an
    // interruption is asked about first, so that a run stopped by the user ends as interrupted
    // even if the writer also reports a failure.
    const auto imagesFailed =
        writeRegionImages(staged.path(), output, map.mask, map.mask.pixels.get(), map.byNumber, jobs, progress);
    progress.clear();
    if (interruption()) return interruptedExit("regiontool split");
    if (imagesFailed) return fail(*imagesFailed);
    std::vector<RegionEntry> entries;
    entries.reserve(map.byNumber.size());
    std::uint64_t placed = 0;
    // An entry's position in the list is its region number, so a region without pixels still needs
    // its entry. With regions 0 and 2 in the mask and 1 unused, the second entry is UNPLACED;
    // leaving it out would turn region 2 into region 1.
    for (const MaskRegion& r : map.byNumber) {
        entries.push_back(inMask(r) ? RegionEntry{r.left, r.top} : RegionEntry{UNPLACED, UNPLACED});
        placed += inMask(r);
    }
    if (const auto failed = writeInside(staged.path() / REGION_LIST_FILE, (name / REGION_LIST_FILE).string(),
                                        *encodeRegionList(map.mask.width, map.mask.height, entries)))
        return fail(*failed);
    // The features' attributes take the place that the user's own columns have for a mask.
    if (const auto failed = writeInside(staged.path() / REGION_TABLE_FILE, (name / REGION_TABLE_FILE).string(),
                                        regionTableText(map.byNumber, &map.attributes)))
        return fail(*failed);
    // Written without a condition, unlike for a mask: the grid was laid out by this run, so its
    // position comes with it. The CRS below may be unknown and is then left out.
    if (const auto failed =
            writeInside(staged.path() / MAP_WORLD_FILE, (name / MAP_WORLD_FILE).string(), map.worldText))
        return fail(*failed);
    if (!map.crsWkt.empty())
        if (const auto failed = writeInside(staged.path() / MAP_CRS_FILE, (name / MAP_CRS_FILE).string(), map.crsWkt))
            return fail(*failed);
    if (!font.empty())
        if (const auto failed =
                writeInside(staged.path() / LABEL_FONT_FILE, (name / LABEL_FONT_FILE).string(), fontBytes))
            return fail(*failed);
    // The last point at which an interruption is acted on before the map is put in place.
    if (interruption()) return interruptedExit("regiontool split");
    // The step that changes the output directory. The returns above it leave an earlier map as it
    // was.
    if (!staged.commit()) return fail(staged.error());

    // Held back until commit has succeeded, so that it speaks of a map that is there. It is a
    // notice and not a failure: the exit status stays 0.
    if (font.empty())
        printError((name / LABEL_FONT_FILE).string() +
                   ": not made (no --font); labels show no characters until a TrueType font is put there");
    // The first figure counts features, the one in brackets those that own pixels: 50 features of
    // which 2 are too small for the grid give '50 regions' and '48 with pixels'.
    std::cout << output << ": " << counted(map.features, "region", "regions") << " from layer '" << map.layerName
              << "' of " << source << " on a " << map.mask.width << " x " << map.mask.height << " grid ("
              << withThousands(placed) << " with pixels)";
    // byNumber reaches up to the highest number, so with --number it can be longer than the
    // features are many. Three features numbered 1, 2 and 5 make six entries, and 6 - 3 = 3
    // numbers are unused. The test also keeps the unsigned subtraction from wrapping.
    if (map.byNumber.size() > map.features)
        std::cout << "; " << counted(map.byNumber.size() - map.features, "number", "numbers")
                  << " no feature has unused";
    std::cout << "; " << counted(map.overlapPixels, "pixel", "pixels")
              << " claimed by more than one feature (the later kept)" << std::endl;
    for (const std::string& note : map.notes) std::cout << note << std::endl;
    return 0;
}

}  // namespace

// Runs in stages whose order matters: options are parsed and refused as usage errors, the output
// is checked, the inputs are read, the mask is sieved, split and numbered, and then the files are
// staged and committed. Returns the exit status. GIS data leaves for splitGis after its own option
// checks.
int splitCommand(const Arguments& args) {
    // Options are kept as text until it is known which kind of source they are for. Empty text
    // means not given, so an option given with an empty value counts as absent.
    std::string maskPath, output, picturePath, font, background, minPixels, maxRegions, jobsText, sieveText,
        numbersFrom;
    std::string width, height, resolution, extent, layer, where, targetCrs, numberField;
    bool force = false, renumber = false, diagonal = false, keepGaps = false, allTouched = false;
    // CommandLine gets a plain pointer into HELP, which is a constant of the whole program and so
    // outlives it.
    CommandLine line("split", HELP.c_str());
    line.positional("MASK.png|SOURCE", maskPath);
    line.value({"-o", "--output"}, "DIR", output, Need::Required);
    line.value({"--picture"}, "PICTURE.png", picturePath);
    line.value({"--font"}, "FONT.ttf", font);
    line.value({"--background"}, "#RRGGBB", background);
    line.value({"--min-pixels"}, "N", minPixels);
    line.value({"--max-regions"}, "N", maxRegions);
    line.value({"--jobs"}, "N", jobsText);
    line.value({"--sieve"}, "N", sieveText);
    line.flag({"--connect-diagonal"}, diagonal);
    line.value({"--numbers"}, "FROM", numbersFrom);
    line.flag({"--renumber"}, renumber);
    line.flag({"--keep-gaps"}, keepGaps);
    line.flag({"--force"}, force);
    line.value({"--width"}, "W", width);
    line.value({"--height"}, "H", height);
    line.value({"--resolution"}, "R", resolution);
    line.value({"--extent"}, "MINX,MINY,MAXX,MAXY", extent);
    line.value({"--layer"}, "NAME", layer);
    line.value({"--where"}, "EXPR", where);
    line.value({"--t-srs"}, "CRS", targetCrs);
    line.value({"--number"}, "FIELD", numberField);
    line.flag({"--all-touched"}, allTouched);
    // A status means the command is finished, and it is passed on as it is.
    if (const auto status = line.parse(args)) return *status;
    // Each way through this block returns, so the code after it deals with a painted mask alone.
    if (isGisSource(maskPath)) {
        if (const auto problem = maskOnlyOption({{"--picture", !picturePath.empty()},
                                                 {"--background", !background.empty()},
                                                 {"--min-pixels", !minPixels.empty()},
                                                 {"--sieve", !sieveText.empty()},
                                                 {"--connect-diagonal", diagonal},
                                                 {"--numbers", !numbersFrom.empty()},
                                                 {"--renumber", renumber},
                                                 {"--keep-gaps", keepGaps}}))
            return line.usageError(*problem);
        GisOptions options;
        // Without GDAL there is nothing to check the grid for.
        if (!gisSupported()) {
            GisMap none;
            // Called for its message alone. The dereference depends on readGisSource returning a
            // problem whenever gisSupported() is false.
            return fail(*readGisSource(maskPath, options, none));
        }
        // The tuples hold pointers, so the loop writes straight into `options`. An absent option
        // leaves its target untouched, which the tests on the grid below depend on.
        for (const auto& [text, name, target] :
             {std::tuple{&width, "--width", &options.width}, std::tuple{&height, "--height", &options.height}}) {
            if (text->empty()) continue;
            const auto value = parseUnsigned(*text);
            if (!value || *value == 0)
                return line.usageError(std::string(name) + " '" + *text + "' is not a whole number from 1");
            *target = *value;
        }
        // strtod stops at the first character it cannot use: `end` at the start means there was no
        // number, and text left over, as in '2.5m', is refused too. '!(value > 0)' is written that
        // way round because it also catches NaN, for which 'value <= 0' would be false. isfinite
        // refuses 'inf' and numbers too large for a double, such as 1e999.
        if (!resolution.empty()) {
            char* end = nullptr;
            const double value = std::strtod(resolution.c_str(), &end);
            if (end == resolution.c_str() || *end != '\0' || !(value > 0) || !std::isfinite(value))
                return line.usageError("--resolution '" + resolution + "' is not a number above 0");
            options.resolution = value;
        }
        // With the next test this leaves one way to size the grid: a resolution alone, or a width,
        // a height or both.
        if (options.resolution && (options.width || options.height))
            return line.usageError("--resolution and --width or --height cannot go together");
        if (!options.resolution && !options.width && !options.height)
            return line.usageError(maskPath + " is GIS data: its grid needs --width W, --height H or --resolution R");
        if (!extent.empty()) {
            // parseExtent answers with an empty optional for malformed text, so the option is
            // tested after it has been assigned.
            options.extent = parseExtent(extent);
            if (!options.extent) return line.usageError("--extent '" + extent + "' is not MINX,MINY,MAXX,MAXY");
        }
        // Has to come before the lines below, which dereference the results of parseCount and
        // parseJobs without testing them.
        for (const auto& [text, name] : {std::pair{&maxRegions, "--max-regions"}, std::pair{&jobsText, "--jobs"}})
            if (!text->empty() && !parseCount(*text))
                return line.usageError(std::string(name) + " '" + *text + "' is not a whole number from 1");
        // The default is taken from a fresh SplitRules, so GIS data and masks share one limit.
        options.maxRegions = maxRegions.empty() ? SplitRules{}.maxRegions : *parseCount(maxRegions);
        options.layer = layer;
        options.where = where;
        options.targetCrs = targetCrs;
        options.numberField = numberField;
        options.allTouched = allTouched;
        return splitGis(maskPath, output, options, font, *parseJobs(jobsText), force);
    }
    // The counterpart of maskOnlyOption: an option that would have no effect on a mask is refused
    // rather than ignored.
    for (const auto& [given, name] :
         {std::pair{!width.empty(), "--width"}, std::pair{!height.empty(), "--height"},
          std::pair{!resolution.empty(), "--resolution"}, std::pair{!extent.empty(), "--extent"},
          std::pair{!layer.empty(), "--layer"}, std::pair{!where.empty(), "--where"},
          std::pair{!targetCrs.empty(), "--t-srs"}, std::pair{!numberField.empty(), "--number"},
          std::pair{allTouched, "--all-touched"}})
        if (given) return line.usageError(std::string(name) + " is for GIS data, not a painted mask");
    // Options that contradict each other, or that need another one, are refused here before a file
    // is read.
    if (renumber && !numbersFrom.empty()) return line.usageError("--numbers and --renumber cannot go together");
    if (renumber && keepGaps) return line.usageError("--keep-gaps is for a table's numbers; --renumber leaves none");
    if (diagonal && sieveText.empty()) return line.usageError("--connect-diagonal is for --sieve");
    SplitRules rules;
    if (const auto problem = parseMaskRules(background, minPixels, rules)) return line.usageError(*problem);
    for (const auto& [text, name] :
         {std::pair{&maxRegions, "--max-regions"}, std::pair{&jobsText, "--jobs"}, std::pair{&sieveText, "--sieve"}})
        if (!text->empty() && !parseCount(*text))
            return line.usageError(std::string(name) + " '" + *text + "' is not a whole number from 1");
    // `rules` already holds the background and the smallest pixel count from parseMaskRules; this
    // completes it before parseSieveOptions and readNumbers use it.
    if (!maxRegions.empty()) rules.maxRegions = *parseCount(maxRegions);
    const unsigned jobs = *parseJobs(jobsText);  // checked above
    std::optional<SieveRules> sieve;
    if (const auto problem = parseSieveOptions(sieveText, diagonal, rules, sieve)) return line.usageError(*problem);

    // Everything that can be known wrong is found before anything is written.
    // Replacing DIR deletes what it holds: never the files this run reads.
    if (const auto problem = outputMeetsInput(output, {maskPath, picturePath, font})) return fail(*problem);
    if (const auto problem = outputProblem(output, OutputKind::Directory, force, MAP_SHAPE)) return fail(*problem);
    std::string fontBytes;
    if (!font.empty())
        if (const auto problem = readFont(font, fontBytes)) return fail(*problem);
    // With --renumber the replaced map's table gives its columns only.
    std::optional<RegionTable> numbers, columnsOnly;
    // At most one of the two optionals is filled. With --renumber the table goes to `columnsOnly`,
    // `numbers` stays empty and the regions are numbered afresh. --numbers has been refused in
    // that case, so the table can only be that of the map being replaced.
    if (const auto problem = readNumbers(numbersFrom, output, force, rules, renumber ? columnsOnly : numbers))
        return fail(*problem);
    // A map replaced without its table loses its numbers: say so, never silently.
    std::error_code ignored;
    // Has to be worked out before commit: the region list found here shows that an earlier map is
    // being replaced, and afterwards the new map's own list would be there. A map whose table was
    // found, or one numbered afresh on request, does not count.
    const bool tableLost = !renumber && !numbers && force && numbersFrom.empty() &&
                           fs::is_regular_file(fs::path(output) / REGION_LIST_FILE, ignored);
    // The mask's world file goes with the map, so that its regions keep their
    // place in the world through the edits.
    std::string worldText;
    // An unreadable world file costs the map its position but does not stop the run. The text is
    // cleared because it may have been filled before the terms were refused, and empty text is
    // what keeps the file from being written later.
    if (const auto worldFile = worldFileBeside(maskPath)) {
        double terms[6];
        if (const auto problem = readWorldTerms(*worldFile, terms, &worldText)) {
            printError(*problem + "; not copied into the map");
            worldText.clear();
        }
    }
    // And its CRS, when a .prj beside it says it.
    std::string crsText;
    // Treated like the world file: a problem is printed, and the emptied text leaves the CRS out
    // of the map.
    if (const auto crsFile = crsFileBeside(maskPath))
        if (const auto problem = readCrsFile(*crsFile, crsText)) {
            printError(*problem + "; not copied into the map");
            crsText.clear();
        }
    RgbaImage mask, picture;
    if (const auto problem = readMaskAndPicture(maskPath, picturePath, jobs > 1, mask, picture)) return fail(*problem);
    SieveResult sieved;
    // Comes before splitMask, so that the regions, their boxes and the --min-pixels count are
    // taken from the mask as the sieve leaves it.
    if (const auto problem = sieveAsAsked(maskPath, mask, sieve, jobs, sieved)) return fail(*problem);
    const MaskSplit split = splitMask(mask.pixels.get(), mask.width, mask.height, rules);
    if (split.tooManyRegions) return fail(tooManyRegionsLine(maskPath, rules, true));
    // The smallest pixel count is named as a possible cause only above 1, since a colour that
    // occurs at all has at least one pixel.
    if (split.regions.empty())
        return fail(maskPath + ": no regions (every pixel is transparent or background" +
                    (rules.minPixels > 1
                         ? ", or of a colour of fewer than " + withThousands(rules.minPixels) + " pixels)"
                         : ")"));
    // Before anything is held by number: the numbers up to a typo's would
    // take that much memory for nothing.
    if (numbers && !keepGaps && numbers->unlisted() > numbers->rows.size() + split.regions.size())
        return fail(numbers->highestAt + ": region " + std::to_string(numbers->end() - 1) + " leaves " +
                    withThousands(numbers->unlisted()) + " numbers below it unused, more than the table's " +
                    counted(numbers->rows.size(), "row", "rows") + " and the mask's " +
                    counted(split.regions.size(), "region", "regions") +
                    " together; a typo? --keep-gaps keeps them as unplaced regions");
    // Gives every number up to the highest its entry. Say the table lists red 0 and green 3, and
    // the mask has red and blue: red keeps 0, 1 and 2 are unused, green stays as unplaced 3 and
    // blue becomes 4, five entries in all. The test above lets this pass, as 2 unlisted numbers
    // are not more than 2 rows plus 2 regions.
    const Numbering numbering = numberRegions(split.regions, numbers ? &*numbers : nullptr);
    ColumnsByColour carried;
    // Needs the finished numbering, because the old rows are looked up by colour among the new
    // numbers.
    if (columnsOnly) carried = carryColumns(*columnsOnly, numbering.byNumber);
    // Points into `numbers` or `carried`, which therefore have to live until the table has been
    // written. Null means there are no columns beyond split's own.
    const RegionTable* userColumns = numbers ? &*numbers : columnsOnly ? &carried.table : nullptr;
    // Unused and unplaced numbers count towards the limit too. With a limit of 100, a table whose
    // highest number is 98 and three new colours, the new ones become 99, 100 and 101, which makes
    // 102 entries. If the table has rows, the message names its highest number, since that is what
    // pushed the new colours up.
    if (numbering.byNumber.size() > rules.maxRegions) {
        if (numbers && !numbers->rows.empty())
            return fail(numbers->highestAt + ": region " + std::to_string(numbers->end() - 1) +
                        " leaves no room below --max-regions (" + withThousands(rules.maxRegions) +
                        ") for the mask's " + counted(numbering.added.size(), "new colour", "new colours"));
        return fail(maskPath + ": " + withThousands(numbering.byNumber.size()) +
                    " region numbers, more than --max-regions (" + withThousands(rules.maxRegions) + ")");
    }

    // From here on an interruption is noted, so that the staged directory
    // can be removed before the process ends.
    StagedDirectory staged(output, force, MAP_SHAPE);
    if (!staged.ok()) return fail(staged.error());
    // The viewer reads the list first: once it is there, so is the rest.
    staged.moveLast(REGION_LIST_FILE);
    const fs::path name(output);
    std::error_code error;
    // The images go into this folder, so it has to exist before writeRegionImages starts.
    fs::create_directory(staged.path() / REGION_IMAGE_DIR, error);
    if (error) return fail((name / REGION_IMAGE_DIR).string() + ": cannot be made: " + error.message());
    Progress progress;
    // The mask decides which pixels belong to a region, and `fill` gives the colours they are
    // written in: the picture's if there is one, otherwise the mask's own. The two are read at the
    // same coordinates, hence the demand that a picture has the mask's size.
    const std::uint8_t* fill = picture.pixels ? picture.pixels.get() : mask.pixels.get();
    const auto imagesFailed = writeRegionImages(staged.path(), output, mask, fill, numbering.byNumber, jobs, progress);
    progress.clear();
    if (interruption()) return interruptedExit("regiontool split");
    if (imagesFailed) return fail(*imagesFailed);

    // One entry for each number, in number order, with unplaced regions included so that those
    // after them keep their numbers.
    std::vector<RegionEntry> entries;
    entries.reserve(numbering.byNumber.size());
    for (const MaskRegion& r : numbering.byNumber)
        entries.push_back(inMask(r) ? RegionEntry{r.left, r.top} : RegionEntry{UNPLACED, UNPLACED});
    if (const auto failed = writeInside(staged.path() / REGION_LIST_FILE, (name / REGION_LIST_FILE).string(),
                                        *encodeRegionList(mask.width, mask.height, entries)))
        return fail(*failed);
    if (const auto failed = writeInside(staged.path() / REGION_TABLE_FILE, (name / REGION_TABLE_FILE).string(),
                                        regionTableText(numbering.byNumber, userColumns)))
        return fail(*failed);
    // Empty when the mask has no world file beside it or when that file was refused above.
    if (!worldText.empty())
        if (const auto failed =
                writeInside(staged.path() / MAP_WORLD_FILE, (name / MAP_WORLD_FILE).string(), worldText))
            return fail(*failed);
    if (!crsText.empty())
        if (const auto failed = writeInside(staged.path() / MAP_CRS_FILE, (name / MAP_CRS_FILE).string(), crsText))
            return fail(*failed);
    if (!font.empty())
        if (const auto failed =
                writeInside(staged.path() / LABEL_FONT_FILE, (name / LABEL_FONT_FILE).string(), fontBytes))
            return fail(*failed);
    // Asked once more after the last file, so that an interruption during the writing still leaves
    // the old map in place.
    if (interruption()) return interruptedExit("regiontool split");
    if (!staged.commit()) return fail(staged.error());

    if (font.empty())
        printError((name / LABEL_FONT_FILE).string() +
                   ": not made (no --font); labels show no characters until a TrueType font is put there");
    // Counts the regions painted in the mask, not the numbers: entries that are unused or unplaced
    // are not part of this figure.
    std::cout << output << ": " << counted(split.regions.size(), "region", "regions") << " from a " << mask.width
              << " x " << mask.height << " mask";
    // At most one of this and the next two notes is printed: `tableLost` requires that there is no
    // table and no --renumber, and `columnsOnly` is filled only with --renumber.
    if (numbers) std::cout << "; " << numberingSummary(numbering);
    if (tableLost) std::cout << "; numbers: new (the map had no " << REGION_TABLE_FILE << ")";
    if (columnsOnly && !columnsOnly->extraHeader.empty())
        std::cout << "; numbers: new, your columns kept by colour (" << counted(carried.moved, "row", "rows")
                  << " moved to a new number, " << counted(carried.dropped, "row", "rows")
                  << " of colours no longer in the mask dropped)";
    if (!sieveText.empty())
        std::cout << "; " << counted(sieved.patches, "patch", "patches") << " ("
                  << counted(sieved.pixels, "pixel", "pixels") << ") sieved";
    if (split.droppedColours > 0)
        std::cout << "; " << counted(split.droppedColours, "colour", "colours") << " ("
                  << counted(split.droppedPixels, "pixel", "pixels") << ") under "
                  << counted(rules.minPixels, "pixel", "pixels") << " dropped";
    std::cout << std::endl;
    // Printed as a line of its own after the summary. It needs the final numbering, since the
    // sieve's result knows the parts by colour.
    if (const auto note = severalPartsNote(sieved.severalParts, numbering))
        std::cout << output << ": " << *note << std::endl;
    return 0;
}
