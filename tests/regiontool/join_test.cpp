// regiontool join as a user runs it: a map directory back into its mask and
// picture, which split makes into the same map again; bad input refused with
// nothing written (neighbours' too).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// Runs regiontool on small maps and masks drawn as rows of characters and compares what it writes.
// Some tests start from a mask, split it and join the result; others write a map directory by
// hand, to set up overlaps and damaged entries. paint and save turn rows into PNG files, and load
// and rowsOf turn them back for comparison. The relative names in commands and helpers meet in the
// current test's ScratchDir, which therefore has to be made before a file is written.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// The picture's pixels where the mask has a region, transparent elsewhere.
std::vector<std::string> insideRegions(const std::vector<std::string>& mask, const std::vector<std::string>& picture) {
    // Starts from a copy of the picture and blanks the pixels whose mask character is '.'. The
    // mask has to be at least as large as the picture, since it is indexed by the picture's rows
    // and columns.
    std::vector<std::string> rows = picture;
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (mask[y][x] == '.') rows[y][x] = '.';
    return rows;
}

// The mask has to come back whole, but the picture cannot: split keeps no pixels outside the
// regions. Mask row ".B.R" over picture row "1232" therefore comes back as ".2.2".
TEST(Join, GivesBackTheMaskAndPictureThatSplitWasGiven) {
    const struct {
        const char* what;
        std::vector<std::string> mask, picture;
    } cases[] = {
        {"boxes that interleave", {".B.R", "RRBB", "..G."}, {"1232", "3121", "2313"}},
        {"a colour that is not opaque; a region in two pieces", {"hh.R", "....", "R.hW"}, {"3321", "1111", "2133"}},
        {"one region over the whole map", {"GGG", "GGG"}, {"123", "321"}},
        {"a single row", {"RGBW.R"}, {"123123"}},
    };
    // A new directory for each case lets the same output names be used again without --force.
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint(c.mask), "mask.png");
        save(paint(c.picture), "picture.png");
        ASSERT_EQ(regiontool("split mask.png --picture picture.png -o map").status, 0) << c.what;
        const ToolRun join = regiontool("join map -o joined.png --picture joined-picture.png");
        ASSERT_EQ(join.status, 0) << c.what << "\n" << join.err;
        // Regions that join leaves out are named on stderr with the status still 0, so an empty
        // stderr is what shows that none was.
        EXPECT_EQ(join.err, "") << c.what;
        EXPECT_EQ(rowsOf(load("joined.png")), c.mask) << c.what;
        EXPECT_EQ(rowsOf(load("joined-picture.png")), insideRegions(c.mask, c.picture)) << c.what;
    }
}

// A region of a map written by hand: its image's rows at x, y.
struct HandRegion {
    // Where the top left corner of the image lies on the map, in pixels.
    std::uint32_t x, y;
    // One string per pixel row; '.' is a transparent pixel, which leaves the map beneath it as it
    // was.
    std::vector<std::string> image;
};

// Writes a map directory in which a region's number is its index in the vector, used both for its
// image's file name and for its place in the list. No regions.csv is written, so join has to pick
// the colours by its own rule.
void writeHandMap(const fs::path& dir, std::uint32_t width, std::uint32_t height,
                  const std::vector<HandRegion>& regions) {
    std::vector<RegionEntry> entries;
    for (std::size_t n = 0; n < regions.size(); ++n) {
        fs::create_directories(dir / "region");
        save(paint(regions[n].image), (dir / "region" / ("region" + std::to_string(n) + ".png")).string());
        entries.push_back({regions[n].x, regions[n].y});
    }
    writeFile(dir / "regionlist.dat",
              regionListBytes(static_cast<std::uint32_t>(regions.size()), width, height, entries));
}

// The way round opposite to the test above: map to mask to map. It holds for maps without
// overlaps, because a covered pixel is lost from the mask and split could not give it back.
TEST(Join, ThenSplitGivesBackAMapWhoseRegionsDoNotOverlap) {
    // Each image is its region's bounding box, and the regions are numbered
    // in reading order of their first pixels, as split makes maps.
    const struct {
        const char* what;
        std::uint32_t width, height;
        std::vector<HandRegion> regions;
    } cases[] = {
        {"holes and a pixel that is not opaque", 6, 3, {{0, 0, {"12", "q."}}, {2, 0, {"3.3", "333"}}, {1, 2, {"2"}}}},
        {"a region in four pieces around another", 4, 3, {{0, 0, {"1..1", "....", "1..1"}}, {1, 1, {"23"}}}},
        {"one region, the map's size", 2, 2, {{0, 0, {"WB", "G1"}}}},
    };
    // The hand-written map has no colour table, so what is compared is the region list, byte for
    // byte, and each image. The colours that join made up play no part.
    for (const auto& c : cases) {
        ScratchDir dir;
        writeHandMap("map", c.width, c.height, c.regions);
        const ToolRun join = regiontool("join map -o mask.png --picture picture.png");
        ASSERT_EQ(join.status, 0) << c.what << "\n" << join.err;
        ASSERT_EQ(regiontool("split mask.png --picture picture.png -o again").status, 0) << c.what;
        EXPECT_EQ(readFile("again/regionlist.dat"), readFile("map/regionlist.dat")) << c.what;
        for (std::size_t n = 0; n < c.regions.size(); ++n) {
            const std::string image = "region/region" + std::to_string(n) + ".png";
            EXPECT_EQ(rowsOf(load("again/" + image)), c.regions[n].image) << c.what << ": " << image;
        }
    }

    // With the table split wrote beside it, the colours come back too.
    ScratchDir dir;
    // Split numbers these R, B, h and W as 0 to 3. The tables can agree only if join took the
    // colours from map/regions.csv, the translucent h included.
    save(paint({"R..", "RB.", "hhW"}), "mask.png");
    ASSERT_EQ(regiontool("split mask.png -o map").status, 0);
    ASSERT_EQ(regiontool("join map -o joined.png").status, 0);
    ASSERT_EQ(regiontool("split joined.png -o again").status, 0);
    EXPECT_EQ(readFile("again/regions.csv"), readFile("map/regions.csv"));
}

// Region 1 lies at column 2, row 1 and so covers part of region 0, which fills columns 0 to 2. Row
// 1 becomes "1122"; in row 2 the second pixel of region 1 is transparent and region 0 does not
// reach it, giving "112.".
TEST(Join, PaintsALaterRegionOverAnEarlierOneInColoursOfItsOwnRule) {
    ScratchDir dir;
    writeHandMap("map", 4, 3, {{0, 0, {"111", "111", "111"}}, {2, 1, {"22", "2."}}});
    const ToolRun join = regiontool("join map -o mask.png --picture picture.png");
    ASSERT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(join.out, "mask.png: 2 regions joined into a 4 x 3 mask, their pixels into picture.png\n");
    EXPECT_EQ(rowsOf(load("picture.png")), (std::vector<std::string>{"111.", "1122", "112."}));

    // Without regions.csv, region n has colour number n + 1, one past the
    // background's from there on: number i is i x 0x9E3779 modulo 2^24.
    const sf::Color first(0x9E, 0x37, 0x79), second(0x3C, 0x6E, 0xF2), third(0xDA, 0xA6, 0x6B);
    // Twice 0x9E3779 is 0x13C6EF2, which modulo 2^24 leaves 0x3C6EF2. When the background is
    // colour number 1, region 0 takes number 2 and region 1 moves on to number 3, so the two stay
    // distinct.
    const struct {
        std::string options;
        sf::Color region0, region1;
    } rules[] = {{"", first, second}, {" --background '#9E3779'", second, third}};
    for (const auto& rule : rules) {
        // From the second rule on, mask.png is there from the run before, so --force is needed.
        ASSERT_EQ(regiontool("join map -o mask.png --force" + rule.options).status, 0) << rule.options;
        const sf::Image mask = load("mask.png");
        const sf::Color none = sf::Color::Transparent, a = rule.region0, b = rule.region1;
        // The same shape as the picture above, now in region colours: b wins where the regions
        // overlap, and pixels that no region paints are transparent.
        const std::vector<std::vector<sf::Color>> want = {{a, a, a, none}, {a, a, b, b}, {a, a, b, none}};
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 4; ++x)
                EXPECT_EQ(mask.getPixel(x, y).toInteger(), want[y][x].toInteger())
                    << rule.options << " at " << x << "," << y;
    }
}

TEST(Join, LeavesOutWhatCannotGoInTheMaskAndSaysSoOncePerKind) {
    ScratchDir dir;
    // Region 0 goes in; 1 and 6 to 14 are unplaced; 2 has no image and 3 a
    // broken one; 4 reaches past the map and 5's image is larger than it.
    std::vector<RegionEntry> entries = {{0, 0}, {UNPLACED, UNPLACED}, {1, 1}, {2, 2}, {3, 3}, {0, 0}};
    // Adds regions 6 to 14 with x alone set to UNPLACED, which is enough to make a region
    // unplaced. With region 1 that makes 10, of which the message lists the first eight and then
    // "...".
    entries.resize(15, RegionEntry{UNPLACED, 0});
    // The unplaced regions have no image files either, yet the expected messages count them once,
    // as unplaced, and not again among the missing images.
    dir.write("map/regionlist.dat", regionListBytes(15, 4, 4, entries));
    fs::create_directories("map/region");
    save(paint({"R"}), "map/region/region0.png");
    dir.write("map/region/region3.png", "not an image");
    save(paint({"BB", "BB"}), "map/region/region4.png");
    save(paint({"GGGGG", "GGGGG", "GGGGG", "GGGGG", "GGGGG"}), "map/region/region5.png");

    const ToolRun join = regiontool("join map -o mask.png");
    // Leaving regions out is reported but is not a failure: the mask is still written and the
    // status is 0.
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.err,
              "map: 10 unplaced regions left out: 1, 6, 7, 8, 9, 10, 11, 12, ...\n"
              "map: 2 regions left out, the image missing or unreadable: 2, 3 (first map/region/region2.png: no "
              "such file)\n"
              "map: 2 regions left out, not wholly on the 4 x 4 map: 4, 5\n");
    EXPECT_EQ(join.out, "mask.png: 1 region joined into a 4 x 4 mask\n");
    const sf::Image mask = load("mask.png");
    EXPECT_EQ(mask.getPixel(0, 0), sf::Color(0x9E, 0x37, 0x79));
    // Regions 4 and 5 would both cover this corner if they were clipped to the map, so a
    // transparent pixel shows that they were left out whole.
    EXPECT_EQ(mask.getPixel(3, 3), sf::Color::Transparent);
}

// Status 1 stands for input or output that cannot be used, status 2 for options that are wrong in
// themselves. The cases share one directory, which works because none of them may change it.
TEST(JoinAndNeighbours, BadInputIsRefusedInOneLineAndNothingIsWritten) {
    const struct {
        const char* args;
        int status;
        std::string err;  // the first line of stderr, exactly
    } cases[] = {
        {"join nowhere -o out.png", 1, "nowhere: no such directory"},
        {"join mask.png -o out.png", 1, "mask.png: not a directory"},
        {"join empty -o out.png", 1, "empty/regionlist.dat: no such file"},
        {"join cut -o out.png", 1, "cut/regionlist.dat: header is cut short: the file has 5 of its 12 bytes"},
        {"join huge -o out.png", 1,
         "huge/regionlist.dat: the map is 16384 x 16385, more than the 268,435,456 pixels (16384 x 16384, or as many "
         "in "
         "another shape) a mask can have"},
        {"join flat -o out.png", 1, "flat/regionlist.dat: the map is 0 x 5, without a pixel"},
        {"join map -o old.png", 1, "old.png: exists (--force replaces it)"},
        {"join map -o out.png --picture old.png", 1, "old.png: exists (--force replaces it)"},
        {"join map -o empty --force", 1, "empty: is a directory"},
        {"join map -o nowhere/out.png", 1, "nowhere/out.png: cannot be made in nowhere: no such directory"},
        {"join map -o out.png --background '#FF0000'", 1,
         "map/regions.csv:2: region 0's colour #ff0000 is the --background colour"},
        {"join badcolour -o out.png", 1, "badcolour/regions.csv:3: colour 'red' is not #rrggbb or #rrggbbaa"},
        {"join twice -o out.png", 1, "twice/regions.csv:3: region 1 has the colour #FF0000 of region 0"},
        {"join norow -o out.png", 1, "norow/regions.csv: no row for region 1, so it has no colour"},
        {"join beyond -o out.png", 1, "beyond/regions.csv:4: region 2 is not in the region list (2 regions)"},
        {"join notatable -o out.png", 1,
         "notatable/regions.csv:1: not a region table: the header has no 'region' column"},
        {"join map -o out.png --picture ./out.png", 2, "regiontool: -o and --picture name the same file"},
        {"join map -o map/region/region1.png --force", 1,
         "map/region/region1.png: is the same file as the input map/region/region1.png"},
        {"join map -o out.png --picture map/regions.csv --force", 1,
         "map/regions.csv: is the same file as the input map/regions.csv"},
        {"join map -o linked.png --force", 1, "linked.png: is the same file as the input map/region/region0.png"},
        {"neighbours nowhere.png", 1, "nowhere.png: no such file"},
        {"neighbours text.png", 1, "text.png: not a PNG image"},
        {"neighbours huge.png", 1,
         "huge.png: is 16384 x 16385, more than the 268,435,456 pixels (16384 x 16384, or as many in another "
         "shape) regiontool decodes"},
        {"neighbours huge", 1,
         "huge/regionlist.dat: the map is 16384 x 16385, more than the 268,435,456 pixels (16384 x 16384, or as many "
         "in "
         "another shape) a mask can have"},
        {"neighbours mask.png -o nowhere/n.csv", 1, "nowhere/n.csv: cannot be made in nowhere: no such directory"},
        {"neighbours mask.png -o empty", 1, "empty: is a directory"},
        {"neighbours mask.png -o mask.png", 1, "mask.png: is the same file as the input mask.png"},
        {"neighbours mask.png --output=./mask.png", 1, "./mask.png: is the same file as the input mask.png"},
        {"neighbours map -o map/regionlist.dat", 1,
         "map/regionlist.dat: is the same file as the input map/regionlist.dat"},
        {"neighbours map -o linked.png", 1, "linked.png: is the same file as the input map/region/region0.png"},
        {"neighbours map --min-pixels 2", 2,
         "regiontool: --background, --min-pixels and --sieve are for a mask; map is a map directory"},
        {"neighbours mask.png --min-pixels 0", 2, "regiontool: --min-pixels '0' is not a whole number from 1"},
    };
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    // Makes the good map that many cases start from: region 0 is red, region 1 is the other pixel,
    // and the images and regions.csv are in place.
    ASSERT_EQ(regiontool("split mask.png -o map").status, 0);
    fs::create_directory("empty");
    // A second name for region 0's image. Comparing paths would not reveal that writing linked.png
    // overwrites an input; the files themselves have to be compared.
    fs::create_hard_link("map/region/region0.png", "linked.png");
    dir.write("cut/regionlist.dat", "12345");
    // 16384 x 16385 is 268,451,840 pixels, a single row over the limit, so this tests the boundary
    // itself.
    dir.write("huge/regionlist.dat", regionListBytes(0, 16384, 16385, {}));
    dir.write("flat/regionlist.dat", regionListBytes(0, 0, 5, {}));
    dir.write("old.png", "an earlier picture");
    dir.write("text.png", "not an image at all");
    dir.write("huge.png", pngHeader(16384, 16385));
    const std::string twoRegions = regionListBytes(2, 2, 1, {{0, 0}, {1, 0}});
    // Each copy gets its own faulty regions.csv below, while its region list and images stay good,
    // so the table is the one thing left to refuse.
    for (const char* table : {"badcolour", "twice", "norow", "beyond", "notatable"}) {
        fs::copy("map", table, fs::copy_options::recursive);
        dir.write(std::string(table) + "/regionlist.dat", twoRegions);
    }
    dir.write("badcolour/regions.csv", "region,colour\n0,#ff0000\n1,red\n");
    dir.write("twice/regions.csv", "region,colour\n0,#ff0000\n1,#FF0000\n");
    dir.write("norow/regions.csv", "region,colour\n0,#ff0000\n");
    dir.write("beyond/regions.csv", "region,colour\n0,#ff0000\n1,#0000ff\n2,#00ff00\n");
    dir.write("notatable/regions.csv", "0,#ff0000\n1,#0000ff\n");

    for (const auto& c : cases) {
        const auto before = snapshot(dir.path());
        const ToolRun run = regiontool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        // If stderr has no newline, find gives npos and substr returns the whole text, so the
        // comparison still works.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err) << c.args;
        // Usage errors, status 2, are compared by their first line alone; the others must be
        // exactly one line.
        if (c.status == 1) {
            EXPECT_EQ(run.err, c.err + "\n") << c.args << ": one line";
        }
        EXPECT_EQ(run.out, "") << c.args;
        // Taken over the whole scratch directory, so a leftover temporary file or a changed input
        // fails as well as a stray output.
        EXPECT_EQ(snapshot(dir.path()), before) << c.args << ": the file system changed";
    }
}

}  // namespace
