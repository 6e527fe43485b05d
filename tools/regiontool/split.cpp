// regiontool split: a painted region mask (and a picture of the same size)
// into a map directory the viewer reads.

#include <SFML/Graphics/Font.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>

#include "commands.h"
#include "errors.h"
#include "file_identity.h"
#include "interruption.h"
#include "library_errors.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "mask_input.h"
#include "numbers.h"
#include "options.h"
#include "png_file.h"
#include "region_image_writer.h"
#include "region_table.h"
#include "staged_output.h"
#include "thousands.h"

namespace fs = std::filesystem;

namespace {

// A std::string rather than a literal, because the size limit is put into the text when the
// program starts. It has to outlive the CommandLine, which is given its characters by pointer.
const std::string HELP =
    "Makes the map directory DIR from a region mask: a PNG in which every region\n"
    "is painted in a flat colour of its own. Every distinct colour (exact RGBA) is\n"
    "one region; fully transparent pixels and opaque pixels of the background\n"
    "colour belong to none.\n"
    "\n"
    "Regions are numbered in the reading order of each colour's first pixel: rows\n"
    "from the top, each row from the left. An unchanged mask always gives the\n"
    "same numbers.\n"
    "\n"
    "DIR gets region/regionN.png (the region's bounding box, holding the picture's\n"
    "pixels, or the mask's colour without --picture, where the mask has the\n"
    "region's colour and transparency elsewhere), regionlist.dat (the mask's size\n"
    "and each box's position), regions.csv (region,colour,x,y,width,height,pixels)\n"
    "and, with --font, stdfont.ttf.\n"
    "\n"
    "  -o, --output DIR      the map directory to make; it must not exist or be empty\n"
    "  --picture FILE        a PNG of the mask's size whose pixels fill the regions\n"
    "  --font FILE           the labels' TrueType font, copied to DIR/stdfont.ttf\n"
    "  --background #RRGGBB  opaque pixels of this colour belong to no region\n"
    "  --min-pixels N        colours of fewer than N pixels are dropped (default 1);\n"
    "                        for the thousands of colours of anti-aliased edges\n"
    "  --max-regions N       fail when there are more regions (default 100,000)\n"
    "  --jobs N              encode the region images on N threads (default: all cores)\n"
    "  --force               replace a DIR that is an earlier map directory\n"
    "\n"
    "Everything is made in a temporary directory beside DIR and moved into place\n"
    "at the end: a failed or interrupted run writes nothing. Masks and pictures\n"
    "of more than " +
    decodedPixelsLimit() +
    "\n"
    "are refused. Exit status 0 on success, 1 on failure, 2 on wrong usage.\n";

// --force replaces a map directory, and nothing else.
const OutputShape MAP_SHAPE{
    "a map directory", nullptr, {REGION_IMAGE_DIR, REGION_LIST_FILE, REGION_TABLE_FILE, LABEL_FONT_FILE},
    REGION_LIST_FILE};

// The most bytes of a font: the largest TrueType fonts (all of CJK) are
// about 30 MB.
constexpr std::uintmax_t MAX_FONT_BYTES = std::uintmax_t{256} << 20;

// Reads the font into `bytes` and loads them as the viewer will, so that a
// file it cannot use is refused now rather than found by check later; the
// bytes loaded are the bytes copied.
std::optional<std::string> readFont(const std::string& path, std::string& bytes) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) return path + ": no such file";
    if (!fs::is_regular_file(status)) return path + ": not a regular file";
    // When the size cannot be found, file_size returns the largest possible value, so that case is
    // refused here as well.
    if (fs::file_size(path, error) > MAX_FONT_BYTES) return path + ": too large for a font";
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is checked again on what was really read, as the file may have grown since it was
    // measured.
    if (in.bad() || bytes.size() > MAX_FONT_BYTES) return path + ": cannot be read";
    // Has to exist before the font is loaded, so that the library's own messages about a bad font
    // are caught and the line below is what the user sees.
    LibraryErrors quiet;
    sf::Font font;
    if (!font.loadFromMemory(bytes.data(), bytes.size())) return path + ": not a font the labels can use";
    return std::nullopt;
}

}  // namespace

// Works in three stages: check the options and inputs, build the whole map in a staged directory,
// then commit it. A region's number is its index in split.regions, and the image names, the region
// list and the table all rely on that one order, so it must not change between them.
int splitCommand(const Arguments& args) {
    std::string maskPath, output, picturePath, font, background, minPixels, maxRegions, jobsText;
    bool force = false;
    CommandLine line("split", HELP.c_str());
    line.positional("MASK.png", maskPath);
    line.value({"-o", "--output"}, "DIR", output, Need::Required);
    line.value({"--picture"}, "PICTURE.png", picturePath);
    line.value({"--font"}, "FONT.ttf", font);
    line.value({"--background"}, "#RRGGBB", background);
    line.value({"--min-pixels"}, "N", minPixels);
    line.value({"--max-regions"}, "N", maxRegions);
    line.value({"--jobs"}, "N", jobsText);
    line.flag({"--force"}, force);
    // The strings bound above are filled only by this call. A status means the command is already
    // over, and it becomes the exit status.
    if (const auto status = line.parse(args)) return *status;
    SplitRules rules;
    if (const auto problem = parseMaskRules(background, minPixels, rules)) return line.usageError(*problem);
    // An empty text means the option was not given, which is allowed. Pointers are paired so that
    // the strings are not copied.
    for (const auto& [text, name] : {std::pair{&maxRegions, "--max-regions"}, std::pair{&jobsText, "--jobs"}})
        if (!text->empty() && !parseCount(*text))
            return line.usageError(std::string(name) + " '" + *text + "' is not a whole number from 1");
    // Without the option, the limit SplitRules starts with stays in force.
    if (!maxRegions.empty()) rules.maxRegions = *parseCount(maxRegions);
    // Dereferenced without a test, so it depends on the loop above having refused a bad --jobs.
    const unsigned jobs = *parseJobs(jobsText);  // checked above

    // Everything that can be known wrong is found before anything is written.
    // Replacing DIR deletes what it holds: never the files this run reads.
    if (const auto problem = outputMeetsInput(output, {maskPath, picturePath, font})) return fail(*problem);
    if (const auto problem = outputProblem(output, OutputKind::Directory, force, MAP_SHAPE)) return fail(*problem);
    std::string fontBytes;
    if (!font.empty())
        if (const auto problem = readFont(font, fontBytes)) return fail(*problem);
    RgbaImage mask, picture;
    // With a single job the two files are decoded one after the other. Without --picture,
    // `picture` keeps no pixels, which the choice of `fill` below relies on.
    if (const auto problem = readMaskAndPicture(maskPath, picturePath, jobs > 1, mask, picture)) return fail(*problem);
    const MaskSplit split = splitMask(mask.pixels.get(), mask.width, mask.height, rules);
    if (split.tooManyRegions) return fail(tooManyRegionsLine(maskPath, rules));
    // A mask can have colours and still end here: with --min-pixels 10, one whose colours cover 9
    // pixels each has no region left, and the line then names that cause too.
    if (split.regions.empty())
        return fail(maskPath + ": no regions (every pixel is transparent or background" +
                    (rules.minPixels > 1
                         ? ", or of a colour of fewer than " + withThousands(rules.minPixels) + " pixels)"
                         : ")"));

    // From here on an interruption is noted, so that the staged directory
    // can be removed before the process ends.
    StagedDirectory staged(output, force, MAP_SHAPE);
    // Files go under staged.path() until commit(), so the returns before it leave DIR as it was.
    if (!staged.ok()) return fail(staged.error());
    // The viewer reads the list first: once it is there, so is the rest.
    staged.moveLast(REGION_LIST_FILE);
    // Error lines are built from DIR as the user typed it, since the staged path would mean
    // nothing to them.
    const fs::path name(output);
    std::error_code error;
    // Made before the workers start, as they write their images straight into it.
    fs::create_directory(staged.path() / REGION_IMAGE_DIR, error);
    if (error) return fail((name / REGION_IMAGE_DIR).string() + ": cannot be made: " + error.message());
    Progress progress;
    // Without a picture the mask serves as its own, so each region's image is filled with its flat
    // colour. The pointer borrows from `picture` or `mask`, which must outlive the encoding.
    const std::uint8_t* fill = picture.pixels ? picture.pixels.get() : mask.pixels.get();
    const auto imagesFailed = writeRegionImages(staged.path(), output, mask, fill, split.regions, jobs, progress);
    // Cleared before anything else is printed, so that an error line does not run into the
    // progress text.
    progress.clear();
    // Comes before the test of `imagesFailed`, because an interrupted writer may return no error
    // although images are still to be made.
    if (interruption()) return interruptedExit("regiontool split");
    if (imagesFailed) return fail(*imagesFailed);

    std::vector<RegionEntry> entries;
    entries.reserve(split.regions.size());
    // An entry holds only the box's top left corner: a box starting at column 12, row 40 gives
    // {12, 40}. Entry n belongs to image n, so no region may be skipped or moved here.
    for (const MaskRegion& r : split.regions) entries.push_back({r.left, r.top});
    if (const auto failed = writeInside(staged.path() / REGION_LIST_FILE, (name / REGION_LIST_FILE).string(),
                                        *encodeRegionList(mask.width, mask.height, entries)))
        return fail(*failed);
    // Written from the same regions as the list, so row n describes the same region as image n and
    // entry n.
    if (const auto failed = writeInside(staged.path() / REGION_TABLE_FILE, (name / REGION_TABLE_FILE).string(),
                                        regionTableText(split.regions)))
        return fail(*failed);
    // Writes the bytes readFont has already loaded as a font, not the file again, which may have
    // changed meanwhile.
    if (!font.empty())
        if (const auto failed =
                writeInside(staged.path() / LABEL_FONT_FILE, (name / LABEL_FONT_FILE).string(), fontBytes))
            return fail(*failed);
    // The last look before DIR is touched: an interruption during the writes above still ends with
    // nothing replaced.
    if (interruption()) return interruptedExit("regiontool split");
    // Until this succeeds no result is printed, so the summary line on standard output means that
    // the map is in place.
    if (!staged.commit()) return fail(staged.error());

    // Only a notice on the error stream: the map is complete without a font and the exit status
    // stays 0.
    if (font.empty())
        printError((name / LABEL_FONT_FILE).string() +
                   ": not made (no --font); labels show no characters until a TrueType font is put there");
    std::cout << output << ": " << counted(split.regions.size(), "region", "regions") << " from a " << mask.width
              << " x " << mask.height << " mask";
    // Three colours of 7 pixels in all under --min-pixels 10 are reported as 3 colours (7 pixels)
    // under 10 pixels dropped. With the default of 1 nothing can be dropped, as a colour in the
    // mask has at least one pixel.
    if (split.droppedColours > 0)
        std::cout << "; " << counted(split.droppedColours, "colour", "colours") << " ("
                  << counted(split.droppedPixels, "pixel", "pixels") << ") under "
                  << counted(rules.minPixels, "pixel", "pixels") << " dropped";
    std::cout << std::endl;
    return 0;
}
