// regiontool pack: a text list of positions made into a map's region list.
#include <gtest/gtest.h>

#include <filesystem>

#include "mapdata/map_state.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

// Runs the built regiontool as a separate process and judges it by exit status, printed text and
// the bytes it leaves on disk. Each test first makes a ScratchDir, since the bare file names in
// the arguments have to resolve inside it. One test packs a list and dumps the result back; the
// other feeds bad input and checks that an existing output file keeps its bytes.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

TEST(RegionTool, PackThenDumpRoundTripsEveryValue) {
    ScratchDir dir;
    // Covers the line forms that are accepted: comment and blank lines add no region, a trailing
    // comment and spaces around numbers are dropped, so seven lines give five regions. 4294967294
    // is the highest coordinate that still counts as placed.
    dir.write("list.txt",
              "# a map of five regions\n"
              "10,20\n"
              "\n"
              "-            # not placed yet\n"
              " 4294967294 , 0 \n"
              "0,4294967294\n"
              "4294967295,7\n");
    const ToolRun pack = regiontool("pack list.txt -o map.dat --size 640x480");
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, "map.dat: 5 regions, map 640 x 480\n");
    // Comparing raw bytes pins the file format itself; a dump alone would miss an error that pack
    // and dump share.
    EXPECT_EQ(readFile(dir.path() / "map.dat"),
              regionListBytes(5, 640, 480,
                              {{10, 20}, {UNPLACED, UNPLACED}, {4294967294u, 0}, {0, 4294967294u}, {UNPLACED, 7}}));

    const ToolRun csv = regiontool("dump map.dat --csv");
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.err, "");
    // One coordinate of 4294967295 is enough to make a region unplaced: row 4 keeps its y of 7 yet
    // is not placed.
    EXPECT_EQ(csv.out,
              "index,x,y,state\n"
              "0,10,20,placed\n"
              "1,4294967295,4294967295,unplaced\n"
              "2,4294967294,0,placed\n"
              "3,0,4294967294,placed\n"
              "4,4294967295,7,unplaced\n");
    const ToolRun table = regiontool("dump map.dat");
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')), "map.dat: 5 regions, map 640 x 480");
}

TEST(RegionTool, PackRejectsMalformedLinesAndWritesNothing) {
    ScratchDir dir;
    dir.write("list.txt",
              "1,2\n"
              "12\n"            // 2
              "1,2,3\n"         // 3
              "a,5\n"           // 4
              "5,-1\n"          // 5
              "4294967296,0\n"  // 6
              "1.5,2\n"         // 7
              " , \n"           // 8
              "--\n");          // 9
    // The old file differs from anything this run could pack, so a partial write would show.
    dir.write("map.dat", regionListBytes(1, 8, 8, {{1, 2}}));
    const ToolRun pack = regiontool("pack list.txt -o map.dat --size 10x10");
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err,
              "list.txt:2: expected 'x,y' or '-', got '12'\n"
              "list.txt:3: expected 'x,y' or '-', got '1,2,3'\n"
              "list.txt:4: x 'a' is not a whole number from 0 to 4294967295\n"
              "list.txt:5: y '-1' is not a whole number from 0 to 4294967295\n"
              "list.txt:6: x '4294967296' is not a whole number from 0 to 4294967295\n"
              "list.txt:7: x '1.5' is not a whole number from 0 to 4294967295\n"
              "list.txt:8: x '' is not a whole number from 0 to 4294967295\n"
              "list.txt:9: expected 'x,y' or '-', got '--'\n"
              "map.dat: not written (8 malformed lines)\n");
    EXPECT_EQ(readFile(dir.path() / "map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));

    // Other failures leave the old file too, and leave no temporary behind.
    dir.write("good.txt", "1,2\n");
    // The output is spelled differently from the input, so comparing the two names as text would
    // not catch the clash.
    const ToolRun overItself = regiontool("pack good.txt -o ./good.txt --size 10x10");
    EXPECT_EQ(overItself.status, 1);
    EXPECT_EQ(overItself.err, "./good.txt: is the same file as the input good.txt\n");
    EXPECT_EQ(readFile(dir.path() / "good.txt"), "1,2\n");
    // A bad size exits with 2, while failures over files or their contents exit with 1.
    for (const char* size : {"10by10", "0x10", "10x0"})
        EXPECT_EQ(regiontool(std::string("pack good.txt -o map.dat --size ") + size).status, 2) << size;
    EXPECT_EQ(regiontool("pack missing.txt -o map.dat --size 10x10").status, 1);
    // A directory at the output path makes the write fail even though the input is good.
    std::filesystem::create_directory(dir.path() / "map.dat.d");
    EXPECT_EQ(regiontool("pack good.txt -o map.dat.d --size 10x10").status, 1);
    EXPECT_EQ(readFile(dir.path() / "map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
