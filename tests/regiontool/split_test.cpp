// regiontool split as a user runs it: tiny painted masks in, map directories
// out; bad input refused with nothing written.
#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// The tests run regiontool split through a shell on masks painted from rows of characters, then
// compare its exit status, output text and files with expected values. Creating a ScratchDir comes
// first in each test, because the relative names in the commands and checks resolve inside it.
// Good input is checked down to the pixels of each region image, by way of the expected csv.
// Refused input is checked by taking a snapshot of the directory before and after the run, which
// must be equal.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// One good run of split and all it should produce. The text fields are compared whole, so a
// changed word or number in the tool's summary fails the case.
struct SplitCase {
    const char* what;
    std::vector<std::string> mask;
    std::vector<std::string> picture;  // empty: none
    // Holds only the options special to the case; the test loop appends --font and, when there is
    // a picture, --picture.
    std::string options;
    std::string summary;
    // Used twice: compared with the regions.csv that split writes, and parsed by
    // expectRegionImages for each region's colour and box.
    std::string csv;
};

// Every region image holds the picture's pixel (or the mask's colour) where
// the mask has the region's colour, and transparent black elsewhere.
void expectRegionImages(const SplitCase& c, const sf::Image& mask, const sf::Image& picture) {
    // The expected csv is parsed, not the one split wrote, so a wrong box in the tool's output
    // cannot mislead the pixel check.
    std::istringstream csv(c.csv);
    std::string line;
    // Drops the header, so that n is 0 on the first region's row and matches the number in
    // region0.png.
    std::getline(csv, line);
    for (int n = 0; std::getline(csv, line); ++n) {
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> f;
        while (std::getline(fields, field, ',')) f.push_back(field);
        // Fields 2 to 5 are the box in mask pixels: "1,#ff0000,0,0,4,2,3" gives left 0, top 0,
        // width 4, height 2.
        const unsigned left = std::stoul(f[2]), top = std::stoul(f[3]), width = std::stoul(f[4]),
                       height = std::stoul(f[5]);
        sf::Image image;
        const std::string file = "out/region/region" + std::to_string(n) + ".png";
        // A failed ASSERT leaves only this function, so the case's later regions go unchecked
        // while the caller's loop carries on.
        ASSERT_TRUE(image.loadFromFile(file)) << c.what << ": " << file;
        ASSERT_EQ(image.getSize(), sf::Vector2u(width, height)) << c.what << ": " << file;
        // The colour as the csv gives it: #rrggbb or #rrggbbaa.
        const unsigned long hex = std::stoul(f[1].substr(1), nullptr, 16);
        // Seven characters mean no alpha, so opaque is added: #ff0000 becomes 0xff0000ff. Nine
        // characters already hold red, green, blue and alpha: #ff000080 is used as 0xff000080.
        const sf::Color colour = f[1].size() == 7 ? sf::Color(static_cast<sf::Uint32>(hex << 8 | 0xFF))
                                                  : sf::Color(static_cast<sf::Uint32>(hex));
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                // Boxes may overlap, so being in the box is not enough. In the first case the red
                // region's box is the whole top 4 x 2, yet the blue pixel at 1,0 must be
                // transparent in region1.png. The comparison includes alpha, which keeps #ff0000
                // and #ff000080 apart.
                const bool inside = mask.getPixel(left + x, top + y) == colour;
                const sf::Color want = inside ? picture.getPixel(left + x, top + y) : sf::Color(0, 0, 0, 0);
                // Compared as whole numbers with alpha, so a transparent pixel that still carries
                // some colour fails.
                EXPECT_EQ(image.getPixel(x, y).toInteger(), want.toInteger())
                    << c.what << ": region " << n << " at " << x << "," << y;
            }
    }
}

TEST(Split, TinyMasks) {
    // In the first mask blue is met at 1,0 before red at 3,0, so blue is region 0. In the last one
    // G, B, 1 and 2 have one pixel each, which makes the 4 colours and 4 pixels dropped.
    const SplitCase cases[] = {
        {"numbered by each colour's first pixel in reading order; boxes span rows",
         {".B.R", "RRBB", "..G."},
         {},
         "",
         "out: 3 regions from a 4 x 3 mask\n",
         "region,colour,x,y,width,height,pixels\n"
         "0,#0000ff,1,0,3,2,3\n"
         "1,#ff0000,0,0,4,2,3\n"
         "2,#00ff00,2,2,1,1,1\n"},
        {"picture pixels fill the region, transparent elsewhere in its box",
         {"RRB", "R.B", "BBB"},
         {"123", "231", "312"},
         "",
         "out: 2 regions from a 3 x 3 mask\n",
         "region,colour,x,y,width,height,pixels\n"
         "0,#ff0000,0,0,2,2,3\n"
         "1,#0000ff,0,0,3,3,5\n"},
        {"the background colour belongs to no region; a colour with alpha is its own",
         {"WWRW", "WhhW", "WWWW"},
         {},
         "--background '#FFFFFF'",
         "out: 2 regions from a 4 x 3 mask\n",
         "region,colour,x,y,width,height,pixels\n"
         "0,#ff0000,2,0,1,1,1\n"
         "1,#ff000080,1,1,2,1,2\n"},
        {"colours under --min-pixels are dropped and counted",
         {"RRG.", "RR.B", "1..2"},
         {"3333", "3333", "3333"},
         "--min-pixels 2",
         "out: 1 region from a 4 x 3 mask; 4 colours (4 pixels) under 2 pixels dropped\n",
         "region,colour,x,y,width,height,pixels\n"
         "0,#ff0000,0,0,2,2,4\n"},
    };
    for (const SplitCase& c : cases) {
        // A new directory for each case: split refuses a directory "out" that already holds files
        // unless --force is given.
        ScratchDir dir;
        const sf::Image mask = paint(c.mask);
        save(mask, "mask.png");
        // Without a picture the mask serves as one, so the regions are expected in the mask's own
        // colours.
        const sf::Image picture = c.picture.empty() ? mask : paint(c.picture);
        // The font also keeps stderr empty, as checked below; without --font split prints a note
        // there.
        std::string options = c.options + " --font " TEST_FONT_PATH;
        if (!c.picture.empty()) {
            save(picture, "picture.png");
            options += " --picture picture.png";
        }
        const ToolRun split = regiontool("split mask.png -o out " + options);
        ASSERT_EQ(split.status, 0) << c.what << "\n" << split.err;
        EXPECT_EQ(split.err, "") << c.what;
        EXPECT_EQ(split.out, c.summary) << c.what;
        EXPECT_EQ(readFile("out/regions.csv"), c.csv) << c.what;
        EXPECT_EQ(readFile("out/stdfont.ttf"), readFile(TEST_FONT_PATH)) << c.what;
        expectRegionImages(c, mask, picture);
    }
}

// Blue comes first in reading order, with its box at 2,1; red follows at 1,2. The run has no
// --font, which is a note on stderr and not a failure.
TEST(Split, RegionListHoldsTheMaskSizeAndEachBoxPosition) {
    ScratchDir dir;
    save(paint({"....", "..BB", ".R.B"}), "mask.png");
    const ToolRun split = regiontool("split mask.png -o out");
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(split.err,
              "out/stdfont.ttf: not made (no --font); labels show no characters until a TrueType font "
              "is put there\n");
    EXPECT_EQ(readFile("out/regionlist.dat"), regionListBytes(2, 4, 3, {{2, 1}, {1, 2}}));
}

TEST(Split, ForceReplacesAFullDirectoryWholeAndLeavesNothingBeside) {
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    dir.write("out/regionlist.dat", "an earlier map");
    dir.write("out/region/region7.png", "stale");
    ASSERT_EQ(regiontool("split mask.png -o out --force").status, 0);
    EXPECT_NE(readFile("out/regionlist.dat"), "an earlier map");
    // No region has the number 7 in the new map, so this file would survive if the new files were
    // merely written over the old directory.
    EXPECT_FALSE(fs::exists("out/region/region7.png"));
    EXPECT_TRUE(fs::exists("out/region/region1.png"));
    // An empty directory is taken without --force, however it is named: with
    // a slash, as ".", or through a link, which stays a link.
    fs::create_directory("empty");
    EXPECT_EQ(regiontool("split mask.png -o empty/").status, 0);
    EXPECT_TRUE(fs::exists("empty/regions.csv"));
    fs::create_directory("target");
    fs::create_directory_symlink("target", "link");
    const ToolRun linked = regiontool("split mask.png -o link");
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_TRUE(fs::exists("target/regions.csv"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // A directory is iterated in no particular order, so the names are sorted. The exact list then
    // shows that no temporary or set-aside directory remains, hidden names included.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "link", "mask.png", "out", "target"}));
}

TEST(Split, IntoTheWorkingDirectoryTheShellSeesTheNewMapOrTheOldOneUntouched) {
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    // Absolute, because the commands below change directory before they name the mask.
    const std::string mask = (dir.path() / "mask.png").string();
    fs::create_directory("here");
    // One shell, as a user types it: ls lists the directory the shell stands
    // in, which must be the one that got the map. In a subshell, so that the
    // run's own output files stay outside.
    const ToolRun here =
        runTool("(cd here && " REGIONTOOL_PATH " split " + mask + " --font " TEST_FONT_PATH " -o . && ls)", "");
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(here.err, "");
    EXPECT_EQ(here.out, ".: 2 regions from a 2 x 1 mask\nregion\nregionlist.dat\nregions.csv\nstdfont.ttf\n");
    fs::remove_all("here");

    // --force cannot put a new directory in the place of the shell's own, or
    // of one the shell is inside: refused before anything is made.
    dir.write("full/regionlist.dat", "an earlier map");
    fs::create_directory("full/region");
    // The shell goes to `where` and passes `output` to -o. Both cases mean the directory "full":
    // once as the shell's own, once as the parent of it.
    const struct {
        const char* where;
        const char* output;
        std::string err, out;  // out: the status, then what ls shows
    } cases[] = {
        {"full", ".", ".: cannot be replaced in one step while it is the working directory; run from its parent\n",
         "status 1\nregion\nregionlist.dat\n"},
        {"full/region", "..",
         "..: cannot be replaced in one step while the working directory is inside it; run from outside it\n",
         "status 1\n"},
    };
    for (const auto& c : cases) {
        const auto before = snapshot(dir.path());
        // The last command is ls, so the subshell's status would be that of ls; split's status is
        // echoed into the output instead. In full/region ls prints nothing, hence the lone "status
        // 1" there.
        const ToolRun refused = runTool(std::string("(cd ") + c.where + " && " REGIONTOOL_PATH " split " + mask +
                                            " -o " + c.output + " --force; echo status $?; ls)",
                                        "");
        EXPECT_EQ(refused.err, c.err) << c.where;
        EXPECT_EQ(refused.out, c.out) << c.where;
        EXPECT_EQ(snapshot(dir.path()), before) << c.where << ": the file system changed";
    }
}

TEST(Split, BadInputIsRefusedInOneLineAndNothingIsWritten) {
    struct ErrorCase {
        const char* args;
        int status;
        std::string err;  // the first line of stderr, exactly, or its start for usage errors
    };
    const ErrorCase cases[] = {
        {"split missing.png -o out", 1, "missing.png: no such file"},
        {"split text.png -o out", 1, "text.png: not a PNG image"},
        {"split cut.png -o out", 1, "cut.png: not a readable PNG image ("},
        {"split mask.png --picture missing.png -o out", 1, "missing.png: no such file"},
        {"split mask.png --picture small.png -o out", 1, "small.png: is 1 x 1 but the mask mask.png is 3 x 2"},
        {"split mask.png -o out --max-regions 1", 1,
         "mask.png: more than 1 region (distinct colours); is it a photo or anti-aliased? --min-pixels N drops "
         "colours of fewer than N pixels; --max-regions N allows more regions"},
        {"split mask.png -o out --max-regions 2 --min-pixels 4", 1,
         "mask.png: no regions (every pixel is transparent or background, or of a colour of fewer than 4 pixels)"},
        {"split clear.png -o out", 1, "clear.png: no regions (every pixel is transparent or background)"},
        {"split huge.png -o out", 1,
         "huge.png: is 16384 x 16385, more than the 268,435,456 pixels (16384 x 16384, or as many in another "
         "shape) regiontool decodes"},
        {"split mask.png --picture huge.png -o out", 1,
         "huge.png: is 16384 x 16385, more than the 268,435,456 pixels (16384 x 16384, or as many in another "
         "shape) regiontool decodes"},
        // Few pixels, but a row of a gigabyte before any data arrives.
        {"split wide.png -o out", 1,
         "wide.png: is 268435456 x 1, longer than the 1,000,000 pixels a side regiontool decodes"},
        {"split mask.png -o full", 1, "full: exists and is not empty (--force replaces it)"},
        {"split mask.png -o text.png --force", 1, "text.png: exists and is not a directory"},
        // Replacing a directory deletes what it holds: never what the run reads.
        {"split full/mask.png -o full --force", 1,
         "full: holds the input full/mask.png, which replacing it would delete"},
        {"split mask.png --picture full/mask.png -o full --force", 1,
         "full: holds the input full/mask.png, which replacing it would delete"},
        {"split mask.png -o out --font missing.ttf", 1, "missing.ttf: no such file"},
        {"split mask.png -o out --font text.png", 1, "text.png: not a font the labels can use"},
        {"split mask.png -o missing/parent/out", 1,
         "missing/parent/out: cannot be made in missing/parent: no such directory"},
        {"split mask.png", 2, "regiontool: -o DIR is needed"},
        {"split mask.png -o out --background red", 2, "regiontool: --background 'red' is not #RRGGBB"},
        {"split mask.png -o out --min-pixels 0", 2, "regiontool: --min-pixels '0' is not a whole number from 1"},
    };
    // All cases share one directory, since a refused run must leave it as it was.
    ScratchDir dir;
    // Four colours on 3 x 2 pixels: red has three, the others one each. So --min-pixels 4 drops
    // even red, and the expected answer is "no regions" although four colours exceed --max-regions
    // 2.
    save(paint({"RBG", "RR1"}), "mask.png");
    save(paint({"R"}), "small.png");
    save(paint({"..", ".."}), "clear.png");
    dir.write("text.png", "not an image at all");
    // One row over the limit: 16384 x 16385 is 16,384 pixels more than 268,435,456.
    dir.write("huge.png", pngHeader(16384, 16385));
    // Exactly as many pixels as the limit allows, so only the limit on the side's length can
    // refuse it.
    dir.write("wide.png", pngHeader(268435456, 1));
    const std::string whole = readFile("mask.png");
    // A PNG ends with a 12-byte IEND chunk; cutting 20 bytes removes it and damages the chunk
    // before it, while the start still reads as a PNG.
    dir.write("cut.png", whole.substr(0, whole.size() - 20));
    dir.write("full/keep.txt", "earlier work");
    // The same size as mask.png, so that when it is given as the picture the refusal is about
    // deleting an input and not about a size mismatch.
    save(paint({"RBG", "RR1"}), "full/mask.png");
    for (const ErrorCase& c : cases) {
        const auto before = snapshot(dir.path());
        const ToolRun split = regiontool(c.args);
        EXPECT_EQ(split.status, c.status) << c.args;
        const std::string first = split.err.substr(0, split.err.find('\n'));
        // An expected text ending in "(" is a beginning too: the detail that follows in the
        // message is not pinned down here.
        if (c.status == 2 || c.err.back() == '(') {
            EXPECT_EQ(first.substr(0, c.err.size()), c.err) << c.args;
        } else {
            EXPECT_EQ(first, c.err) << c.args;
        }
        if (c.status == 1) {
            // `first` stops before the newline, so this holds only if stderr is one line, properly
            // ended. Usage errors, status 2, are not held to that.
            EXPECT_EQ(split.err, first + "\n") << c.args << ": one line";
        }
        EXPECT_EQ(split.out, "") << c.args;
        EXPECT_EQ(snapshot(dir.path()), before) << c.args << ": the file system changed";
    }
}

}  // namespace
