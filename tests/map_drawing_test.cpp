// Frames drawn from the atlas pages, in runs, against the same frames drawn
// pair by pair from textures of their own: random zooms, moves and border
// crossings on maps whose regions overlap, cover earlier labels, magnify
// and shrink.
#include <gtest/gtest.h>

#include <random>

#include "gl_support.h"
#include "map_state_fixture.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "viewer/map_drawing.h"
#include "viewer/zoom.h"

namespace {

class MapDrawing : public MapStateTest {};

// At most one pixel in this many may differ at all, and by one level only:
// the pages' texture coordinates differ from a texture's own by the GL's
// rounding.
constexpr std::size_t PIXELS_PER_DIFFERENCE = 10000;

struct Scene {
    std::vector<sf::Sprite> sprites;
    std::vector<sf::Text> labels;
};

// The pairs' two forms: `own` drawing from textures of their own, `paged`
// from the pages the same images were packed into.
struct TwoScenes {
    Scene own, paged;
};

TwoScenes buildBoth(unsigned pageSide) {
    TwoScenes both;
    buildMap();
    both.own = {regionSprites, regionLabels};
    regionSprites.clear();
    regionLabels.clear();
    packRegions(pageSide);
    buildMap();
    both.paged = {regionSprites, regionLabels};
    return both;
}

// The frame `scene` gives with the pointer at `pointer`, drawn `how`.
sf::Image frameOfScene(sf::RenderWindow& window, Scene& scene, sf::Vector2i pointer, PairDrawing how) {
    regionSprites.swap(scene.sprites);
    regionLabels.swap(scene.labels);
    drawFullFrame(window, pointer, how);
    regionSprites.swap(scene.sprites);
    regionLabels.swap(scene.labels);
    sf::Image frame = frameOf(window);
    window.display();
    return frame;
}

TEST_F(MapDrawing, RandomFramesFromPagesMatchPairByPairFrames) {
    std::size_t compared = 0, differing = 0;
    int worst = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        resetMapState();
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        constexpr unsigned MAP_WIDTH = 1600, MAP_HEIGHT = 1200;
        ViewerWindow w(MAP_WIDTH, MAP_HEIGHT);
        // Crowded and overlapping; some images failed to load (0 x 0), some
        // are a pixel or two, some far larger than their labels.
        std::vector<sf::IntRect> rects;
        for (int n = 0; n < 140; ++n) {
            const int kind = pick(0, 9);
            const int width = kind == 0 ? 0 : kind == 1 ? pick(1, 3) : pick(8, 220);
            const int height = width == 0 ? 0 : kind == 1 ? pick(1, 3) : pick(8, 220);
            rects.emplace_back(pick(0, MAP_WIDTH - 100), pick(0, MAP_HEIGHT - 100), width, height);
            addRegion(static_cast<std::uint32_t>(rects.back().left), static_cast<std::uint32_t>(rects.back().top),
                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                      sf::Color(static_cast<sf::Uint8>(pick(0, 255)), static_cast<sf::Uint8>(pick(0, 255)),
                                static_cast<sf::Uint8>(pick(0, 255)), static_cast<sf::Uint8>(pick(60, 255))));
        }
        TwoScenes scenes = buildBoth(512);
        ASSERT_GT(regionAtlas.pages().size(), 2u) << "the test map spreads over several pages";

        sf::Vector2i pointer(0, 0);
        for (int step = 0; step < 40; ++step) {
            const int action = pick(0, 9);
            if (action < 3) {
                zoomViewAt({pick(0, 1023), pick(0, 799)}, w.window, pick(0, 1) ? ZOOM_STEP : 1.f / ZOOM_STEP);
            } else if (action < 5) {
                // Far in or out at once: magnified images, shrunken ones.
                const float factor = pick(0, 1) ? 0.25f : 3.f;
                zoomViewAt({pick(0, 1023), pick(0, 799)}, w.window, factor);
            } else if (action < 8) {
                // Onto a region's edge, where the lit set changes.
                const sf::IntRect& r = rects[static_cast<std::size_t>(pick(0, static_cast<int>(rects.size()) - 1))];
                pointer = w.window.mapCoordsToPixel(
                    {static_cast<float>(r.left + r.width * pick(0, 1)), static_cast<float>(r.top + pick(0, r.height))});
            } else {
                pointer = {pick(0, 1023), pick(0, 799)};
            }
            const sf::Image expected = frameOfScene(w.window, scenes.own, pointer, PairDrawing::OneByOne);
            const sf::Image actual = frameOfScene(w.window, scenes.paged, pointer, PairDrawing::FromPages);
            const FrameDistance d = distance(expected, actual);
            compared += std::size_t{expected.getSize().x} * expected.getSize().y;
            differing += d.pixels;
            worst = std::max(worst, d.levels);
            EXPECT_LE(d.levels, 1) << "seed " << seed << ", step " << step;
        }
    }
    EXPECT_LE(differing * PIXELS_PER_DIFFERENCE, compared) << differing << " of " << compared << " pixels differ";
    std::cout << "pixels differing: " << differing << " of " << compared << ", by at most " << worst << " level(s)"
              << std::endl;
}

}  // namespace
