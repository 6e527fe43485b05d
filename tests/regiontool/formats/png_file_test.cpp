// regiontool's PNG files: an image is decoded only at the size its header
// had when it was checked, so that a file replaced in between never reaches
// code that indexes pixels by the checked size.
#include <gtest/gtest.h>

#include "formats/png_file.h"
#include "png_bytes.h"
#include "test_support.h"

namespace {

// An opaque grey image of that size.
std::string greyPng(std::uint32_t width, std::uint32_t height) {
    RawPng png;
    png.width = width;
    png.height = height;
    png.colourType = 0;
    png.samples.assign(std::size_t{width} * height, 77);
    return pngFile(png);
}

TEST(PngFile, AnImageThatChangedSinceItsSizeWasCheckedIsNotDecoded) {
    const struct {
        std::uint32_t width, height;        // when checked
        std::uint32_t nowWidth, nowHeight;  // when decoded
        std::string reason;                 // empty: decoded
    } cases[] = {
        {4, 2, 4, 2, ""},
        {2, 8, 8, 8, "changed while being read: 8 x 8 now, 2 x 8 before"},
        {4, 4, 2, 2, "changed while being read: 2 x 2 now, 4 x 4 before"},
        {4, 2, 2, 4, "changed while being read: 2 x 4 now, 4 x 2 before"},
        {2, 2, 4, 4, "not a readable PNG image (Image too large: 4 x 4 pixels, the maximum is 2 x 2)"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " then " +
                                 std::to_string(c.nowWidth) + " x " + std::to_string(c.nowHeight);
        writeFile("image.png", greyPng(c.width, c.height));
        std::uint32_t width = 0, height = 0;
        std::string reason;
        ASSERT_TRUE(readPngSize("image.png", width, height, reason)) << reason;
        writeFile("image.png", greyPng(c.nowWidth, c.nowHeight));

        RgbaImage image;
        const bool decoded = decodePngOfSize("image.png", width, height, image, reason);
        EXPECT_EQ(decoded, c.reason.empty()) << what;
        if (decoded) {
            EXPECT_EQ(image.width, c.width) << what;
            EXPECT_EQ(image.height, c.height) << what;
            EXPECT_EQ(image.pixels[image.bytes() - 4], 77) << what;
            EXPECT_EQ(image.pixels[image.bytes() - 1], 255) << what;
        } else {
            EXPECT_EQ(reason, c.reason) << what;
            EXPECT_EQ(image.pixels, nullptr) << what;
        }
    }
}

}  // namespace
