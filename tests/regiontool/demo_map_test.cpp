// The demo mask make_demo_map paints, split into a map that check passes.
#include <gtest/gtest.h>

#include <string>

#include "mapdata/map_files.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

// Runs regiontool split on the painted demo mask and picture, then runs check on the directory it
// made. The counts in both reports are pinned exactly, so a change to the painting or to how split
// drops small colours fails here.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

TEST(DemoMap, SplitsIntoAMapThatPassesCheck) {
    ScratchDir dir;
    const std::string split = "split " DEMO_PAINT_DIR "/mask.png --picture " DEMO_PAINT_DIR
                              "/picture.png --background '#1e4a78' --min-pixels 2000 --font " TEST_FONT_PATH
                              " -o demo";
    const ToolRun first = regiontool(split);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "demo: 193 regions from a 4096 x 3072 mask; 14 colours (10,909 pixels) under 2,000 pixels "
              "dropped\n");
    const ToolRun check = regiontool("check demo");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("193 regions: 193 images loaded, 0 missing or broken, 0 unplaced, 0 outside the map; "
                             "0 errors"),
              std::string::npos)
        << check.out;

    // The same map every run.
    const std::string list = readFile(dir.path() / "demo" / REGION_LIST_FILE);
    // The directory demo is still there from the first run, which is why this one passes --force;
    // its list was read before being replaced.
    ASSERT_EQ(regiontool(split + " --force").status, 0);
    EXPECT_EQ(readFile(dir.path() / "demo" / REGION_LIST_FILE), list);
}

}  // namespace
