// split --sieve as a user sees it: the summary, the note on regions in
// several parts, and the options refused. That the sieve is GDAL's is
// tests/gis/sieve_against_gdal.py's.
#include <gtest/gtest.h>

#include <string>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

TEST(SplitSieve, MergesSpecksAndNotesRegionsInSeveralParts) {
    ScratchDir dir;
    // The blue speck joins the red around it; green is two patches of two.
    save(paint({"RRBRR", "RRRRR", "GG.GG"}), "mask.png");
    const ToolRun run = regiontool("split mask.png -o out --sieve 2 --font " TEST_FONT_PATH);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "out: 2 regions from a 5 x 3 mask; 1 patch (1 pixel) sieved\n"
              "out: 1 region is in several parts (a colour used twice?): 1 (2 parts)\n");
    EXPECT_EQ(readFile("out/regions.csv"),
              "region,colour,x,y,width,height,pixels\n"
              "0,#ff0000,0,0,5,2,10\n"
              "1,#00ff00,0,2,5,1,4\n");
}

TEST(SplitSieve, WrongOptionsAreRefused) {
    const struct {
        const char* args;
        int status;
        const char* firstLine;
    } cases[] = {
        {"split mask.png -o out --sieve 0", 2, "regiontool: --sieve '0' is not a whole number from 1"},
        {"split mask.png -o out --connect-diagonal", 2, "regiontool: --connect-diagonal is for --sieve"},
        {"split mask.png -o out --numbers map --renumber", 2,
         "regiontool: --numbers and --renumber cannot go together"},
        {"split mask.png -o out --numbers nothere", 1, "nothere: no such file"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint({"RB"}), "mask.png");
        const ToolRun run = regiontool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine) << c.args;
        EXPECT_FALSE(std::filesystem::exists("out")) << c.args;
    }
}

}  // namespace
