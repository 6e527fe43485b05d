// regiontool neighbours as a user runs it: tiny masks whose rows are counted
// by hand, then the demo map against a slow and obvious count.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

// Checks the border lengths that regiontool neighbours reports, counted in pixel edges. Tiny masks
// are compared with rows worked out by hand; the demo mask is compared with countedSlowly, which
// shares no code with the program. The demo map is then split and counted again from its
// directory, which must give the same rows.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// A border between two regions is one row under the lower number; "edge" is the map's border and
// "none" a pixel without a region. In the chequerboard, R's four corners have two outer sides
// each, making 8, B's four pixels one each, making 4, and the 12 inner edges all lie between the
// two.
TEST(Neighbours, OfTinyMasksCountedByHand) {
    const struct {
        const char* what;
        std::vector<std::string> mask;
        std::string options;
        std::string rows;  // after the header
    } cases[] = {
        {"a chequerboard: every inner edge between the two, corners on the map's border",
         {"RBR", "BRB", "RBR"},
         "",
         "0,1,12\n0,edge,8\n1,edge,4\n"},
        {"a ring around an island, in the sea",
         {".....", ".RRR.", ".RBR.", ".RRR.", "....."},
         "",
         "0,1,4\n0,none,12\n"},
        {"touching only at a corner is no neighbour", {"R.", ".B"}, "", "0,edge,2\n0,none,2\n1,edge,2\n1,none,2\n"},
        {"regions on the map's border, the background belonging to none",
         {"RRG", "WWG"},
         "--background '#ffffff'",
         "0,1,1\n0,edge,3\n0,none,2\n1,edge,4\n1,none,1\n"},
        {"a region in two pieces is one region", {"RBR", "RBR"}, "", "0,1,4\n0,edge,8\n1,edge,2\n"},
        {"colours under --min-pixels belong to none", {"RRG", "RR1"}, "--min-pixels 2", "0,edge,6\n0,none,2\n"},
        {"a single pixel has four edges on the border; -o - is stdout", {"R"}, "-o -", "0,edge,4\n"},
        {"rows by region, then neighbour, with edge and none after the numbered ones",
         {"GRB", "BBB"},
         "",
         "0,1,1\n0,2,1\n0,edge,2\n1,2,2\n1,edge,1\n2,edge,7\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint(c.mask), "mask.png");
        const ToolRun run = regiontool("neighbours mask.png " + c.options);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_EQ(run.err, "") << c.what;
        EXPECT_EQ(run.out, "region,neighbour,border\n" + c.rows) << c.what;
        // With -o - the rows must go to stdout and not into a file named "-".
        EXPECT_FALSE(std::filesystem::exists("-")) << c.what;
    }
}

// The rows counted the slow way: every pixel numbered as split numbers
// regions, then each of its four sides looked at.
std::string countedSlowly(const sf::Image& mask, sf::Color background, unsigned minPixels) {
    const unsigned width = mask.getSize().x, height = mask.getSize().y;
    // A fully transparent pixel belongs to no region, whatever its red, green and blue.
    auto isRegionColour = [&](sf::Color c) { return c.a != 0 && c != background; };
    std::map<sf::Uint32, unsigned> pixelsOf;
    std::vector<sf::Uint32> firstSeen;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const sf::Color c = mask.getPixel(x, y);
            // The count is 0 before a colour's first pixel alone, so firstSeen holds each region
            // colour once, in reading order.
            if (isRegionColour(c) && pixelsOf[c.toInteger()]++ == 0) firstSeen.push_back(c.toInteger());
        }
    std::map<sf::Uint32, long> numberOf;
    // Dropped colours use up no number: with counts 5, 1, 3 and a minimum of 2, the first colour
    // gets 0 and the third gets 1.
    for (const sf::Uint32 colour : firstSeen)
        if (pixelsOf[colour] >= minPixels) numberOf.emplace(colour, static_cast<long>(numberOf.size()));
    // edge and noneRow are the two largest values of long, so they sort after real region numbers,
    // edge first, which is the order the program's rows have.
    const long none = -1, edge = LONG_MAX - 1, noneRow = LONG_MAX;
    std::vector<long> label(std::size_t{width} * height, none);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Background, transparent and dropped colours are not in numberOf, so their pixels
            // keep the label none.
            const auto found = numberOf.find(mask.getPixel(x, y).toInteger());
            if (found != numberOf.end()) label[std::size_t{y} * width + x] = found->second;
        }
    std::map<std::pair<long, long>, unsigned long> rows;
    const long w = width, h = height;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const long a = label[std::size_t(y * w + x)];
            // Borders with such pixels are counted from the region's side.
            if (a == none) continue;
            for (const auto& [dx, dy] : {std::pair{1L, 0L}, {-1L, 0L}, {0L, 1L}, {0L, -1L}}) {
                const long nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                    ++rows[{a, edge}];
                    continue;
                }
                const long b = label[std::size_t(ny * w + nx)];
                if (b == none) ++rows[{a, noneRow}];
                // Both pixels at a shared edge look across it, so counting only from the lower
                // number counts it once. Sides within one region, where a equals b, add nothing.
                if (b != none && a < b) ++rows[{a, b}];
            }
        }
    std::string csv = "region,neighbour,border\n";
    // The map iterates in order of region, then neighbour, so the rows need no sorting.
    for (const auto& [pair, border] : rows)
        csv += std::to_string(pair.first) + "," +
               (pair.second == edge      ? "edge"
                : pair.second == noneRow ? "none"
                                         : std::to_string(pair.second)) +
               "," + std::to_string(border) + "\n";
    return csv;
}

TEST(Neighbours, OfTheDemoMapAsCountedSlowlyFromItsMaskOrFromItsDirectory) {
    ScratchDir dir;
    const std::string mask = DEMO_PAINT_DIR "/mask.png";
    const std::string rules = " --background '#1e4a78' --min-pixels 2000";
    const ToolRun fromMask = regiontool("neighbours " + mask + rules);
    ASSERT_EQ(fromMask.status, 0) << fromMask.err;
    EXPECT_EQ(fromMask.out, countedSlowly(load(mask), sf::Color(0x1e, 0x4a, 0x78), 2000));

    // The map split from it joins into the same regions.
    ASSERT_EQ(regiontool("split " + mask + " -o demo" + rules).status, 0);
    const ToolRun fromDirectory = regiontool("neighbours demo -o neighbours.csv");
    ASSERT_EQ(fromDirectory.status, 0) << fromDirectory.err;
    EXPECT_EQ(fromDirectory.out, "neighbours.csv: 512 pairs of neighbours among 193 regions\n");
    EXPECT_EQ(readFile("neighbours.csv"), fromMask.out);
}

}  // namespace
