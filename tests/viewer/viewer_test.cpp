#include <gtest/gtest.h>

#include "gl_support.h"
#include "map_state_fixture.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "test_support.h"
#include "viewer/viewer.h"
#include "viewer/zoom.h"

#include <cstring>

namespace {

bool isLit(std::size_t i) { return regionSprites[i].getColor() == sf::Color::Red; }

class Viewer : public MapStateTest {};

// The first pair whose colours or label scale are not what the pointer and
// the zoom level make them after a frame, off-view pairs included; "" if none.
std::string firstStalePair(const sf::RenderWindow& window) {
    const sf::Vector2f cursor = window.mapPixelToCoords(sf::Mouse::getPosition(window));
    for (std::size_t i = 0; i < regionSprites.size(); ++i) {
        const bool lit = regionSprites[i].getGlobalBounds().contains(cursor);
        const float scale = lit ? zoomLevel * 1.1f : zoomLevel;
        if (regionSprites[i].getColor() != (lit ? sf::Color::Red : sf::Color::White) ||
            regionLabels[i].getFillColor() != (lit ? HOVER_YELLOW : sf::Color::Black) ||
            regionLabels[i].getScale() != sf::Vector2f(scale, scale))
            return "pair " + std::to_string(i) + (lit ? " (lit)" : " (plain)") + ", label scale " +
                   std::to_string(regionLabels[i].getScale().x) + " at zoom level " + std::to_string(zoomLevel);
    }
    return "";
}

// Culling must not change a single pixel: compares the frame drawMap makes
// with the same pairs, in the state drawMap left them, all drawn unculled.
// Then every pair's state must be up to date.
void expectCullingChangesNoPixel(ViewerWindow& w, sf::Vector2i pointer, const std::string& what) {
    const sf::Image culled = w.drawWithPointerAt(pointer);
    w.window.clear(BACKGROUND);
    for (std::size_t i = 0; i < regionSprites.size(); ++i) {
        w.window.draw(regionSprites[i]);
        w.window.draw(regionLabels[i]);
    }
    const sf::Image full = frameOf(w.window);
    w.window.display();
    ASSERT_EQ(culled.getSize(), full.getSize());
    const std::size_t bytes = std::size_t{culled.getSize().x} * culled.getSize().y * 4;
    EXPECT_EQ(std::memcmp(culled.getPixelsPtr(), full.getPixelsPtr(), bytes), 0) << what;
    EXPECT_EQ(firstStalePair(w.window), "") << what;
}

TEST_F(Viewer, WindowMatchesTheViewerAndTheViewSpansTheMap) {
    ViewerWindow w(4096, 3072);
    EXPECT_EQ(w.window.getSize(), sf::Vector2u(1024, 800));
    EXPECT_EQ(w.window.getView().getCenter(), sf::Vector2f(2048, 1536));
    EXPECT_EQ(w.window.getView().getSize(), sf::Vector2f(4096, 3072));
    resolutionX = 4294967295u;  // rounds to 2^32, as a float must
    EXPECT_EQ(mapView().getSize().x, 4294967296.f);
    EXPECT_EQ(mapView().getCenter().x, 2147483648.f);
}

TEST_F(Viewer, HoverTestIsTheHalfOpenRectangle) {
    ViewerWindow w(1024, 800);
    addRegion(100, 100, 50, 40);
    buildMap();
    const struct {
        sf::Vector2i pixel;
        bool lit;
    } cases[] = {
        {{100, 100}, true},   // left and top edges are inside
        {{149, 139}, true},   // last pixel inside
        {{150, 120}, false},  // right edge (left + width) is outside
        {{120, 140}, false},  // bottom edge (top + height) is outside
        {{99, 120}, false},  {{120, 99}, false},
    };
    for (const auto& c : cases) {
        const sf::Image frame = w.drawWithPointerAt(c.pixel);
        EXPECT_EQ(isLit(0), c.lit) << c.pixel.x << "," << c.pixel.y;
        // A white image is drawn red when lit, unchanged otherwise.
        EXPECT_EQ(frame.getPixel(110, 105), c.lit ? sf::Color::Red : sf::Color::White);
    }
}

TEST_F(Viewer, ColoursAndLabelScalesFollowThePointerEveryFrame) {
    ViewerWindow w(1024, 800);
    addRegion(200, 200, 200, 200);
    buildMap();
    zoomLevel = 2.0f;  // labels are scaled by the zoom, hovered ones by a tenth more

    const sf::Image lit = w.drawWithPointerAt({300, 300});
    EXPECT_EQ(regionSprites[0].getColor(), sf::Color(255, 0, 0, 255));
    EXPECT_EQ(regionLabels[0].getFillColor(), sf::Color(255, 255, 0, 255));
    EXPECT_EQ(regionLabels[0].getScale(), sf::Vector2f(2.0f * 1.1f, 2.0f * 1.1f));
    EXPECT_TRUE(boxOf(lit, HOVER_YELLOW, {250, 250, 100, 150}).width > 0);

    const sf::Image plain = w.drawWithPointerAt({600, 600});
    EXPECT_EQ(regionSprites[0].getColor(), sf::Color(255, 255, 255, 255));
    EXPECT_EQ(regionLabels[0].getFillColor(), sf::Color(0, 0, 0, 255));
    EXPECT_EQ(regionLabels[0].getScale(), sf::Vector2f(2.0f, 2.0f));
    EXPECT_TRUE(boxOf(plain, sf::Color::Black, {250, 250, 100, 150}).width > 0);
    EXPECT_FALSE(boxOf(plain, HOVER_YELLOW, {250, 250, 100, 150}).width > 0);
    EXPECT_EQ(plain.getPixel(700, 700), BACKGROUND);
}

TEST_F(Viewer, OverlappingRegionsAreLitTogetherAndEmptyImagesNever) {
    ViewerWindow w(1024, 800);
    addRegion(100, 100, 200, 200);
    addRegion(200, 200, 200, 200);
    addRegion(250, 250, 0, 0);  // its image failed to load
    buildMap();

    const sf::Image frame = w.drawWithPointerAt({250, 250});
    EXPECT_TRUE(isLit(0));
    EXPECT_TRUE(isLit(1));
    EXPECT_FALSE(isLit(2));
    EXPECT_EQ(regionLabels[2].getFillColor(), sf::Color::Black);
    // The empty region's label is drawn at its corner even though no image is.
    EXPECT_TRUE(boxOf(frame, sf::Color::Black, {250, 250, 40, 50}).width > 0);
}

TEST_F(Viewer, EmptyMapShowsOnlyTheClearColour) {
    ViewerWindow w(1024, 800);
    const sf::Image frame = w.drawWithPointerAt({10, 10});
    EXPECT_EQ(frame.getPixel(0, 0), BACKGROUND);
    EXPECT_EQ(frame.getPixel(1023, 799), BACKGROUND);
}

TEST_F(Viewer, ResizeStretchesTheMapAndHoverStillFindsTheRegion) {
    ViewerWindow w(1024, 800);
    addRegion(512, 400, 100, 100);
    buildMap();
    w.window.setSize({512, 800});
    w.pumpEvents();
    ASSERT_EQ(w.window.getSize(), sf::Vector2u(512, 800));

    // Map x 512..612 now lies at pixels 256..306.
    const sf::Image frame = w.drawWithPointerAt({260, 420});
    EXPECT_TRUE(isLit(0));
    EXPECT_EQ(frame.getPixel(300, 450), sf::Color::Red);
    EXPECT_EQ(frame.getPixel(310, 450), BACKGROUND);
    w.drawWithPointerAt({250, 420});
    EXPECT_FALSE(isLit(0));
}

TEST_F(Viewer, SkippingPairsOutsideTheViewChangesNoPixel) {
    ViewerWindow w(1100, 880);
    for (std::uint32_t row = 0; row < 8; ++row)
        for (std::uint32_t col = 0; col < 10; ++col) {
            const auto shade = static_cast<sf::Uint8>(60 + 19 * ((row * 10 + col) % 10));
            // Some tiny images whose labels reach far beyond them, and some
            // empty ones (images that failed to load) that show their label only.
            const unsigned size = (row + col) % 4 == 0 ? 4 : (row * 10 + col) % 9 == 4 ? 0 : 100;
            addRegion(col * 110, row * 110, size, size, sf::Color(shade, 255 - shade, 128));
        }
    buildMap();
    zoomViewAt({0, 0}, w.window, 1.f);  // no-op step: states all start from the same view

    expectCullingChangesNoPixel(w, {1090, 870}, "the whole map");
    // The view's left and top edges fall between region 13's 4 x 4 image at
    // (330, 110) and the far side of its label: the image is off the view,
    // the label still in it.
    sf::View shifted = mapView();
    shifted.move(350.f, 125.f);
    w.window.setView(shifted);
    expectCullingChangesNoPixel(w, {1000, 700}, "an edge between a sprite and its label");
    w.window.setView(mapView());

    const sf::Vector2i pointers[] = {{5, 5}, {530, 420}, {1000, 790}, {212, 633}};
    for (const sf::Vector2i zoomAt : pointers) {
        for (int step = 0; step < 25; ++step) zoomViewAt(zoomAt, w.window, 1.f / ZOOM_STEP);
        for (const sf::Vector2i pointer : pointers)
            expectCullingChangesNoPixel(w, pointer,
                                        "zoomed in at " + std::to_string(zoomAt.x) + "," + std::to_string(zoomAt.y));
        for (int step = 0; step < 35; ++step) zoomViewAt(zoomAt, w.window, ZOOM_STEP);
        expectCullingChangesNoPixel(w, zoomAt, "zoomed out");
        w.window.setView(mapView());
        zoomLevel = 1.f;
    }
    w.window.setSize({700, 900});
    w.pumpEvents();
    for (int step = 0; step < 20; ++step) zoomViewAt({600, 100}, w.window, 1.f / ZOOM_STEP);
    expectCullingChangesNoPixel(w, {650, 120}, "resized and zoomed");
}

// A map smaller than the window is magnified, labels and all, and a label's
// smoothed glyph edges then reach a little past its bounds: a view whose edge
// lies just beyond those bounds still shows them.
TEST_F(Viewer, SkippingPairsKeepsTheSmoothedEdgesOfAMagnifiedLabel) {
    ViewerWindow w(256, 200);  // four window pixels per map unit
    addRegion(100, 100, 4, 4);
    buildMap();
    w.drawWithPointerAt({1000, 700});
    const sf::FloatRect label = regionLabels[0].getGlobalBounds();
    for (const sf::Vector2f past :
         {sf::Vector2f(label.left + label.width + 0.2f, 0.f), sf::Vector2f(0.f, label.top + label.height + 0.2f)}) {
        sf::View view = mapView();
        view.move(past);
        w.window.setView(view);
        expectCullingChangesNoPixel(w, {1000, 700},
                                    "view moved by " + std::to_string(past.x) + "," + std::to_string(past.y));
    }
}

}  // namespace
