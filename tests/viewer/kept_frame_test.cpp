// The kept frame against a full redraw, frame after frame: long random runs
// of pointer moves, border crossings, zooms, resizes and pointers outside the
// window, on maps that overlap, magnify and shrink their labels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "captured_stderr.h"
#include "gl_support.h"
#include "map_state_fixture.h"
#include "test_support.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "viewer/kept_frame.h"
#include "viewer/viewer.h"
#include "viewer/zoom.h"

namespace {

class KeptFrameTest : public MapStateTest {};

// What the test placed: a region's rectangle in map units (0 x 0: its image failed to load).
struct Placed {
    float x, y, width, height;
};

// Adds the regions to the map state and builds the map, its images packed
// into atlas pages of `pageSide` pixels a side unless that is 0.
std::vector<Placed> build(const std::vector<Placed>& regions, std::mt19937& random, unsigned pageSide = 0) {
    std::uniform_int_distribution<int> shade(40, 250);
    for (const Placed& r : regions)
        addRegion(static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height),
                  sf::Color(static_cast<sf::Uint8>(shade(random)), static_cast<sf::Uint8>(shade(random)),
                            static_cast<sf::Uint8>(shade(random)), 255));
    if (pageSide > 0) packRegions(pageSide);
    buildMap();
    return regions;
}

// The first pair whose colours or label scale are not what the pointer and
// the zoom level make them, by the rule written out here; "" if none.
std::string firstWrongPair(const std::vector<Placed>& regions, sf::Vector2f cursor) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Placed& r = regions[i];
        const bool lit = r.x <= cursor.x && cursor.x < r.x + r.width && r.y <= cursor.y && cursor.y < r.y + r.height;
        const float scale = lit ? zoomLevel * 1.1f : zoomLevel;
        if (regionSprites[i].getColor() != (lit ? sf::Color(255, 0, 0, 255) : sf::Color(255, 255, 255, 255)) ||
            regionLabels[i].getFillColor() != (lit ? sf::Color(255, 255, 0, 255) : sf::Color(0, 0, 0, 255)) ||
            regionLabels[i].getScale() != sf::Vector2f(scale, scale))
            return "pair " + std::to_string(i) + (lit ? " should be lit" : " should be plain");
    }
    return "";
}

// Drives the viewer's frame code through `steps` random frames. After each,
// the frame must equal a full redraw of the same state, the pairs' states
// must follow the hover rule, and a frame in which neither the view nor the
// lit set changed must have redrawn nothing.
void runRandomFrames(ViewerWindow& w, const std::vector<Placed>& regions, std::mt19937& random, int steps) {
    // No time to settle: the test's window is never moved by a window manager.
    KeptFrame frame(sf::Time::Zero);
    sf::Vector2i pointer(0, 0);
    std::vector<bool> litBefore;
    auto litSet = [&] {
        std::vector<bool> lit;
        for (const sf::Sprite& sprite : regionSprites) lit.push_back(sprite.getColor() == sf::Color(255, 0, 0));
        return lit;
    };
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::size_t partial = 0, idle = 0;
    sf::Vector2u sizeTwoBefore = w.window.getSize();

    for (int step = 0; step < steps; ++step) {
        w.pumpEvents();
        const sf::View viewBefore = w.window.getView();
        const sf::Vector2u sizeBefore = w.window.getSize();
        std::string what;
        const int action = pick(0, 99);
        if (action < 35) {  // anywhere in the window, or a little outside it
            pointer = {pick(-40, static_cast<int>(sizeBefore.x) + 40), pick(-40, static_cast<int>(sizeBefore.y) + 40)};
            what = "move";
        } else if (action < 65 && !regions.empty()) {  // just across one of a region's edges
            const Placed& r = regions[static_cast<std::size_t>(pick(0, static_cast<int>(regions.size()) - 1))];
            const sf::Vector2f corner(pick(0, 1) ? r.x : r.x + r.width, pick(0, 1) ? r.y : r.y + r.height);
            pointer = w.window.mapCoordsToPixel(corner) + sf::Vector2i(pick(-2, 2), pick(-2, 2));
            what = "edge";
        } else if (action < 75) {
            what = "rest";
        } else if (action < 85) {  // one or a few wheel events at the pointer, in or out
            const float delta = pick(0, 1) ? 1.f : -1.f;
            for (int n = pick(1, 3); n > 0; --n) {
                sf::Event::MouseWheelScrollEvent wheel{};
                wheel.delta = delta;
                wheel.x = pointer.x;
                wheel.y = pointer.y;
                applyWheelRule(wheel, w.window);
            }
            what = delta > 0 ? "zoom in" : "zoom out";
        } else if (action < 90) {
            w.resizeTo({static_cast<unsigned>(pick(300, 1100)), static_cast<unsigned>(pick(250, 900))});
            what = "resize";
        } else {  // far outside the window: what lies under it there is still lit
            pointer = {pick(-3000, 3000), pick(-3000, 3000)};
            what = "far away";
        }
        SCOPED_TRACE("frame " + std::to_string(step) + " after " + what + ", pointer at " + std::to_string(pointer.x) +
                     "," + std::to_string(pointer.y) + ", zoom level " + std::to_string(zoomLevel));

        frame.draw(w.window, pointer);
        const sf::Image kept = frameOf(w.window);
        ASSERT_EQ(firstWrongPair(regions, w.window.mapPixelToCoords(pointer)), "");
        const std::vector<bool> lit = litSet();
        const KeptFrame::Work work = frame.lastWork();
        const bool sameView = w.window.getSize() == sizeBefore && sizeBefore == sizeTwoBefore &&
                              w.window.getView().getTransform() == viewBefore.getTransform() && step > 1;
        sizeTwoBefore = sizeBefore;
        if (sameView) {
            EXPECT_FALSE(work.full) << "only the lit set changed";
            if (lit == litBefore) {
                EXPECT_EQ(work.pairsDrawn, 0u) << "nothing changed";
            }
            partial += 1;
            idle += lit == litBefore;
        }
        litBefore = lit;

        // Today's full redraw, on the same window cleared.
        w.window.clear(sf::Color(0, 40, 255));
        drawMap(w.window, pointer);
        // The window system resizes the window's buffers during the first
        // frame at a new size, whoever draws it: that frame may be torn.
        if (w.window.getSize() == sizeBefore) {
            ASSERT_EQ(differences(frameOf(w.window), kept), "");
        }
        w.window.display();
    }
    // The run must have taken both roads often enough to mean something.
    EXPECT_GT(partial, static_cast<std::size_t>(steps) / 3);
    EXPECT_GT(partial - idle, static_cast<std::size_t>(steps) / 10);
}

TEST_F(KeptFrameTest, OverlappingRegionsStretchedUnevenly) {
    std::mt19937 random(1);
    ViewerWindow w(1600, 1000);
    std::vector<Placed> regions;
    std::uniform_int_distribution<int> x(-50, 1500), y(-50, 950), side(20, 320);
    for (int i = 0; i < 45; ++i) {
        const int kind = i % 9;
        // Mostly overlapping images; some tiny ones whose labels reach far
        // beyond them, and some that failed to load and show their label only.
        const float width = kind == 0 ? 4.f : kind == 1 ? 0.f : static_cast<float>(side(random));
        const float height = kind == 0 ? 4.f : kind == 1 ? 0.f : static_cast<float>(side(random));
        regions.push_back(
            {static_cast<float>(std::max(0, x(random))), static_cast<float>(std::max(0, y(random))), width, height});
    }
    build(regions, random);
    runRandomFrames(w, regions, random, randomisedSteps(250));
}

// Four window pixels per map unit: a label's glyph quads and their smoothed
// edges reach several pixels past its bounds.
TEST_F(KeptFrameTest, MagnifiedLabels) {
    std::mt19937 random(2);
    ViewerWindow w(256, 200);
    std::vector<Placed> regions;
    std::uniform_int_distribution<int> x(0, 240), y(0, 190), side(3, 70);
    for (int i = 0; i < 14; ++i)
        regions.push_back({static_cast<float>(x(random)), static_cast<float>(y(random)),
                           static_cast<float>(side(random)), static_cast<float>(side(random))});
    build(regions, random);
    runRandomFrames(w, regions, random, randomisedSteps(200));
}

// A map four times the window, as the demo is: small labels on small
// regions that tile the map edge to edge.
TEST_F(KeptFrameTest, ShrunkenTiledMap) {
    std::mt19937 random(3);
    ViewerWindow w(4096, 3072);
    std::vector<Placed> regions;
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 16; ++column)
            regions.push_back({column * 256.f, row * 256.f, 256.f + static_cast<float>(row % 2), 256.f});
    build(regions, random);
    runRandomFrames(w, regions, random, randomisedSteps(200));
}

// The same from atlas pages: partial redraws draw runs of pairs as whole
// frames do, to the pixel.
TEST_F(KeptFrameTest, MagnifiedLabelsFromPages) {
    std::mt19937 random(4);
    ViewerWindow w(256, 200);
    std::vector<Placed> regions;
    std::uniform_int_distribution<int> x(0, 240), y(0, 190), side(0, 70);
    for (int i = 0; i < 30; ++i)
        regions.push_back({static_cast<float>(x(random)), static_cast<float>(y(random)),
                           static_cast<float>(side(random)), static_cast<float>(side(random))});
    build(regions, random, 256);
    ASSERT_GT(regionAtlas.pages().size(), 1u);
    runRandomFrames(w, regions, random, randomisedSteps(200));
}

// A crossing from one region into its neighbour redraws those two and
// nothing of the rest of the map.
TEST_F(KeptFrameTest, ACrossingRedrawsOnlyThePairsItTouches) {
    ViewerWindow w(1100, 880);
    for (std::uint32_t row = 0; row < 8; ++row)
        for (std::uint32_t column = 0; column < 10; ++column) addRegion(column * 110, row * 110, 100, 100);
    buildMap();
    KeptFrame frame(sf::Time::Zero);
    auto pixelOf = [&](float x, float y) { return w.window.mapCoordsToPixel({x, y}); };

    frame.draw(w.window, pixelOf(150, 150));  // region 11
    EXPECT_TRUE(frame.lastWork().full) << "the first frame";
    w.window.display();
    frame.draw(w.window, pixelOf(150, 150));
    EXPECT_TRUE(frame.lastWork().full) << "the first frame at this size was not kept";
    frame.draw(w.window, pixelOf(160, 170));
    EXPECT_FALSE(frame.lastWork().full);
    EXPECT_EQ(frame.lastWork().pairsDrawn, 0u) << "moving within one region";
    frame.draw(w.window, pixelOf(270, 170));  // into region 12
    EXPECT_FALSE(frame.lastWork().full);
    EXPECT_EQ(frame.lastWork().pairsDrawn, 2u);
    // Within the two regions' rectangle, give or take a few pixels.
    const sf::IntRect both(pixelOf(110, 110) - sf::Vector2i(4, 4),
                           pixelOf(320, 210) - pixelOf(110, 110) + sf::Vector2i(8, 8));
    sf::IntRect common;
    EXPECT_TRUE(both.intersects(frame.lastWork().redrawn, common) && common == frame.lastWork().redrawn);
    frame.draw(w.window, pixelOf(270, 170));
    EXPECT_EQ(frame.lastWork().pairsDrawn, 0u) << "at rest";

    zoomViewAt(pixelOf(270, 170), w.window, 1.f / 1.08f);
    frame.draw(w.window, pixelOf(270, 170));
    EXPECT_TRUE(frame.lastWork().full) << "after a zoom";
    w.resizeTo({900, 700});
    frame.draw(w.window, {5, 5});
    EXPECT_TRUE(frame.lastWork().full) << "after a resize";
}

// A new or resized window may still be settling: its frames are drawn whole
// until it has kept its size for the settling time, and kept only after that.
TEST_F(KeptFrameTest, FramesAreKeptOnlyOnceTheWindowHasSettled) {
    ViewerWindow w(1024, 800);
    addRegion(100, 100, 200, 200);
    buildMap();
    sf::Time now = sf::seconds(5);
    KeptFrame frame(sf::seconds(0.25f), 0, [&] { return now; });
    auto drawAt = [&](sf::Vector2i pointer) {
        frame.draw(w.window, pointer);
        w.window.display();
        return frame.lastWork();
    };
    auto expectSettlesAfter = [&](const std::string& when) {
        const sf::Time start = now;
        for (const float elapsed : {0.f, 0.1f, 0.249f}) {
            now = start + sf::seconds(elapsed);
            EXPECT_TRUE(drawAt({10, 10}).full) << when << ", " << elapsed << " s on";
        }
        now = start + sf::seconds(0.25f);
        EXPECT_TRUE(drawAt({10, 10}).full) << when << ": the first frame kept is drawn whole";
        const KeptFrame::Work moved = drawAt({150, 150});
        EXPECT_FALSE(moved.full) << when << ", once settled";
        EXPECT_EQ(moved.pairsDrawn, 1u) << when;
    };
    expectSettlesAfter("a new window");
    w.resizeTo({900, 700});
    expectSettlesAfter("a resized window");
}

// A window larger than the GL's largest texture (a maximised window on a
// small GPU) cannot keep its frame: every frame is drawn whole, as right as
// ever, and without a word on stderr.
TEST_F(KeptFrameTest, AWindowLargerThanTheLargestTextureIsDrawnWholeAndQuietly) {
    ViewerWindow w(1024, 800);
    addRegion(100, 100, 200, 200);
    buildMap();
    KeptFrame frame(sf::Time::Zero, 1000);
    const std::string errors = stderrOf([&] {
        for (const sf::Vector2i pointer : {sf::Vector2i(10, 10), sf::Vector2i(150, 150), sf::Vector2i(160, 160)}) {
            frame.draw(w.window, pointer);
            EXPECT_TRUE(frame.lastWork().full);
            EXPECT_EQ(frameOf(w.window).getPixel(120, 120),
                      pointer.x > 100 ? sf::Color(255, 0, 0) : sf::Color(255, 255, 255));
            w.window.display();
        }
    });
    EXPECT_EQ(errors, "");
}

}  // namespace
