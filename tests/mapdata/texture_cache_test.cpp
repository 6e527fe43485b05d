/*
 * Checks that loading region images yields one texture per entry, at the entry's own index, even
 * when the image is missing or broken. The tests fill regionEntries, write numbered image files to
 * a scratch directory, and run cacheRegionTextures with stderr captured. Sizes and colours derived
 * from the region number then show whether a texture landed in the wrong slot, and the captured
 * lines show whether failures are reported in entry order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "captured_stderr.h"
#include "gl_support.h"
#include "map_state_fixture.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "mapdata/texture_cache.h"
#include "png_bytes.h"
#include "test_support.h"

namespace {

// A final newline adds no empty last line, and empty text gives an empty list, so the size of the
// result is the number of messages written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RegionImagePath, IsUnpaddedDecimal) {
#ifdef _WIN32
    const std::string dir = "region\\";
#else
    const std::string dir = "region/";
#endif
    EXPECT_EQ(regionImagePath(0), dir + "region0.png");
    EXPECT_EQ(regionImagePath(9), dir + "region9.png");
    EXPECT_EQ(regionImagePath(10), dir + "region10.png");
    // The highest index possible when a list is limited to 536870911 regions, counting from 0.
    EXPECT_EQ(regionImagePath(536870910), dir + "region536870910.png");
}

class TextureCache : public MapStateTest {
protected:
    // Connected to the display before any stderr is captured: the harness
    // notes on stderr when the X server makes it connect again.
    sf::Context context;
};

TEST_F(TextureCache, OneTexturePerEntryWithFailuresKeptAtTheirOwnIndex) {
    ScratchDir dir;
    // Twelve entries, so that region9, region10 and region11 all exist.
    for (std::uint32_t n = 0; n < 12; ++n) regionEntries.push_back({n * 10, n * 10});
    regionEntries[1] = {UNPLACED, UNPLACED};  // unplaced: its image still loads

    for (unsigned n : {0u, 1u, 2u, 9u, 10u, 11u}) {
        // Each region gets a size of its own, 12 x 23 for region 9 and 13 x 25 for region 10, so
        // textures swapped or shifted between slots would show up in the size check.
        writeSolidPng(dir.path() / regionImagePath(n), 3 + n, 5 + 2 * n, sf::Color::Green);
    }
    // Broken in every way a map directory can be: missing (3), a truncated
    // PNG (4), text named .png (5), an empty file (6), a directory (7), a
    // PNG with a corrupt body (8).
    const std::string good = readFile(dir.path() / regionImagePath(0));
    dir.write(regionImagePath(4), good.substr(0, good.size() / 2));
    dir.write(regionImagePath(5), "this is not an image\n");
    dir.write(regionImagePath(6), "");
    std::filesystem::create_directories(dir.path() / regionImagePath(7));
    std::string corrupt = good;
    // The first 40 bytes cover the PNG signature and header chunk (8 + 25 = 33 bytes) and the last
    // 12 are the closing chunk, so the file still starts and ends like a PNG and only what lies
    // between is spoilt.
    for (std::size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] = static_cast<char>(0xA5);
    dir.write(regionImagePath(8), corrupt);

    const std::vector<std::string> errors = linesOf(stderrOf(cacheRegionTextures));

    ASSERT_EQ(regionTextures.size(), 12u);
    EXPECT_EQ(regionTextures.capacity(), 12u) << "reserved once up front, never grown";
    for (unsigned n = 0; n < 12; ++n) {
        const bool loads = n <= 2 || n >= 9;
        const sf::Vector2u expected = loads ? sf::Vector2u(3 + n, 5 + 2 * n) : sf::Vector2u(0, 0);
        EXPECT_EQ(regionImageOf(n).getSize(), expected) << "region " << n;
        // Smoothing is expected on the failed, empty textures too, not only on those that loaded.
        EXPECT_TRUE(regionTextureOf(n).isSmooth()) << "region " << n;
    }
    // One line from the graphics library per bad image, naming it.
    ASSERT_EQ(errors.size(), 6u) << testing::PrintToString(errors);
    for (unsigned n = 3; n <= 8; ++n) {
        // The bad images are regions 3 to 8 without a gap, so region n's message is line n - 3,
        // provided the lines come in entry order.
        EXPECT_NE(errors[n - 3].find("\"" + regionImagePath(n) + "\""), std::string::npos) << errors[n - 3];
    }
    EXPECT_NE(errors[0].find("Unable to open file"), std::string::npos) << errors[0];
}

// Images decoded on several threads still come out one texture per entry, at
// its index, and their failure lines in entry order.
TEST_F(TextureCache, ManyRegionsWithFailuresSpreadThroughKeepEntryOrder) {
    ScratchDir dir;
    constexpr std::uint32_t COUNT = 300;
    // The third channel separates numbers that agree modulo 256: region 43 is (43, 212, 0) and
    // region 299 is (43, 212, 100).
    auto colourOf = [](std::uint32_t n) { return sf::Color(n % 256, 255 - n % 256, n / 256 * 100, 255); };
    auto sizeOf = [](std::uint32_t n) { return sf::Vector2u(1 + n % 7, 1 + n % 5); };
    std::vector<std::string> expected;
    for (std::uint32_t n = 0; n < COUNT; ++n) {
        regionEntries.push_back({n, n});
        const std::string path = regionImagePath(n);
        const std::string failure = "Failed to load image \"" + path + "\". Reason: ";
        // Below 300 the three failure rules never pick the same number, so each bad region adds
        // exactly one expected line: 13 missing, 10 with a wrong signature and 8 cut short, 31 in
        // all.
        if (n % 23 == 5) {
            expected.push_back(failure + "Unable to open file");  // missing
            continue;
        }
        RawPng png;
        png.width = sizeOf(n).x;
        png.height = sizeOf(n).y;
        const sf::Color c = colourOf(n);
        for (unsigned i = 0; i < png.width * png.height; ++i)
            png.samples.insert(png.samples.end(), {c.r, c.g, c.b, c.a});
        std::string bytes = pngFile(png);
        if (n % 31 == 7) {
            bytes = "GIF89a" + bytes;
            expected.push_back(failure + "Not a PNG file");
        } else if (n % 37 == 11) {
            // The closing PNG chunk takes 12 bytes, so cutting 20 also removes 8 from the chunk
            // before it.
            bytes.resize(bytes.size() - 20);  // into the image data
            expected.push_back(failure + "Unexpected end of file");
        }
        dir.write(path, bytes);
    }

    EXPECT_EQ(linesOf(stderrOf(cacheRegionTextures)), expected);
    ASSERT_EQ(regionTextures.size(), COUNT);
    EXPECT_EQ(regionTextures.capacity(), COUNT);
    for (std::uint32_t n = 0; n < COUNT; ++n) {
        EXPECT_TRUE(regionTextureOf(n).isSmooth()) << n;
        // Must repeat the three rules used when writing the files; changing one there without
        // changing it here would check the wrong sizes.
        const bool broken = n % 23 == 5 || n % 31 == 7 || n % 37 == 11;
        const sf::Image image = regionImageOf(n);
        // Asserted before any pixel is read: the coordinates of the last pixel are only valid when
        // the size is right.
        ASSERT_EQ(image.getSize(), broken ? sf::Vector2u(0, 0) : sizeOf(n)) << n;
        if (!broken) {
            EXPECT_EQ(image.getPixel(0, 0), colourOf(n)) << n;
            EXPECT_EQ(image.getPixel(image.getSize().x - 1, image.getSize().y - 1), colourOf(n)) << n;
        }
    }
}

TEST_F(TextureCache, NoEntriesOpensNothingAndMissingDirectoryGivesEmptyTextures) {
    ScratchDir dir;
    EXPECT_EQ(stderrOf(cacheRegionTextures), "");
    EXPECT_TRUE(regionTextures.empty());

    // The second half starts from reset state, so nothing from the first call can affect its
    // counts.
    resetMapState();
    regionEntries = {{0, 0}, {1, 1}, {UNPLACED, 2}};
    // Three lines for three entries: the unplaced one has its image looked for as well.
    EXPECT_EQ(linesOf(stderrOf(cacheRegionTextures)).size(), 3u);
    ASSERT_EQ(regionTextures.size(), 3u);
    for (const sf::Texture& texture : regionTextures) EXPECT_EQ(texture.getSize(), sf::Vector2u(0, 0));
}

}  // namespace
