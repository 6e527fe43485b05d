// The outlines of tiny grids of region numbers: every pixel centre inside
// exactly its own region's polygons, rings that never pass a point twice,
// shells and holes the right way round, each arc used once by each side,
// and the patches, holes and touches counted by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "maskmap/mask_outlines.h"

namespace {

// One character per pixel: '.' no region, 'a' region 0, 'b' region 1, ...
struct Grid {
    std::uint32_t width = 0, height = 0;
    // Four bytes per pixel, row after row from the top, each group a region number in the
    // machine's own byte order. This is the buffer handed to traceOutlines.
    std::vector<std::uint8_t> bytes;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t word;
        // Copied out because a byte buffer may not be read through a uint32_t pointer. In a grid 3
        // wide, pixel (1, 2) starts at byte (2 * 3 + 1) * 4 = 28. The caller must keep x and y
        // inside the grid.
        std::memcpy(&word, &bytes[(std::size_t{y} * width + x) * 4], 4);
        return word;
    }
};

// Needs at least one row, and every row as long as the first, because the width is taken from that
// one alone.
Grid gridOf(const std::vector<std::string>& rows) {
    Grid grid;
    grid.height = static_cast<std::uint32_t>(rows.size());
    grid.width = static_cast<std::uint32_t>(rows.front().size());
    for (const std::string& row : rows)
        for (const char c : row) {
            // Letters count from 'a', so 'c' is stored as region 2.
            const std::uint32_t label = c == '.' ? NO_REGION : static_cast<std::uint32_t>(c - 'a');
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&label);
            grid.bytes.insert(grid.bytes.end(), bytes, bytes + 4);
        }
    return grid;
}

std::vector<OutlinePoint> pointsOf(const Outlines& outlines, const OutlineRing& ring) {
    std::vector<OutlinePoint> points;
    forEachRingPoint(outlines, ring, [&](const OutlinePoint& p) { points.push_back(p); });
    return points;
}

// The shoelace sum, left doubled so that it stays a whole number. Going round one pixel as (0,0),
// (1,0), (1,1), (0,1), (0,0) gives 0 + 1 + 1 + 0 = 2. With y downward that direction is clockwise
// on screen; the opposite one gives -2. The ring must repeat its first point at the end, or the
// closing edge is left out.
long long twiceArea(const std::vector<OutlinePoint>& ring) {
    long long sum = 0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        sum += static_cast<long long>(ring[i].x) * ring[i + 1].y - static_cast<long long>(ring[i + 1].x) * ring[i].y;
    return sum;
}

// Even-odd over a polygon's rings, at a pixel's centre.
bool covers(const Outlines& outlines, const OutlinePolygon& polygon, std::uint32_t px, std::uint32_t py) {
    // Ring points have whole coordinates, so a centre at .5 never lies level with one, and no
    // crossing can fall exactly on a corner.
    const double x = px + 0.5, y = py + 0.5;
    bool inside = false;
    for (std::uint32_t r = polygon.first; r < polygon.first + polygon.count; ++r) {
        const auto ring = pointsOf(outlines, outlines.rings[r]);
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const OutlinePoint a = ring[i], b = ring[i + 1];
            // Counts the edges crossed to the right of the centre. The first test passes only
            // edges that span the centre's height, which drops horizontal ones and so keeps the
            // division from dividing by zero. For a single pixel with its centre at x = 0.5, the
            // edge at x = 0 does not count and the edge at x = 1 does: one flip, inside. A hole's
            // ring adds further flips, so a centre in the hole ends up outside.
            if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / double(b.y - a.y)) inside = !inside;
        }
    }
    return inside;
}

// Whether `pixels` (a set of x, y) are connected through their edges.
bool connected(const std::set<std::pair<std::uint32_t, std::uint32_t>>& pixels) {
    // A polygon that covers no pixel at all therefore fails the patch check instead of passing it
    // trivially.
    if (pixels.empty()) return false;
    std::set<std::pair<std::uint32_t, std::uint32_t>> reached{*pixels.begin()};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> todo{*pixels.begin()};
    while (!todo.empty()) {
        // Taken by value because the next line destroys the element it came from.
        const auto [x, y] = todo.back();
        todo.pop_back();
        // At x or y 0 the subtraction wraps round to 4294967295, which is not in the set, so the
        // grid's edge needs no test of its own.
        for (const auto& next : {std::pair{x + 1, y}, std::pair{x - 1, y}, std::pair{x, y + 1}, std::pair{x, y - 1}})
            if (pixels.count(next) && reached.insert(next).second) todo.push_back(next);
    }
    return reached.size() == pixels.size();
}

// What must hold of any grid's outlines.
void expectSound(const Grid& grid, const Outlines& outlines) {
    // An ASSERT leaves only this function, not the test that called it; a caller that wants to
    // stop has to look at HasFailure itself.
    ASSERT_FALSE(outlines.tooMany);
    std::map<std::uint32_t, std::uint64_t> pixels;
    for (std::uint32_t y = 0; y < grid.height; ++y)
        for (std::uint32_t x = 0; x < grid.width; ++x)
            if (grid.at(x, y) != NO_REGION) ++pixels[grid.at(x, y)];
    // Only regions that own a pixel may have an outline, so a number absent from the grid must be
    // absent here too.
    ASSERT_EQ(outlines.regions.size(), pixels.size());
    // Keyed by signed reference: i for arc i read forward, ~i for the same arc read backward. Arc
    // 0 backward is thus -1, which keeps its two directions apart where a minus sign could not.
    std::map<std::int32_t, int> uses;
    for (const RegionOutline& region : outlines.regions) {
        SCOPED_TRACE("region " + std::to_string(region.region));
        long long area = 0;
        for (std::uint32_t p = region.first; p < region.first + region.count; ++p) {
            const OutlinePolygon& polygon = outlines.polygons[p];
            for (std::uint32_t r = polygon.first; r < polygon.first + polygon.count; ++r) {
                const auto ring = pointsOf(outlines, outlines.rings[r]);
                // The smallest ring goes round one pixel: four corners, and the first again to
                // close it.
                ASSERT_GE(ring.size(), 5u);
                EXPECT_EQ(ring.front(), ring.back());
                std::set<std::pair<int, int>> seen;
                // Leaves out the last point, which repeats the first on purpose.
                for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                    EXPECT_TRUE(seen.insert({ring[i].x, ring[i].y}).second)
                        << "the ring passes (" << ring[i].x << ", " << ring[i].y << ") twice";
                const long long ringArea = twiceArea(ring);
                // A polygon's first ring is its shell and the rings after it are its holes;
                // consumers depend on that order as well as on the signs.
                if (r == polygon.first)
                    EXPECT_GT(ringArea, 0) << "a shell must have a positive area with y downward";
                else
                    EXPECT_LT(ringArea, 0) << "a hole must have a negative area with y downward";
                area += ringArea;
                const OutlineRing& refs = outlines.rings[r];
                for (std::uint32_t i = refs.first; i < refs.first + refs.count; ++i) {
                    const std::int32_t ref = outlines.refs[i];
                    const OutlineArc& arc = outlines.arcs[arcOf(ref)];
                    // Reading an arc backward swaps its sides, so the arc's left is then the
                    // region on the right of travel.
                    EXPECT_EQ(ref < 0 ? arc.left : arc.right, region.region) << "the region must be on the right";
                    ++uses[ref];
                }
            }
        }
        // Holes count negatively, so the sum is twice the pixels owned. For a 3 x 3 block with its
        // middle pixel taken by another region, 18 - 2 = 16 = 2 * 8.
        EXPECT_EQ(area, 2 * static_cast<long long>(pixels[region.region]));
        // Each polygon, its shell less its own holes, is one patch of the
        // region's pixels, and the polygons share none.
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> coveredBy;
        for (std::uint32_t p = region.first; p < region.first + region.count; ++p) {
            std::set<std::pair<std::uint32_t, std::uint32_t>> patch;
            for (std::uint32_t y = 0; y < grid.height; ++y)
                for (std::uint32_t x = 0; x < grid.width; ++x)
                    if (covers(outlines, outlines.polygons[p], x, y)) {
                        patch.insert({x, y});
                        ++coveredBy[{x, y}];
                    }
            EXPECT_TRUE(connected(patch)) << "polygon " << p - region.first << " is not one patch";
        }
        // Looking up a pixel that no polygon covered yields 0, so this loop catches three faults
        // at once: a pixel left out, one covered by two polygons of the region, and one belonging
        // to somebody else.
        for (std::uint32_t y = 0; y < grid.height; ++y)
            for (std::uint32_t x = 0; x < grid.width; ++x)
                EXPECT_EQ((coveredBy[{x, y}]), grid.at(x, y) == region.region ? 1 : 0)
                    << "pixel (" << x << ", " << y << ")";
    }
    for (std::size_t i = 0; i < outlines.arcs.size(); ++i) {
        const OutlineArc& arc = outlines.arcs[i];
        const auto ref = static_cast<std::int32_t>(i);
        // With the same region on both sides the arc would not be a border.
        EXPECT_NE(arc.left, arc.right);
        // The side without a region has no ring to use the arc, hence 0; a side with a region uses
        // it exactly once.
        EXPECT_EQ(uses[ref], arc.right == NO_REGION ? 0 : 1) << "arc " << i << " forward";
        EXPECT_EQ(uses[~ref], arc.left == NO_REGION ? 0 : 1) << "arc " << i << " backward";
        // Kept only where the border turns.
        const OutlinePoint* p = &outlines.points[arc.first];
        // Starts at the second point and stops before the last, because an arc's ends lack a
        // neighbour on one side. An end may well lie on a straight run, where a third region's
        // border joins.
        for (std::uint32_t k = 1; k + 1 < arc.count; ++k)
            EXPECT_FALSE((p[k - 1].x == p[k].x && p[k].x == p[k + 1].x) ||
                         (p[k - 1].y == p[k].y && p[k].y == p[k + 1].y))
                << "arc " << i << " keeps a point on a straight run";
    }
}

// Touching at a corner never merges rings. In the grid "aaa", "a.a", ".aa" the empty pixels (1, 1)
// and (0, 2) meet at point (1, 2), yet the expected answer is a shell with one hole, two rings
// that share that point.
TEST(MaskOutlines, OfTinyGridsCountedByHand) {
    const struct {
        const char* what;
        std::vector<std::string> rows;
        // For each region, its polygons' hole counts, "1,0" for two polygons
        // the first with one hole.
        std::map<char, std::string> holes;
        // An arc runs between points where borders meet, or all the way round when none do. For
        // "ab" over "cd" the borders meet at the centre and in the middle of each outer side: four
        // arcs inside plus four round the corners make 8.
        std::size_t arcs;
    } cases[] = {
        {"one pixel", {"a"}, {{'a', "0"}}, 1},
        {"one pixel in the sea", {"...", ".a.", "..."}, {{'a', "0"}}, 1},
        {"a ring round an island: one arc, shared", {"aaa", "aba", "aaa"}, {{'a', "1"}, {'b', "0"}}, 2},
        {"an island in a hole in an island",
         {"aaaaa", "abbba", "abcba", "abbba", "aaaaa"},
         {{'a', "1"}, {'b', "1"}, {'c', "0"}},
         3},
        {"a chequerboard: pixels meeting at corners are polygons touching there",
         {"ab", "ba"},
         {{'a', "0,0"}, {'b', "0,0"}},
         8},
        {"a hole reaching out through a corner touches its shell there", {"aaa", "a.a", ".aa"}, {{'a', "1"}}, 2},
        {"two holes meeting at a corner are two holes", {"aaaa", "a.aa", "aa.a", "aaaa"}, {{'a', "2"}}, 3},
        {"a hole touching another region's corner", {"aaaa", "abaa", "aa.a", "aaaa"}, {{'a', "2"}, {'b', "0"}}, 3},
        {"a region in two patches on the map's edge, three regions meeting",
         {"aab", "ccb", "aab"},
         {{'a', "0,0"}, {'b', "0"}, {'c', "0"}},
         9},
        {"regions meeting at a point of no region",
         {"a.b", "...", "c.d"},
         {{'a', "0"}, {'b', "0"}, {'c', "0"}, {'d', "0"}},
         4},
        {"four regions at one corner", {"ab", "cd"}, {{'a', "0"}, {'b', "0"}, {'c', "0"}, {'d', "0"}}, 8},
        {"a comb", {"aaaaa", "a.a.a", "a.a.a"}, {{'a', "0"}}, 1},
        {"patches with holes, one inside another's hole: each hole with its own patch",
         {"aaaaaaaaa.aaa", "abbbbbbba.aca", "abaaaaaba.aaa", "abacccaba....", "abaaaaaba....", "abbbbbbba....",
          "aaaaaaaaa...."},
         {{'a', "1,1,1"}, {'b', "1"}, {'c', "0,0"}},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Grid grid = gridOf(c.rows);
        const Outlines outlines = traceOutlines(grid.bytes.data(), grid.width, grid.height, 1000);
        expectSound(grid, outlines);
        EXPECT_EQ(outlines.arcs.size(), c.arcs);
        for (const RegionOutline& region : outlines.regions) {
            std::string holes;
            // The count includes the shell, so one less is the number of holes. The text keeps the
            // order of the polygons, which makes "1,0" and "0,1" different results.
            for (std::uint32_t p = region.first; p < region.first + region.count; ++p)
                holes += (holes.empty() ? "" : ",") + std::to_string(outlines.polygons[p].count - 1);
            // A region that the table does not list makes at() throw, which fails the test.
            EXPECT_EQ(holes, c.holes.at(static_cast<char>('a' + region.region))) << "region " << region.region;
        }
    }
}

// Noise: every corner a meeting of borders, rings pinched everywhere.
TEST(MaskOutlines, OfRandomGridsAreSound) {
    // A fixed seed, so every run checks the same 300 grids and a failing round can be repeated by
    // its number.
    std::uint32_t state = 12345;
    // Uses the upper 16 bits because the low bits of this kind of generator repeat after very few
    // steps. The multiplication is unsigned and may wrap.
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 300; ++round) {
        // The draws happen in the order written, which the repeatable sequence relies on. Sides
        // run from 1 to 12 and the number of regions from 2 to 4, so one-pixel-wide grids occur
        // too.
        const std::uint32_t width = 1 + next() % 12, height = 1 + next() % 12, colours = 2 + next() % 3;
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (std::string& row : rows)
            for (char& c : row) {
                // One value more than there are regions; that extra one stands for no region. With
                // 2 regions a pick of 0, 1 or 2 gives 'a', 'b' or '.'.
                const std::uint32_t pick = next() % (colours + 1);
                c = pick == colours ? '.' : static_cast<char>('a' + pick);
            }
        SCOPED_TRACE("round " + std::to_string(round));
        const Grid grid = gridOf(rows);
        expectSound(grid, traceOutlines(grid.bytes.data(), grid.width, grid.height, 1u << 20));
        // Ends at the first bad grid, which keeps one fault from filling the log with hundreds of
        // rounds.
        if (HasFailure()) return;
    }
}

TEST(MaskOutlines, RefusesMorePointsThanAllowed) {
    const Grid grid = gridOf({"abab", "baba", "abab"});
    // On this chequerboard each of the 5 x 4 = 20 pixel corners is a turn or a meeting of borders,
    // so the outlines need at least 20 points and the limit of 10 must be hit.
    const Outlines outlines = traceOutlines(grid.bytes.data(), grid.width, grid.height, 10);
    EXPECT_TRUE(outlines.tooMany);
    // Nothing partial is handed back. A grid without regions also has no outlines, so callers must
    // read tooMany to tell the two apart.
    EXPECT_TRUE(outlines.points.empty() && outlines.regions.empty());
}

}  // namespace
