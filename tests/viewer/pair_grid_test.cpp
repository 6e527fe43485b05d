// The grid that finds pairs near a point or an area must never miss one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "viewer/pair_grid.h"

namespace {

// Closed intervals, as the grid promises them.
bool meets(const sf::FloatRect& box, const sf::FloatRect& area) {
    // A width or height may be negative, so the two edges are put in order first: left 10 with
    // width -4 gives l = 6 and r = 10.
    const double l = std::fmin(box.left, box.left + box.width), r = std::fmax(box.left, box.left + box.width);
    const double t = std::fmin(box.top, box.top + box.height), b = std::fmax(box.top, box.top + box.height);
    const double al = std::fmin(area.left, area.left + area.width), ar = std::fmax(area.left, area.left + area.width);
    const double at = std::fmin(area.top, area.top + area.height), ab = std::fmax(area.top, area.top + area.height);
    // Touching counts as meeting: a box ending at 10 meets a point at 10. A comparison with NaN is
    // false, so a box whose edges are NaN is never demanded of the grid.
    return l <= ar && al <= r && t <= ab && at <= b;
}

// Every query must offer each pair whose box meets it, in list order, once.
void expectNothingMissed(PairGrid& grid, const std::vector<sf::FloatRect>& boxes, const sf::FloatRect& area) {
    const std::vector<std::size_t> found = grid.around(area);
    // Order comes first because the next two checks rest on it: adjacent_find sees only
    // neighbouring duplicates, and binary_search needs a sorted list.
    ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
    ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a pair offered twice";
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The check runs one way: the grid may offer boxes that do not meet the area, but may not
        // leave out one that does.
        if (!meets(boxes[i], area)) continue;
        ASSERT_TRUE(std::binary_search(found.begin(), found.end(), i))
            << "pair " << i << " missed by the area at " << area.left << "," << area.top;
    }
}

TEST(PairGrid, OffersEveryPairThatMeetsAPointOrAnArea) {
    // The fixed seed repeats the same random numbers, so a failure can be run again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-500.f, 5000.f), side(0.f, 300.f), unit(0.f, 1.f);
    std::vector<sf::FloatRect> boxes;
    for (int i = 0; i < 600; ++i) {
        // One draw picks the sort of box: three slices of 5% for the odd ones, the remaining 85%
        // for ordinary boxes.
        const float kind = unit(random);
        if (kind < 0.05f) {  // spanning most of the map
            boxes.emplace_back(at(random) - 3000.f, at(random) - 3000.f, 6000.f, 5000.f);
        } else if (kind < 0.1f) {  // empty, as an image that failed to load
            boxes.emplace_back(at(random), at(random), 0.f, 0.f);
        } else if (kind < 0.15f) {  // measured from the other corner
            boxes.emplace_back(at(random), at(random), -side(random), -side(random));
        } else {
            boxes.emplace_back(at(random), at(random), side(random), side(random));
        }
    }
    PairGrid grid;
    grid.build(boxes);
    for (int q = 0; q < 2000; ++q) {
        // Points anywhere, on the boxes' own corners, and areas of every size.
        const sf::FloatRect& box = boxes[static_cast<std::size_t>(q) % boxes.size()];
        expectNothingMissed(grid, boxes, {at(random), at(random), 0.f, 0.f});
        // The corner is the same float sum that meets() computes, so the point lies exactly on the
        // box's edge, where a half-open comparison would lose it.
        expectNothingMissed(grid, boxes, {box.left + box.width, box.top + box.height, 0.f, 0.f});
        expectNothingMissed(grid, boxes, {at(random), at(random), side(random) * 4.f, side(random)});
    }
}

TEST(PairGrid, CopesWithWhatNoMapShouldHold) {
    struct Case {
        const char* name;
        std::vector<sf::FloatRect> boxes;
    };
    // Floats near 2^32 are 512 apart, so huge + 1 rounds back to huge and a side of 1 vanishes
    // there.
    const float huge = 4294967296.f, nan = std::nanf("");
    const Case cases[] = {
        {"no pairs", {}},
        {"all in one point", std::vector<sf::FloatRect>(50, sf::FloatRect(10.f, 10.f, 0.f, 0.f))},
        {"one line", {{0.f, 5.f, 100.f, 0.f}, {50.f, 5.f, 200.f, 0.f}, {0.f, 5.f, 0.f, 0.f}}},
        {"far apart", {{0.f, 0.f, 1.f, 1.f}, {huge, huge, 1.f, 1.f}, {huge / 2, 0.f, 1.f, 1.f}}},
        {"not finite", {{nan, 0.f, 1.f, 1.f}, {0.f, 0.f, INFINITY, 1.f}, {3.f, 3.f, 1.f, 1.f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairGrid grid;
        grid.build(c.boxes);
        // The NaN area meets no box, so that query checks only that the answer is sorted and free
        // of duplicates.
        for (const sf::FloatRect& area : {sf::FloatRect(0.f, 0.f, 0.f, 0.f), sf::FloatRect(3.5f, 3.5f, 0.f, 0.f),
                                          sf::FloatRect(10.f, 10.f, 0.f, 0.f), sf::FloatRect(-1.f, -1.f, 1e10f, 1e10f),
                                          sf::FloatRect(huge, huge, 0.f, 0.f), sf::FloatRect(nan, nan, 0.f, 0.f)})
            expectNothingMissed(grid, c.boxes, area);
    }
}

}  // namespace
