// regiontool check: what the viewer would find wrong with a map.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gl_support.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "png_bytes.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

TEST(RegionTool, CheckFindsWhatTheViewerWouldShowAsErrors) {
    ScratchDir dir;
    // Five regions promised, four present; region 1's image missing, region
    // 2's a GIF, region 3's claiming more than a texture holds, region 0
    // outside the map.
    const std::filesystem::path map = dir.path() / "map";
    writeFile(map / REGION_LIST_FILE, regionListBytes(5, 100, 100, {{150, 5}, {UNPLACED, UNPLACED}, {3, 4}, {10, 10}}));
    writeSolidPng(map / regionImagePath(0), 7, 9, sf::Color::Red);
    writeFile(map / regionImagePath(2), "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    writeFile(map / regionImagePath(3), PNG_SIGNATURE + pngChunk("IHDR", ihdrData(16385, 1, 8, 6, false)));
    copyTestFont(map);

    const ToolRun check = regiontool("check map");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("map/regionlist.dat: header lists 5 regions but the file holds 4\n"), std::string::npos);
    // The reasons the viewer gives.
    EXPECT_NE(check.err.find("map/region/region1.png: Unable to open file\n"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("map/region/region2.png: Not a PNG file\n"), std::string::npos) << check.err;
    EXPECT_NE(
        check.err.find("map/region/region3.png: Image too large: 16385 x 1 pixels, the maximum is 16384 x 16384\n"),
        std::string::npos)
        << check.err;
    EXPECT_NE(check.out.find("region 0: 7 x 9 at 150,5, outside the 100 x 100 map"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("region 1: image cannot be loaded, unplaced"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("map/stdfont.ttf: DejaVu Sans\n"), std::string::npos);

    // A sound map passes, bytes after its list noted but no error; a missing
    // font is an error.
    writeFile(map / REGION_LIST_FILE, regionListBytes(1, 100, 100, {{1, 1}}) + "xyz");
    const ToolRun sound = regiontool("check map");
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "map/regionlist.dat: 3 bytes after the last of its 1 region (ignored)\n");
    writeFile(map / REGION_LIST_FILE, regionListBytes(1, 100, 100, {{1, 1}}));
    std::filesystem::remove(map / LABEL_FONT_FILE);
    const ToolRun noFont = regiontool("check map");
    EXPECT_EQ(noFont.status, 1);
    EXPECT_EQ(noFont.err, "map/stdfont.ttf: missing or not a usable font (labels show no characters)\n");
    // Not a map directory at all: one line.
    const struct {
        const char* dir;
        const char* err;
    } notMaps[] = {{"map/regionlist.dat", "map/regionlist.dat: not a directory\n"},
                   {"nowhere", "nowhere: no such directory\n"}};
    for (const auto& c : notMaps) {
        const ToolRun wrong = regiontool(std::string("check ") + c.dir);
        EXPECT_EQ(wrong.status, 1) << c.dir;
        EXPECT_EQ(wrong.err, c.err);
    }
    // A FIFO in the font's place is turned away, not waited on for ever.
    ASSERT_EQ(mkfifo((map / LABEL_FONT_FILE).c_str(), 0600), 0);
    const ToolRun fifoFont = regiontool("check map");
    EXPECT_EQ(fifoFont.status, 1);
    EXPECT_EQ(fifoFont.err, noFont.err);
}

}  // namespace
