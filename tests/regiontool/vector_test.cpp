// regiontool vector as a user runs it: a tiny map's polygons written out by
// hand in both formats, and a world file that goes round the edit loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// Red in an L, blue in the top-right corner: borders meet at (1, 0) and
// (2, 1), and the red shell runs counterclockwise with y downward.
TEST(Vector, WritesATinyMapAsWorkedOutByHand) {
    ScratchDir dir;
    save(paint({"RB", "RR"}), "mask.png");
    const std::string red = R"("properties":{"region":0,"colour":"#ff0000"})";
    const std::string blue = R"("properties":{"region":1,"colour":"#0000ff"})";
    const struct {
        const char* output;
        std::string text;
    } cases[] = {
        {"map.geojson",
         R"({"type":"FeatureCollection","generator":"regiontool vector","features":[)"
         "\n"
         R"({"type":"Feature","id":0,)" +
             red +
             R"(,"geometry":{"type":"Polygon","coordinates":[[[1,0],[1,1],[2,1],[2,2],[0,2],[0,0],[1,0]]]}},)"
             "\n"
             R"({"type":"Feature","id":1,)" +
             blue +
             R"(,"geometry":{"type":"Polygon","coordinates":[[[1,0],[2,0],[2,1],[1,1],[1,0]]]}})"
             "\n]}\n"},
        {"map.topojson",
         R"({"type":"Topology","generator":"regiontool vector","transform":{"scale":[1,1],"translate":[0,0]},)"
         R"("objects":{"regions":{"type":"GeometryCollection","geometries":[)"
         "\n"
         R"({"type":"Polygon","id":0,)" +
             red +
             R"(,"arcs":[[1,-3]]},)"
             "\n"
             R"({"type":"Polygon","id":1,)" +
             blue +
             R"(,"arcs":[[0,-2]]})"
             "\n]}},\"arcs\":[\n"
             "[[1,0],[1,0],[0,1]],\n"
             "[[1,0],[0,1],[1,0]],\n"
             "[[1,0],[-1,0],[0,2],[2,0],[0,-1]]\n]}\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = regiontool(std::string("vector mask.png -o ") + c.output);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.output) + ": 2 regions, 3 borders of 11 points\n");
        EXPECT_EQ(readFile(c.output), c.text) << c.output;
    }
    const ToolRun toStdout = regiontool("vector mask.png -o -");
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, readFile("map.geojson"));
}

// A world file beside the mask goes into the map and back out beside the
// joined mask, and places the same polygons whichever is read. Its y axis
// points up, so rings are written the other way round to stay
// counterclockwise.
TEST(Vector, TheWorldFileGoesRoundTheEditLoop) {
    ScratchDir dir;
    save(paint({"RB", "RR"}), "mask.png");
    const std::string world = "0.5\n0\n0\n-2\n100.25\n51\n";
    dir.write("mask.pgw", world);
    ASSERT_EQ(regiontool("split mask.png -o map").status, 0);
    EXPECT_EQ(readFile("map/regions.wld"), world);
    const ToolRun joined = regiontool("join map -o back.png");
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(readFile("back.pgw"), world);
    ASSERT_EQ(regiontool("vector mask.png -o from-mask.geojson").status, 0);
    ASSERT_EQ(regiontool("vector map -o from-map.geojson").status, 0);
    const std::string placed = readFile("from-mask.geojson");
    EXPECT_EQ(readFile("from-map.geojson"), placed);
    EXPECT_NE(placed.find(R"("coordinates":[[[100.5,52],[100.5,50],[101,50],[101,52],[100.5,52]]])"), std::string::npos)
        << placed;
    ASSERT_EQ(regiontool("vector mask.png --no-world -o plain.geojson").status, 0);
    EXPECT_NE(readFile("plain.geojson").find(R"([[[1,0],[2,0],[2,1],[1,1],[1,0]]])"), std::string::npos);

    // A world file that is not one is neither copied nor a reason to fail a
    // split; vector refuses it, naming it.
    dir.write("mask.pgw", "0.5\n0\n0\n-2\n100.25\n");
    const ToolRun split = regiontool("split mask.png -o other");
    EXPECT_EQ(split.status, 0);
    EXPECT_NE(split.err.find("mask.pgw: not a world file (5 numbers, not six); not copied into the map"),
              std::string::npos)
        << split.err;
    EXPECT_FALSE(fs::exists("other/regions.wld"));
    const ToolRun refused = regiontool("vector mask.png -o refused.geojson");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "mask.pgw: not a world file (5 numbers, not six)\n");
    EXPECT_FALSE(fs::exists("refused.geojson"));
}

}  // namespace
