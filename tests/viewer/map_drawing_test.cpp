// Frames drawn from the atlas pages, in runs, against the same frames drawn
// pair by pair from textures of their own: random zooms, moves and border
// crossings on maps whose regions overlap, cover earlier labels, magnify
// and shrink.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "captured_stderr.h"
#include "mapdata/map_files.h"
#include "mapdata/texture_cache.h"

#include "gl_support.h"
#include "map_state_fixture.h"
#include "test_support.h"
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
        for (int step = 0; step < randomisedSteps(40); ++step) {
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

// A few overlapping regions in the middle of a 400 x 300 map, one lit.
void addOverlappingRegions() {
    addRegion(40, 40, 120, 90, sf::Color(200, 120, 40));
    addRegion(100, 60, 150, 100, sf::Color(30, 160, 220, 200));
    addRegion(120, 80, 0, 0);  // failed to load: its label alone
    addRegion(180, 150, 3, 2, sf::Color(250, 250, 250));
    addRegion(60, 120, 200, 150, sf::Color(90, 200, 90));
}

// Fonts whose digits the pages must copy as the font has them: one without
// digits (its fallback glyph stands in), and none at all (labels of no
// visible characters, only the glyphs' padding).
TEST_F(MapDrawing, LabelsOfAFontWithoutDigitsMatchToo) {
    for (const char* font : {NO_DIGITS_FONT_PATH, ""}) {
        resetMapState();
        ViewerWindow w(400, 300);
        labelFont = sf::Font();
        if (*font != 0) {
            ASSERT_TRUE(labelFont.loadFromFile(font));
        }
        addOverlappingRegions();
        TwoScenes scenes = buildBoth(1024);
        ASSERT_FALSE(regionAtlas.pages().empty());
        for (const sf::Vector2i pointer : {sf::Vector2i(-1, -1), sf::Vector2i(400, 300)}) {
            const sf::Image expected = frameOfScene(w.window, scenes.own, pointer, PairDrawing::OneByOne);
            const sf::Image actual = frameOfScene(w.window, scenes.paged, pointer, PairDrawing::FromPages);
            const FrameDistance d = distance(expected, actual);
            EXPECT_LE(d.levels, 1) << font;
            EXPECT_LE(d.pixels * PIXELS_PER_DIFFERENCE, std::size_t{1024} * 800) << font << ": " << d.pixels;
        }
    }
}

// Image n of the packing tests: every pixel different, so that a shifted
// or mirrored copy shows.
sf::Image patterned(unsigned n, unsigned width, unsigned height) {
    sf::Image image;
    image.create(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y,
                           sf::Color(static_cast<sf::Uint8>(n * 40 + 1), static_cast<sf::Uint8>(x * 7),
                                     static_cast<sf::Uint8>(y * 5), static_cast<sf::Uint8>(255 - (x + y) % 3)));
    return image;
}

// Where the images of a stream go in pages of 256 pixels a side: each
// packed image's pixels in its page, its border repeating its edges, pages
// following list order.
TEST_F(MapDrawing, PacksImagesInListOrderWithTheirBorders) {
    constexpr unsigned SIDE = 256;
    ViewerWindow w(400, 300);
    RegionAtlas atlas;
    ASSERT_TRUE(atlas.start(labelFont, 40, SIDE, 9));
    const unsigned band = atlas.glyphBandHeight();
    ASSERT_GT(band, 0u);
    struct Case {
        unsigned width, height;
        bool packs;
    };
    const Case cases[] = {
        {60, 60, true},  {60, 60, true}, {60, 60, true}, {60, 60, true}, {60, 60, true},
        {SIDE - 2, SIDE - 2 - band, true},  // as large as a page: a page to itself
        {SIDE - 1, 10, false},              // wider than any page, with its border
        {10, SIDE - 1 - band, false},       // taller than any page below the digits
        {30, 20, true},                     // after both, packing goes on
    };
    std::vector<sf::Image> images;
    for (unsigned n = 0; n < 9; ++n) {
        images.push_back(patterned(n, cases[n].width, cases[n].height));
        EXPECT_EQ(atlas.add(n, images[n].getPixelsPtr(), cases[n].width, cases[n].height), cases[n].packs) << n;
    }
    EXPECT_GE(atlas.pages().size(), 3u);
    std::uint32_t previousPage = 0;
    for (unsigned n = 0; n < 9; ++n) {
        const RegionAtlas::Place& place = atlas.placeOf(n);
        if (!cases[n].packs) {
            EXPECT_EQ(place.page, RegionAtlas::NO_PAGE) << n;
            continue;
        }
        ASSERT_NE(place.page, RegionAtlas::NO_PAGE) << n;
        EXPECT_GE(place.page, previousPage) << "image " << n << " went back to an earlier page";
        previousPage = place.page;
        const sf::Texture& page = atlas.pages()[place.page];
        EXPECT_TRUE(page.isSmooth());
        EXPECT_LE(std::max(page.getSize().x, page.getSize().y), SIDE);
        const sf::Image pixels = page.copyToImage();
        const sf::IntRect& r = place.rect;
        ASSERT_EQ(sf::Vector2u(static_cast<unsigned>(r.width), static_cast<unsigned>(r.height)), images[n].getSize());
        ASSERT_GE(r.left, 1);
        ASSERT_GE(r.top, static_cast<int>(band) + 1);
        for (int y = -1; y <= r.height; ++y)
            for (int x = -1; x <= r.width; ++x) {
                const unsigned ix = static_cast<unsigned>(std::clamp(x, 0, r.width - 1));
                const unsigned iy = static_cast<unsigned>(std::clamp(y, 0, r.height - 1));
                ASSERT_EQ(pixels.getPixel(static_cast<unsigned>(r.left + x), static_cast<unsigned>(r.top + y)),
                          images[n].getPixel(ix, iy))
                    << "image " << n << " at " << x << "," << y;
            }
    }
    EXPECT_EQ(atlas.placeOf(5).rect.width, static_cast<int>(SIDE - 2));
    EXPECT_NE(atlas.placeOf(5).page, atlas.placeOf(4).page);
    EXPECT_NE(atlas.placeOf(5).page, atlas.placeOf(8).page);
}

// An image no page can hold, loaded by the start-up stage: it keeps a
// texture of its own, without a word on stderr, its neighbours are packed,
// and the frame is the one pair-by-pair drawing gives.
TEST_F(MapDrawing, AnImageNoPageHoldsIsDrawnPairByPair) {
    ScratchDir dir;
    ViewerWindow w(600, 400);
    const unsigned tooWide = RegionAtlas::MAX_PAGE_SIDE - 1;
    writeMap(dir.path(), 600, 400,
             {{20, 30, 100, 80, GREY}, {50, 60, tooWide, 2, sf::Color(10, 200, 30)}, {90, 100, 120, 90, GREY}});
    regionEntries = {{20, 30}, {50, 60}, {90, 100}};
    EXPECT_EQ(stderrOf(cacheRegionTextures), "");
    EXPECT_EQ(regionAtlas.placeOf(1).page, RegionAtlas::NO_PAGE);
    EXPECT_EQ(regionTextures[1].getSize(), sf::Vector2u(tooWide, 2));
    EXPECT_NE(regionAtlas.placeOf(0).page, RegionAtlas::NO_PAGE);
    EXPECT_NE(regionAtlas.placeOf(2).page, RegionAtlas::NO_PAGE);
    buildMap();
    const sf::Vector2i pointer = w.window.mapCoordsToPixel({100.f, 90.f});  // over all three
    drawFullFrame(w.window, pointer, PairDrawing::OneByOne);
    const sf::Image expected = frameOf(w.window);
    w.window.display();
    drawFullFrame(w.window, pointer);
    const sf::Image actual = frameOf(w.window);
    w.window.display();
    const FrameDistance d = distance(expected, actual);
    EXPECT_EQ(d.pixels, 0u) << d.levels;
    EXPECT_GT(boxOf(actual, GREY_LIT, {0, 0, 1024, 800}).width, 0) << "the lit regions show";
}

// Where no page can be made, the whole map is drawn pair by pair, as the
// frame from pages draws it, and not a word is said.
TEST_F(MapDrawing, WithoutPagesTheMapIsDrawnPairByPairAlike) {
    ScratchDir dir;
    ViewerWindow w(400, 300);
    writeMap(dir.path(), 400, 300,
             {{40, 40, 120, 90, GREY}, {100, 60, 150, 100, sf::Color(30, 160, 220)}, {60, 120, 200, 150, GREY}});
    const sf::Vector2i pointer = w.window.mapCoordsToPixel({110.f, 130.f});
    std::vector<sf::Image> frames;
    for (const unsigned limit : {RegionAtlas::MAX_PAGE_SIDE, 0u}) {
        resetMapState();
        labelFont.loadFromFile(TEST_FONT_PATH);
        regionEntries = {{40, 40}, {100, 60}, {60, 120}};
        atlasPageLimit = limit;
        EXPECT_EQ(stderrOf(cacheRegionTextures), "");
        atlasPageLimit = RegionAtlas::MAX_PAGE_SIDE;
        EXPECT_EQ(regionAtlas.pages().empty(), limit == 0);
        buildMap();
        drawFullFrame(w.window, pointer);
        frames.push_back(frameOf(w.window));
        w.window.display();
    }
    EXPECT_EQ(regionTextures[1].getSize(), sf::Vector2u(150, 100)) << "a texture of its own";
    const FrameDistance d = distance(frames[1], frames[0]);
    EXPECT_LE(d.levels, 1);
    EXPECT_LE(d.pixels * PIXELS_PER_DIFFERENCE, std::size_t{1024} * 800) << d.pixels;
    EXPECT_GT(boxOf(frames[0], GREY_LIT, {0, 0, 1024, 800}).width, 0) << "the lit region shows";
}

}  // namespace
