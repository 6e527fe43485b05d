// Cutting a map into a web page's tiles: the levels, and each tile's pixels
// and owners from the region images.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "webmap/tile_pixels.h"
#include "webmap/tile_pyramid.h"

namespace {

using Pixel = std::array<int, 4>;

Pixel at(const Tile& tile, unsigned x, unsigned y) {
    const std::uint8_t* p = &tile.rgba[(y * 256 + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

const Pixel BLUE{0, 40, 255, 255};

struct LevelCase {
    std::uint32_t width, height;
    std::vector<std::array<std::uint32_t, 4>> levels;  // width, height, columns, rows
    std::uint64_t tiles;
};

TEST(TilePyramid, FromTheWholeMapInOneTileTo1To1) {
    const LevelCase cases[] = {
        {0, 500, {}, 0},
        {500, 0, {}, 0},
        {1, 1, {{1, 1, 1, 1}}, 1},
        {256, 256, {{256, 256, 1, 1}}, 1},
        {257, 10, {{129, 5, 1, 1}, {257, 10, 2, 1}}, 3},
        {1000, 600, {{250, 150, 1, 1}, {500, 300, 2, 2}, {1000, 600, 4, 3}}, 17},
        {4096,
         3072,
         {{256, 192, 1, 1}, {512, 384, 2, 2}, {1024, 768, 4, 3}, {2048, 1536, 8, 6}, {4096, 3072, 16, 12}},
         257},
        {16384,
         1,
         {{256, 1, 1, 1},
          {512, 1, 2, 1},
          {1024, 1, 4, 1},
          {2048, 1, 8, 1},
          {4096, 1, 16, 1},
          {8192, 1, 32, 1},
          {16384, 1, 64, 1}},
         127},
    };
    for (const LevelCase& c : cases) {
        const auto levels = tilePyramid(c.width, c.height);
        ASSERT_EQ(levels.size(), c.levels.size()) << c.width << " x " << c.height;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const PyramidLevel& l = levels[i];
            EXPECT_EQ((std::array<std::uint32_t, 4>{l.width, l.height, l.columns, l.rows}), c.levels[i])
                << c.width << " x " << c.height << ", level " << i;
            EXPECT_EQ(l.shift, levels.size() - 1 - i);
        }
        EXPECT_EQ(tileCount(levels), c.tiles) << c.width << " x " << c.height;
    }
    // The largest map: 8192 x 8192 is 1,365 tiles in 6 levels.
    EXPECT_EQ(tileCount(tilePyramid(8192, 8192)), 1365u);
}

// A 3 x 2 image: opaque red, half-transparent white, transparent; then
// opaque green, transparent, opaque black.
const std::vector<std::uint8_t> SMALL = {255, 0,   0, 255, 255, 255, 255, 128, 9, 9, 9, 0,
                                         0,   255, 0, 255, 7,   7,   7,   0,   0, 0, 0, 255};

Tile ownedTile() {
    Tile tile;
    tile.owners.assign(256 * 256, 0);
    tile.clear();
    return tile;
}

TEST(TilePixels, RegionsBlendOverTheBackgroundInListOrderAndOwnTheirOpaquePixels) {
    Tile tile = ownedTile();
    composeOnto(tile, 0, 0, {SMALL.data(), 3, 2, 10, 20}, 4, 256, 256);
    EXPECT_EQ(at(tile, 10, 20), (Pixel{255, 0, 0, 255}));
    // 255 * 128 / 255 + 40 * 127 / 255 and 255 * 128 / 255 + 255 * 127 / 255, rounded.
    EXPECT_EQ(at(tile, 11, 20), (Pixel{128, 148, 255, 255}));
    EXPECT_EQ(at(tile, 12, 20), BLUE);
    EXPECT_EQ(at(tile, 10, 21), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(tile, 12, 21), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(tile, 9, 20), BLUE);
    EXPECT_EQ(tile.owners[20 * 256 + 10], 5u);
    EXPECT_EQ(tile.owners[20 * 256 + 11], 5u);  // half transparent is still its shape
    EXPECT_EQ(tile.owners[20 * 256 + 12], 0u);

    // A later region covers it where it is not transparent, and only there.
    composeOnto(tile, 0, 0, {SMALL.data(), 3, 2, 12, 20}, 7, 256, 256);
    EXPECT_EQ(at(tile, 12, 20), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(tile.owners[20 * 256 + 12], 8u);
    EXPECT_EQ(tile.owners[20 * 256 + 11], 5u);
    EXPECT_EQ(at(tile, 14, 20), BLUE);
}

TEST(TilePixels, OnlyThePartOnThisTileAndOnTheMapIsDrawn) {
    // The tile right of the first: the image's last column lands on its first.
    Tile second = ownedTile();
    composeOnto(second, 256, 0, {SMALL.data(), 3, 2, 254, 0}, 0, 1000, 1000);
    EXPECT_EQ(at(second, 0, 0), BLUE);  // transparent there
    EXPECT_EQ(at(second, 0, 1), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(second, 1, 1), BLUE);

    // Past the map's right and bottom edges nothing is drawn, and nothing wraps
    // for a position near 2^32.
    Tile edge = ownedTile();
    composeOnto(edge, 0, 0, {SMALL.data(), 3, 2, 100, 50}, 0, 101, 51);
    EXPECT_EQ(at(edge, 100, 50), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(edge, 101, 50), BLUE);
    EXPECT_EQ(at(edge, 100, 51), BLUE);
    composeOnto(edge, 0, 0, {SMALL.data(), 3, 2, 4294967294u, 0}, 0, 256, 256);
    composeOnto(edge, 0, 0, {SMALL.data(), 3, 2, 0, 4294967294u}, 0, 256, 256);
    EXPECT_EQ(at(edge, 0, 0), BLUE);
    EXPECT_EQ(at(edge, 1, 0), BLUE);
}

TEST(TilePixels, HalvingAveragesFourPixelsIntoItsQuarter) {
    Tile fine, coarse;
    fine.clear();
    coarse.clear();
    const std::uint8_t values[4][3] = {{0, 0, 0}, {255, 255, 255}, {10, 20, 30}, {11, 21, 31}};
    const unsigned corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) fine.rgba[(corners[i][1] * 256 + corners[i][0]) * 4 + c] = values[i][c];
    fine.rgba[(255 * 256 + 255) * 4] = 200;  // the last pixel, into the quarter's last
    halveInto(fine, coarse, true, true);
    // (0 + 255 + 10 + 11) / 4 = 69, (0 + 255 + 20 + 21) / 4 = 74, (0 + 255 + 30 + 31) / 4 = 79, rounded
    EXPECT_EQ(at(coarse, 128, 128), (Pixel{69, 74, 79, 255}));
    EXPECT_EQ(at(coarse, 255, 255), (Pixel{50, 40, 255, 255}));  // (200 + 0 + 0 + 0) / 4
    EXPECT_EQ(at(coarse, 129, 128), BLUE);
    // The other three quarters keep what they had.
    for (const auto& [x, y] : {std::pair{0, 0}, {127, 127}, {128, 127}, {127, 128}, {255, 0}, {0, 255}})
        EXPECT_EQ(at(coarse, x, y), BLUE) << x << "," << y;

    halveInto(fine, coarse, false, false);
    EXPECT_EQ(at(coarse, 0, 0), (Pixel{69, 74, 79, 255}));
    EXPECT_EQ(at(coarse, 127, 127), (Pixel{50, 40, 255, 255}));
}

TEST(TilePixels, OwnersAsRunsPerRow) {
    Tile tile = ownedTile();
    for (unsigned x = 10; x < 20; ++x) tile.owners[x] = 3;
    for (unsigned x = 20; x < 256; ++x) tile.owners[x] = 12;
    const std::string runs = ownerRunsLiteral(tile);
    EXPECT_EQ(runs.substr(0, 35), "[[10,0,10,3,236,12],[256,0],[256,0]");
    EXPECT_EQ(runs.substr(runs.size() - 9), ",[256,0]]");
}

}  // namespace
