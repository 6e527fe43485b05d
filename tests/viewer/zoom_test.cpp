/*
 * Zooms a real window's view about a pointer pixel and checks that the map point under it stays
 * put, that the view and zoomLevel change together, and that steps beyond a bound are refused.
 * Steps go straight to zoomViewAt, or through applyWheelRule with hand-made wheel events. The zoom
 * is held in two places, the window's view and zoomLevel, so a test that starts over has to reset
 * both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gl_support.h"
#include "map_state_fixture.h"
#include "mapdata/map_state.h"
#include "test_support.h"
#include "viewer/zoom.h"

namespace {

sf::Event::MouseWheelScrollEvent wheelEvent(float delta, int x, int y,
                                            sf::Mouse::Wheel wheel = sf::Mouse::VerticalWheel) {
    sf::Event::MouseWheelScrollEvent event{};
    event.wheel = wheel;
    event.delta = delta;
    event.x = x;
    event.y = y;
    return event;
}

// The gap to the next float above: at 4096 it is 2^-11, about 0.0005.
float ulp(float value) { return std::nextafter(value, INFINITY) - value; }

class Zoom : public MapStateTest {
protected:
    // GoogleTest builds a new fixture for each test, so no view carries over from one test to the
    // next.
    ViewerWindow w{4096, 3072};
};

TEST_F(Zoom, OneStepInAndOneOutGiveZoomLevelExactlyOne) {
    zoomViewAt({300, 200}, w.window, 1.f / ZOOM_STEP);
    // EXPECT_EQ on floats allows no rounding slack: a step and its inverse must multiply to
    // exactly 1, in either order.
    EXPECT_EQ(zoomLevel, 1.f / ZOOM_STEP);
    zoomViewAt({300, 200}, w.window, ZOOM_STEP);
    EXPECT_EQ(zoomLevel, 1.0f);
    zoomViewAt({300, 200}, w.window, ZOOM_STEP);
    zoomViewAt({300, 200}, w.window, 1.f / ZOOM_STEP);
    EXPECT_EQ(zoomLevel, 1.0f);
}

TEST_F(Zoom, TheMapPointUnderThePointerStaysUnderIt) {
    const sf::Vector2i pixel(731, 154);
    // Every later step is compared with this first reading, not with the step before, so small
    // drifts cannot add up unseen.
    const sf::Vector2f anchor = w.window.mapPixelToCoords(pixel);
    for (int step = 0; step < 60; ++step) {
        zoomViewAt(pixel, w.window, 1.f / ZOOM_STEP);
        const sf::Vector2f now = w.window.mapPixelToCoords(pixel);
        // Float rounding: a hundredth of a pixel, or a few units in the last
        // place of the map's coordinates once the view is that small.
        const float tolerance = std::max(w.window.getView().getSize().x / 1024.f / 100.f, 4.f * ulp(4096.f));
        // At the full view the tolerance is 4096 / 1024 / 100 = 0.04 map units; below a width of
        // 200 the floor of 4 ulps, about 0.002, takes over.
        ASSERT_NEAR(now.x, anchor.x, tolerance) << "step " << step;
        ASSERT_NEAR(now.y, anchor.y, tolerance) << "step " << step;
    }
    // Ninety steps out undo the sixty in and go thirty past the start.
    for (int step = 0; step < 90; ++step) zoomViewAt(pixel, w.window, ZOOM_STEP);
    const sf::Vector2f now = w.window.mapPixelToCoords(pixel);
    EXPECT_NEAR(now.x, anchor.x, 0.5f);
    EXPECT_NEAR(now.y, anchor.y, 0.5f);
    // The view's size stays the map's size times zoomLevel.
    EXPECT_NEAR(w.window.getView().getSize().x / 4096.f, zoomLevel, zoomLevel * 1e-4f);
}

TEST_F(Zoom, WheelRuleTakesOneStepByTheSignOfDeltaOnly) {
    const sf::View start = w.window.getView();
    applyWheelRule(wheelEvent(0.f, 500, 400), w.window);
    EXPECT_EQ(zoomLevel, 1.0f);
    EXPECT_EQ(w.window.getView().getSize(), start.getSize());
    EXPECT_EQ(w.window.getView().getCenter(), start.getCenter());

    // A delta of 3 is still one step in, not three.
    applyWheelRule(wheelEvent(3.f, 100, 100), w.window);
    const sf::View afterThree = w.window.getView();
    EXPECT_EQ(zoomLevel, 1.f / ZOOM_STEP);

    // setView leaves zoomLevel alone, so both go back by hand before the next event.
    w.window.setView(start);
    zoomLevel = 1.0f;
    applyWheelRule(wheelEvent(0.25f, 100, 100), w.window);  // a fraction of a notch
    EXPECT_EQ(w.window.getView().getSize(), afterThree.getSize());
    EXPECT_EQ(w.window.getView().getCenter(), afterThree.getCenter());

    // The horizontal wheel obeys the same rule: a negative delta takes one step out, back to 1.
    applyWheelRule(wheelEvent(-1.f, 100, 100, sf::Mouse::HorizontalWheel), w.window);
    EXPECT_EQ(zoomLevel, 1.0f);
}

TEST_F(Zoom, ExtremeStepsAreRefusedAndTheMapComesBack) {
    const sf::Vector2i pixel(400, 300);
    const sf::View start = w.window.getView();
    for (float factor : {ZOOM_STEP, 1.f / ZOOM_STEP}) {
        SCOPED_TRACE(factor);
        int taken = 0;
        for (int step = 0; step < 5000; ++step) {
            const float before = zoomLevel;
            zoomViewAt(pixel, w.window, factor);
            // A refused step leaves zoomLevel as it was, so only steps that took effect are
            // counted.
            if (zoomLevel != before) ++taken;
        }
        ASSERT_LT(taken, 5000) << "the storm must meet the bound";
        // This refers to the window's own view, so it must be read before the steps back change
        // it.
        const sf::View& limit = w.window.getView();
        ASSERT_TRUE(std::isfinite(limit.getSize().x) && std::isfinite(limit.getCenter().x));
        // isnormal also rules out zero and subnormal values, which have lost precision.
        ASSERT_TRUE(std::isnormal(limit.getSize().x) && std::isnormal(zoomLevel));
        const sf::Vector2f mapped = w.window.mapPixelToCoords(pixel);
        ASSERT_TRUE(std::isfinite(mapped.x) && std::isfinite(mapped.y));

        // Undoing only the steps taken matters: 5000 steps back would run far past the start.
        for (int step = 0; step < taken; ++step) zoomViewAt(pixel, w.window, 1.f / factor);
        EXPECT_NEAR(zoomLevel, 1.0f, 1e-3f);
        EXPECT_NEAR(w.window.getView().getSize().x, start.getSize().x, start.getSize().x * 1e-3f);
        EXPECT_NEAR(w.window.getView().getCenter().x, start.getCenter().x, start.getSize().x * 1e-2f);
        EXPECT_NEAR(w.window.getView().getCenter().y, start.getCenter().y, start.getSize().y * 1e-2f);
        w.window.setView(start);
        zoomLevel = 1.0f;
    }
}

TEST_F(Zoom, AfterAResizeThePointStillStaysUnderThePointer) {
    w.window.setSize({700, 500});
    w.pumpEvents();
    const sf::Vector2i pixel(650, 80);
    // Read after the resize, because the stretched map puts another point under the same pixel: x
    // 650 is map x 2600 in a window 1024 wide, but about 3803 in one 700 wide.
    const sf::Vector2f anchor = w.window.mapPixelToCoords(pixel);
    for (int step = 0; step < 20; ++step) zoomViewAt(pixel, w.window, 1.f / ZOOM_STEP);
    const sf::Vector2f now = w.window.mapPixelToCoords(pixel);
    EXPECT_NEAR(now.x, anchor.x, 0.05f);
    EXPECT_NEAR(now.y, anchor.y, 0.05f);
}

}  // namespace
