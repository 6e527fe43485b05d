// Simplified outlines of tiny grids: each border within the tolerance of its
// pixels and made of its own points, no segment crossing or touching another
// except where they share an end, every ring the same way round with no
// other border's point moved to its other side; and the borders a naive
// simplification would collapse or push over an island, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "maskmap/outline_simplify.h"

namespace {

// One character per pixel: '.' no region, 'a' region 0, 'b' region 1, ...
std::vector<std::uint8_t> labelsOf(const std::vector<std::string>& rows) {
    // Four bytes per pixel, row after row, in the machine's own byte order: traceOutlines is
    // handed raw bytes, not integers.
    std::vector<std::uint8_t> bytes;
    for (const std::string& row : rows)
        for (const char c : row) {
            const std::uint32_t label = c == '.' ? NO_REGION : static_cast<std::uint32_t>(c - 'a');
            const auto* b = reinterpret_cast<const std::uint8_t*>(&label);
            bytes.insert(bytes.end(), b, b + 4);
        }
    return bytes;
}

Outlines outlinesOf(const std::vector<std::string>& rows) {
    // The width is taken from the first row, so there must be at least one row and all must be
    // equally long.
    const std::vector<std::uint8_t> labels = labelsOf(rows);
    return traceOutlines(labels.data(), static_cast<std::uint32_t>(rows.front().size()),
                         static_cast<std::uint32_t>(rows.size()), 1u << 20);
}

std::vector<OutlinePoint> arcPoints(const Outlines& outlines, std::size_t arc) {
    // An arc owns a run of count points starting at first in the one array that all arcs share.
    const OutlineArc& a = outlines.arcs[arc];
    return {outlines.points.begin() + a.first, outlines.points.begin() + a.first + a.count};
}

std::vector<OutlinePoint> ringPoints(const Outlines& outlines, const OutlineRing& ring) {
    // The helpers below pair each point with the next and add no closing edge, so they rely on a
    // ring's last point repeating its first.
    std::vector<OutlinePoint> points;
    forEachRingPoint(outlines, ring, [&](const OutlinePoint& p) { points.push_back(p); });
    return points;
}

long long cross(const OutlinePoint& a, const OutlinePoint& b, const OutlinePoint& c) {
    // Twice the signed area of the triangle a, b, c: zero when the three are on one line,
    // otherwise its sign tells on which side of a-b the point c lies. The differences are widened
    // before multiplying so that the products cannot overflow an int. For (0,0), (4,0), (1,2) it
    // is 4 * 2 - 0 * 1 = 8.
    return (static_cast<long long>(b.x) - a.x) * (c.y - a.y) - (static_cast<long long>(b.y) - a.y) * (c.x - a.x);
}

bool onSegment(const OutlinePoint& q, const OutlinePoint& a, const OutlinePoint& b) {
    // A zero cross product only puts q on the endless line through a and b; the bounding box then
    // limits it to the segment, ends included.
    return cross(a, b, q) == 0 && std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
           q.y <= std::max(a.y, b.y);
}

// Whether two segments share any point but a common end: any crossing,
// touching or overlap.
bool meetElsewhere(const OutlinePoint& a, const OutlinePoint& b, const OutlinePoint& c, const OutlinePoint& d) {
    // Only the signs are kept, so the products below are -1, 0 or 1 however large the areas are.
    const auto sign = [](long long v) { return (v > 0) - (v < 0); };
    const int o1 = sign(cross(a, b, c)), o2 = sign(cross(a, b, d)), o3 = sign(cross(c, d, a)),
              o4 = sign(cross(c, d, b));
    if (o1 == 0 && o2 == 0) {  // on one line: more than one common point is an overlap
        int common = 0;
        for (const OutlinePoint& p : {a, b})
            if (onSegment(p, c, d)) ++common;
        // Ends equal to a or b were counted by the loop above, and counting them twice would turn
        // a plain joint into an overlap. (0,0)-(4,0) and (4,0)-(6,0) have one common point, a
        // shared end. With (4,0)-(2,0) as the second segment there are two, (4,0) and (2,0): it
        // folds back over the first.
        for (const OutlinePoint& p : {c, d})
            if (onSegment(p, a, b) && !(p == a) && !(p == b)) ++common;
        return common > 1 || (common == 1 && !(a == c || a == d || b == c || b == d));
    }
    // Both ends of one segment strictly on the same side of the other: they cannot meet. A zero
    // means an end lies on the other's line, which must go on to the next line because touching
    // counts too.
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    // Here the segments do meet, and as they are not on one line they meet in a single point. If
    // they share an end, that is the point.
    return !(a == c || a == d || b == c || b == d);
}

double distanceToSegment(const OutlinePoint& p, const OutlinePoint& a, const OutlinePoint& b, double ux, double uy) {
    // Both axes are scaled to map units before projecting, since the nearest point of the segment
    // depends on the shape of a pixel.
    const double px = (p.x - a.x) * ux, py = (p.y - a.y) * uy, vx = (b.x - a.x) * ux, vy = (b.y - a.y) * uy;
    const double length2 = vx * vx + vy * vy;
    // Clamping keeps the nearest point between a and b. A segment of no length takes t = 0, which
    // gives the distance to a instead of a division by zero.
    const double t = length2 > 0 ? std::clamp((px * vx + py * vy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - t * vx, py - t * vy);
}

long long twiceArea(const std::vector<OutlinePoint>& ring) {
    // The shoelace sum, left doubled so that it stays an exact integer. Its sign tells which way
    // round the ring goes: (0,0), (1,0), (1,1), (0,1), (0,0) gives 2, and the same points
    // backwards give -2.
    long long sum = 0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        sum += static_cast<long long>(ring[i].x) * ring[i + 1].y - static_cast<long long>(ring[i + 1].x) * ring[i].y;
    return sum;
}

// For q on no edge of the ring: inside by counting crossings to the right.
bool inside(const std::vector<OutlinePoint>& ring, const OutlinePoint& q) {
    bool in = false;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const OutlinePoint& a = ring[i];
        const OutlinePoint& b = ring[i + 1];
        // Comparing with > at both ends makes a corner level with q count once: for q.y = 2, an
        // edge from y 0 to 2 is not crossed but the next from 2 to 4 is. Level edges never pass
        // this comparison, so b.y - a.y is not zero in the division.
        if ((a.y > q.y) != (b.y > q.y) && q.x < a.x + static_cast<double>(q.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

bool onRing(const std::vector<OutlinePoint>& ring, const OutlinePoint& q) {
    // Asked before inside(), whose answer means nothing for a point on an edge.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        if (onSegment(q, ring[i], ring[i + 1])) return true;
    return false;
}

// Everything simplification must keep, checked the slow way.
void expectSound(const Outlines& before, const Outlines& after, double tolerance, double ux, double uy) {
    // The counts that the loops below rely on are asserted, not just expected: they index both
    // outlines with the same number.
    ASSERT_EQ(after.arcs.size(), before.arcs.size());
    EXPECT_EQ(after.refs, before.refs);
    ASSERT_EQ(after.rings.size(), before.rings.size());
    EXPECT_EQ(after.polygons.size(), before.polygons.size());
    EXPECT_EQ(after.regions.size(), before.regions.size());

    // Segments of all arcs go into one list, so that a border is later checked against the others
    // as well as against itself.
    std::vector<std::pair<OutlinePoint, OutlinePoint>> segments;
    for (std::size_t a = 0; a < after.arcs.size(); ++a) {
        SCOPED_TRACE("arc " + std::to_string(a));
        const auto was = arcPoints(before, a), is = arcPoints(after, a);
        EXPECT_EQ(after.arcs[a].right, before.arcs[a].right);
        EXPECT_EQ(after.arcs[a].left, before.arcs[a].left);
        // Stops here if the arc has lost its ends, as front() and back() need points to look at.
        ASSERT_GE(is.size(), 2u);
        EXPECT_EQ(is.front(), was.front());
        EXPECT_EQ(is.back(), was.back());
        // Its own points in their order, so each segment stands for a run
        // of the old points, all of which must be within the tolerance.
        std::size_t at = 0;
        // The search for is[k] starts one past the last match. In a closed arc, whose last point
        // equals its first, the final point is therefore found at the end and not at index 0. With
        // old points P0 P1 P2 P3 P0 cut to P0 P2 P0, the runs are 0 to 2 and 2 to 4.
        for (std::size_t k = 1; k < is.size(); ++k) {
            const std::size_t from = at;
            while (at + 1 < was.size() && !(was[at + 1] == is[k])) ++at;
            ASSERT_LT(at + 1, was.size()) << "point " << k << " is not one of the arc's own, in order";
            ++at;
            // Both ends of the run are included. The tiny factor on the tolerance forgives
            // rounding for a point that is exactly at the limit.
            for (std::size_t i = from; i <= at; ++i)
                EXPECT_LE(distanceToSegment(was[i], is[k - 1], is[k], ux, uy), tolerance * (1 + 1e-9))
                    << "(" << was[i].x << ", " << was[i].y << ") moved too far";
            segments.push_back({is[k - 1], is[k]});
        }
    }
    // Every pair is tried, which is quadratic but affordable on grids this small.
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size(); ++j)
            EXPECT_FALSE(meetElsewhere(segments[i].first, segments[i].second, segments[j].first, segments[j].second))
                << "(" << segments[i].first.x << ", " << segments[i].first.y << ")-(" << segments[i].second.x << ", "
                << segments[i].second.y << ") meets (" << segments[j].first.x << ", " << segments[j].first.y << ")-("
                << segments[j].second.x << ", " << segments[j].second.y << ")";

    for (std::size_t r = 0; r < after.rings.size(); ++r) {
        SCOPED_TRACE("ring " + std::to_string(r));
        const auto was = ringPoints(before, before.rings[r]), is = ringPoints(after, after.rings[r]);
        std::vector<std::pair<int, int>> distinct;
        for (const OutlinePoint& p : is) distinct.push_back({p.x, p.y});
        // Sorted first because std::unique drops only neighbouring duplicates. The repeated
        // closing point must not count, as fewer than three different points enclose nothing.
        std::sort(distinct.begin(), distinct.end());
        EXPECT_GE(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 3);
        const long long area = twiceArea(is);
        EXPECT_NE(area, 0);
        EXPECT_EQ(area > 0, twiceArea(was) > 0) << "the ring turned the other way round";
        // No point of any other border crosses the ring.
        for (const OutlinePoint& q : before.points) {
            // The ring's own old points may end up on either side, within the tolerance. The rest
            // are taken from the outlines before simplification, so points that were dropped from
            // other borders are checked too.
            if (onRing(was, q)) continue;
            EXPECT_FALSE(onRing(is, q)) << "(" << q.x << ", " << q.y << ") is now on the ring";
            EXPECT_EQ(inside(is, q), inside(was, q)) << "(" << q.x << ", " << q.y << ") changed sides";
        }
    }
}

// All the points of the arcs between regions r and s.
std::size_t pointsBetween(const Outlines& outlines, std::uint32_t r, std::uint32_t s) {
    // Counts each arc's points with both ends, whichever side each region is on. A corner where
    // two such arcs meet is counted once for each.
    std::size_t count = 0;
    for (const OutlineArc& arc : outlines.arcs)
        if ((arc.right == r && arc.left == s) || (arc.right == s && arc.left == r)) count += arc.count;
    return count;
}

TEST(OutlineSimplify, KeepsWhatEachCaseNeeds) {
    const std::uint32_t A = 0, B = 1;
    // In the staircase, the old corners are at most 0.71 from the line (1,0)-(12,11), within the
    // tolerance of 1, so only the two ends stay. The step's corners are 80 / 21.54 = 3.71 from
    // (0,2)-(20,10), just within 4. That shortcut passes x = 13 to 14 at y 7.2 to 7.6, above the
    // island at y 8 to 9, which would land on b's side, so at least one more point must stay.
    const struct {
        const char* what;
        std::vector<std::string> rows;
        double tolerance;
        std::size_t fewest, most;  // points left on the borders between a and b
    } cases[] = {
        {"a staircase border becomes one straight segment",
         {"abbbbbbbbbbb", "aabbbbbbbbbb", "aaabbbbbbbbb", "aaaabbbbbbbb", "aaaaabbbbbbb", "aaaaaabbbbbb",
          "aaaaaaabbbbb", "aaaaaaaabbbb", "aaaaaaaaabbb", "aaaaaaaaaabb", "aaaaaaaaaaab", "aaaaaaaaaaaa"},
         1,
         2,
         2},
        {"a step in a long border is cut off",
         {"aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa",
          "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa",
          "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbbbbbb"},
         4,
         2,
         2},
        {"but not over an island the shortcut would put on the other side",
         {"aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa",
          "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa",
          "bbbbbbbbbbaaacaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbbbbbb"},
         4,
         3,
         4},
        {"a block inside another keeps three corners",
         {"aaaaaaa", "aaaaaaa", "aabbbaa", "aabbbaa", "aabbbaa", "aaaaaaa"},
         10,
         4,
         4},
        {"a one-pixel-wide strip inside another keeps an area",
         {"aaaaaaaaaaaa", "abbaaaaaaaaa", "aabbaaaaaaaa", "aaabbaaaaaaa", "aaaabbaaaaaa", "aaaaabbaaaaa",
          "aaaaaabbaaaa", "aaaaaaabbaaa", "aaaaaaaabbaa", "aaaaaaaaaaaa"},
         3,
         4,
         6},
        {"a bay on the map's edge does not close onto the edge",
         {"aabbbbbaa", "aabbbbbaa", "aaabbbaaa", "aaaaaaaaa", "aaaaaaaaa"},
         10,
         3,
         4},
        {"two arcs between the same two corners do not fold onto each other",
         {"aaaaaaaaaa", "aaaaaaaaaa", "aabbbbbbaa", "aabbbbbbaa", "aaccccccaa", "aaccccccaa", "aaaaaaaaaa"},
         10,
         3,
         6},
        {"nor does a one-pixel strip along another's straight border",
         {"aaaaaaaaaa", "aaaaaaaaaa", "aabbbbbbaa", "acccccccca", "aaaaaaaaaa"},
         10,
         3,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outlines before = outlinesOf(c.rows);
        // simplifyOutlines works in place, so the traced outlines are kept apart for the
        // comparison.
        Outlines after = before;
        simplifyOutlines(after, c.tolerance, 1, 1);
        expectSound(before, after, c.tolerance, 1, 1);
        EXPECT_GE(pointsBetween(after, A, B), c.fewest);
        EXPECT_LE(pointsBetween(after, A, B), c.most);
        EXPECT_LT(after.points.size(), before.points.size()) << "something could be simplified";
    }
}

TEST(OutlineSimplify, ClosedArcKeepsThreeCornersWhateverTheTolerance) {
    const Outlines before = outlinesOf({"aaaaaa", "abbbba", "abbbba", "abbbba", "aaaaaa"});
    // The block is 4 by 3, so cutting off a corner moves it 4 * 3 / 5 = 2.4. At 0.5 all four
    // corners stay, 5 points with the first repeated at the end; at 3 one goes. Even at 1e6 a
    // triangle remains.
    for (const auto& [tolerance, count] : {std::pair<double, std::uint32_t>{0.5, 5}, {3, 4}, {1e6, 4}}) {
        SCOPED_TRACE(tolerance);
        Outlines after = before;
        simplifyOutlines(after, tolerance, 1, 1);
        expectSound(before, after, tolerance, 1, 1);
        for (const OutlineArc& arc : after.arcs)
            if (arc.right == 1) {
                EXPECT_EQ(arc.count, count);
            }
    }
}

// Distances are in map units. The step's corners stand 1.96 units off the
// shortcut with square pixels, 1.99 with pixels twice as wide as high and
// 3.71 with pixels twice as high as wide.
TEST(OutlineSimplify, MeasuresInMapUnits) {
    const Outlines before = outlinesOf({"aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa",
                                        "aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa",
                                        "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"});
    // The third and fourth rows differ only in which axis is stretched yet expect 2 and 4 points,
    // so swapped units would be noticed. In the last row the corners are 19.6 units off, far
    // beyond 2.5.
    const struct {
        double unitX, unitY, tolerance;
        std::size_t points;
    } cases[] = {{1, 1, 2.5, 2}, {1, 1, 1.9, 4}, {2, 1, 2.5, 2}, {1, 2, 2.5, 4}, {1, 2, 3.8, 2}, {10, 10, 2.5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unitX) + " by " + std::to_string(c.unitY) + ", " + std::to_string(c.tolerance));
        Outlines after = before;
        simplifyOutlines(after, c.tolerance, c.unitX, c.unitY);
        expectSound(before, after, c.tolerance, c.unitX, c.unitY);
        EXPECT_EQ(pointsBetween(after, 0, 1), c.points);
    }
}

// Random grids full of what trips simplification up: patches touching at
// corners, holes, one-pixel islands and strips, the map's edge.
TEST(OutlineSimplify, RandomGridsStaySound) {
    // The fixed seed gives the same grids on each run. The plain remainder keeps them the same
    // across standard libraries too, which std::uniform_int_distribution does not promise.
    std::mt19937 random(7);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    for (int round = 0; round < 12; ++round) {
        // Grids are 12 to 35 wide and 8 to 27 high, with 2 to 7 seeds.
        const unsigned width = 12 + below(24), height = 8 + below(20), seeds = 2 + below(6);
        std::vector<std::pair<unsigned, unsigned>> at;
        for (unsigned s = 0; s < seeds; ++s) at.push_back({below(width), below(height)});
        std::vector<std::string> rows(height, std::string(width, 'a'));
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                unsigned nearest = 0;
                // Each pixel joins its nearest seed, the lower number winning a tie. The unsigned
                // differences may wrap, but their squares come out right: 3 - 5 wraps to 2^32 - 2,
                // whose square is 4 modulo 2^32.
                for (unsigned s = 1; s < seeds; ++s)
                    if ((at[s].first - x) * (at[s].first - x) + (at[s].second - y) * (at[s].second - y) <
                        (at[nearest].first - x) * (at[nearest].first - x) +
                            (at[nearest].second - y) * (at[nearest].second - y))
                        nearest = s;
                rows[y][x] = static_cast<char>('a' + nearest);
                // About 12 pixels in 100 are then overwritten, a fifth of them with no region,
                // which makes the holes and specks.
                if (below(100) < 12) rows[y][x] = below(5) == 0 ? '.' : static_cast<char>('a' + below(seeds));
            }
        const Outlines before = outlinesOf(rows);
        // The tolerance of 1e6 is larger than any of these grids, so there distance never holds a
        // cut back and only the other rules do. The last entry has pixels five times as wide as
        // high.
        for (const auto& [tolerance, ux, uy] :
             {std::tuple<double, double, double>{0.8, 1, 1}, {2, 1, 1}, {5, 1, 1}, {1e6, 1, 1}, {3, 2.5, 0.5}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", tolerance " + std::to_string(tolerance));
            Outlines after = before;
            simplifyOutlines(after, tolerance, ux, uy);
            expectSound(before, after, tolerance, ux, uy);
            // Stops at the first grid that fails and prints it, so it can be copied into a case of
            // its own.
            if (::testing::Test::HasFailure()) {
                for (const std::string& row : rows) std::cerr << row << "\n";
                return;
            }
        }
    }
}

}  // namespace
