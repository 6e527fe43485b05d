// regiontool join: a map directory back into the region mask (and the
// picture) split would make it from, to edit the map and split it again.

#include <filesystem>
#include <iostream>

#include "cli/errors.h"
#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/thousands.h"
#include "commands.h"
#include "formats/colours.h"
#include "formats/png_file.h"
#include "formats/region_table.h"
#include "formats/world_file.h"
#include "mapdata/map_files.h"
#include "output/atomic_rename.h"
#include "output/file_identity.h"
#include "output/output_place.h"
#include "output/output_problem.h"
#include "output/staged_file.h"
#include "regions/map_regions.h"
#include "regions/mask_input.h"
#include "regions/region_colours.h"

namespace fs = std::filesystem;

namespace {

// A std::string rather than a literal because the pixel limit is spliced in by a call. CommandLine
// keeps only the pointer from c_str(), which stays valid as long as this string is neither changed
// nor destroyed.
const std::string HELP =
    "Makes the region mask MASK.png of the map directory DIR: an image of the\n"
    "map's size (from DIR's region list), transparent where no region is, and in\n"
    "each region's colour wherever the region's image is not fully transparent.\n"
    "Where regions overlap, the later one covers the earlier, as in the viewer.\n"
    "With --picture it also makes the picture: each region's own pixels at its\n"
    "position, transparent elsewhere. Split the two again to make the map anew.\n"
    "\n"
    "The colours come from DIR/regions.csv when it is there (split writes it),\n"
    "so that join gives back the mask split was given. Without it, region N gets\n"
    "the opaque colour whose value 0xRRGGBB is i x 0x9E3779 modulo 0x1000000,\n"
    "where i is N + 1 (N + 2 from the region on whose colour would be the\n"
    "--background colour): distinct colours, never the background.\n"
    "\n"
    "  -o, --output MASK.png   the mask to write\n"
    "  --picture PICTURE.png   also write the picture\n"
    "  --background #RRGGBB    a colour no region may have, e.g. to paint the sea in\n"
    "  --force                 replace MASK.png and PICTURE.png if regiontool made\n"
    "                          them\n"
    "\n"
    "Regions that cannot go in the mask are left out, with one line on stderr\n"
    "for each kind: unplaced regions, regions whose image is missing or cannot\n"
    "be read, and regions not wholly on the map. MASK.png and PICTURE.png are\n"
    "each replaced in one step, one after the other, never left half-written; a\n"
    "run that fails before then leaves both as they were. Maps are refused\n"
    "beyond " +
    decodedPixelsLimit() +
    ".\n"
    "Exit status 0 on success, 1 on failure, 2 on wrong usage.\n";

// The mask and the picture share this shape. It goes to both the early check and the StagedFile,
// so the two judge an existing file by the same test.
const OutputShape PNG_SHAPE{"a PNG image made by regiontool", isPngKind, {}, {}};
const OutputShape WORLD_SHAPE{"a world file", isWorldFileKind, {}, {}};

}  // namespace

int joinCommand(const Arguments& args) {
    std::string dir, output, picturePath, backgroundText;
    bool force = false;
    CommandLine line("join", HELP.c_str());
    line.positional("DIR", dir);
    line.value({"-o", "--output"}, "MASK.png", output, Need::Required);
    line.value({"--picture"}, "PICTURE.png", picturePath);
    line.value({"--background"}, "#RRGGBB", backgroundText);
    line.flag({"--force"}, force);
    if (const auto status = line.parse(args)) return *status;
    SplitRules rules;
    // The second argument is where neighbours passes its --min-pixels text; join has no such
    // option.
    if (const auto problem = parseMaskRules(backgroundText, "", rules)) return line.usageError(*problem);
    const std::optional<Rgba>& background = rules.background;
    const bool withPicture = !picturePath.empty();
    // Compares the places the two paths lead to, not the text as typed. With one place for both,
    // the picture, committed last, would replace the mask just written.
    if (withPicture && outputPlace(picturePath) == outputPlace(output))
        return line.usageError("-o and --picture name the same file");

    // Everything that can be known wrong is found before the images are read.
    RegionList list;
    if (const auto problem = readMapList(dir, list, "a mask can have")) return fail(*problem);
    const MapInputs inputs = mapInputs(dir, list);
    // Both outputs are held against the map's own files before either is checked as a target, so
    // --force does not come into play for a path that is also an input. picturePath is empty
    // without --picture and is skipped.
    for (const std::string* out : {&output, &picturePath})
        if (!out->empty())
            if (const auto problem = outputMeetsInput(*out, inputs.paths, inputs.images)) return fail(*problem);
    for (const std::string* out : {&output, &picturePath})
        if (!out->empty())
            if (const auto problem = outputProblem(*out, OutputKind::File, force, PNG_SHAPE)) return fail(*problem);
    // libpng writes no row longer than this, and would fail only once the
    // whole mask was made.
    if (list.resolutionX > PNG_LONGEST_SIDE || list.resolutionY > PNG_LONGEST_SIDE)
        return fail((fs::path(dir) / REGION_LIST_FILE).string() + ": the map is " + std::to_string(list.resolutionX) +
                    " x " + std::to_string(list.resolutionY) + ", wider or taller than the " +
                    withThousands(PNG_LONGEST_SIDE) + " pixels a PNG image can have");
    // The map's world file goes beside the mask, where GDAL and split look.
    const fs::path mapWorld = fs::path(dir) / MAP_WORLD_FILE;
    std::error_code error;
    std::string worldText;
    std::string worldOutput;
    // worldOutput stays empty when the map has no world file, and that emptiness is what later
    // decides whether one is staged.
    if (fs::exists(mapWorld, error)) {
        double terms[6];
        // The six terms are not used afterwards: reading them checks the file, and worldText is
        // what gets written, so the numbers are not reformatted on the way.
        if (const auto problem = readWorldTerms(mapWorld, terms, &worldText)) return fail(*problem);
        worldOutput = worldFileFor(output).string();
        // This path is derived from the mask's name and not typed by the user, so it needs the
        // same two checks as the outputs named on the command line.
        if (const auto problem = outputMeetsInput(worldOutput, inputs.paths, inputs.images)) return fail(*problem);
        if (const auto problem = outputProblem(worldOutput, OutputKind::File, force, WORLD_SHAPE))
            return fail(*problem);
    }
    std::vector<std::optional<Rgba>> colours;
    // Indexed by region number. The painting below dereferences colours[n] without a test, so each
    // region that reaches it must have been given a colour here.
    if (const auto problem = regionColours(dir, list, background, colours)) return fail(*problem);
    const std::string size = std::to_string(list.resolutionX) + " x " + std::to_string(list.resolutionY);
    const auto mask = mapPixels(list, 0);
    const auto picture = withPicture ? mapPixels(list, 0) : nullptr;
    // A null picture means either that none was asked for or that memory ran out, so withPicture
    // has to be part of the test.
    if (!mask || (withPicture && !picture)) return fail(dir + ": not enough memory for a " + size + " mask");

    LeftOut leftOut;
    std::size_t joined = 0;
    {
        // The block ends the life of `progress`, whose destructor erases its line, before the
        // left-out lines go to the same stderr.
        Progress progress;
        if (const auto failed = readRegionImages(
                dir, list, leftOut,
                [&](std::uint32_t n, const PlacedImage& image) {
                    // Paints straight into the shared buffers, so the order of calls decides what
                    // is seen: where regions 3 and 7 overlap, 7 has to be painted after 3 to cover
                    // it. Nothing here takes a lock, for the buffers or for `joined`, so the calls
                    // must come one at a time.
                    paintRegion(mask.get(), picture.get(), list.resolutionX, image, colourWord(*colours[n]));
                    ++joined;
                },
                progress))
            return fail(*failed);
    }
    for (const std::string& leftOutLine : leftOutLines(dir, list, leftOut)) printError(leftOutLine);

    // From here every output is first written in full to its staged path, and the commits come
    // together at the end. A failure to open, write or encode one of them therefore returns before
    // any target has been replaced.
    StagedFile maskFile(output, force, PNG_SHAPE);
    if (!maskFile.ok()) return fail(maskFile.error());
    std::optional<StagedFile> pictureFile;
    if (withPicture) {
        pictureFile.emplace(picturePath, force, PNG_SHAPE);
        if (!pictureFile->ok()) return fail(pictureFile->error());
    }
    std::optional<StagedFile> worldFile;
    if (!worldOutput.empty()) {
        worldFile.emplace(worldOutput, force, WORLD_SHAPE);
        if (!worldFile->ok()) return fail(worldFile->error());
        if (const auto failed = writeBytes(worldFile->path(), worldOutput, worldText)) return fail(*failed);
    }
    std::string reason;
    // Encodes into the staged path, but the error names the output the user asked for, as the
    // staged name would mean nothing to them.
    if (!encodePng(maskFile.path().string(), mask.get(), list.resolutionX, list.resolutionY, reason))
        return fail(output + ": " + reason);
    if (withPicture &&
        !encodePng(pictureFile->path().string(), picture.get(), list.resolutionX, list.resolutionY, reason))
        return fail(picturePath + ": " + reason);
    // Asked once all the slow work is done and before the first commit. It is not asked again
    // between the commits below, so that an interruption does not split them here.
    if (interruption()) return interruptedExit("regiontool join");
    // These are separate steps, not one: if a later commit fails, the earlier files are already in
    // place. With the world file first, a new mask never sits beside the world file of an older
    // one.
    if (worldFile && !worldFile->commit()) return fail(worldFile->error());
    if (!maskFile.commit()) return fail(maskFile.error());
    if (withPicture && !pictureFile->commit()) return fail(pictureFile->error());

    // `joined` counts the regions painted, not those listed: if 2 of 10 were left out, this says 8
    // regions.
    std::cout << output << ": " << counted(joined, "region", "regions") << " joined into a " << size << " mask";
    if (withPicture) std::cout << ", their pixels into " << picturePath;
    if (worldFile) std::cout << ", placed in the world by " << worldOutput;
    std::cout << std::endl;
    return 0;
}
