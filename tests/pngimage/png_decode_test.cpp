// The region image decoder gives exactly the pixels the graphics library's
// own loader gave, for every kind of PNG, and refuses what is too large.
#include <gtest/gtest.h>
#include <SFML/Graphics/Image.hpp>

#include <zlib.h>

#include <cstring>

#include "png_bytes.h"
#include "pngimage/png_decode.h"

namespace {

struct Kind {
    int colourType, bitDepth;
};

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

std::string be16(unsigned value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// Random pixels of one kind, 13 x 11 so that rows end in part-filled bytes
// and every interlace pass is part-filled too. Chunks that would change the
// colours if they were applied come first: gamma 1.0, significant bits, text
// and a private chunk.
RawPng randomPng(const Kind& kind, bool interlaced, bool transparency, std::uint64_t seed) {
    Random random{seed};
    RawPng png;
    png.width = 13;
    png.height = 11;
    png.bitDepth = kind.bitDepth;
    png.colourType = kind.colourType;
    png.interlaced = interlaced;
    const bool palette = kind.colourType == 3;
    const unsigned values = palette && kind.bitDepth == 8 ? 200 : 1u << kind.bitDepth;
    const std::size_t samples = std::size_t{png.width} * png.height * channelsOf(kind.colourType);
    for (std::size_t i = 0; i < samples; ++i) png.samples.push_back(static_cast<std::uint16_t>(random.next() % values));
    if (palette) {
        for (unsigned i = 0; i < values; ++i)
            png.palette += std::string{static_cast<char>(random.next()), static_cast<char>(random.next()),
                                       static_cast<char>(random.next())};
        // Fewer alphas than colours: the rest are opaque.
        if (transparency)
            for (unsigned i = 0; i < (values + 1) / 2; ++i) png.transparency += static_cast<char>(random.next());
    } else if (transparency) {
        // The first pixel's colour is the transparent one. The second differs
        // in its lowest bit only (of the low byte, at 16 bits): it stays opaque.
        const int channels = channelsOf(kind.colourType);
        for (int c = 0; c < channels; ++c) {
            png.transparency += be16(png.samples[c]);
            png.samples[channels + c] = png.samples[c] ^ (c == 0 ? 1 : 0);
        }
    }
    png.otherChunks = pngChunk("gAMA", be32(100000)) +
                      pngChunk("sBIT", std::string(palette ? 3 : channelsOf(kind.colourType), '\x01')) +
                      pngChunk("tEXt", std::string("Comment\0made by a test", 22)) + pngChunk("prVt", "private");
    return png;
}

TEST(PngDecode, EveryKindGivesThePixelsOfTheGraphicsLibrarysLoader) {
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::uint64_t seed = 1;
    for (const Kind& kind : kinds)
        for (bool interlaced : {false, true})
            for (bool transparency : {false, true}) {
                // tRNS belongs to images without an alpha channel.
                if (transparency && (kind.colourType & 4)) continue;
                const std::string bytes = pngFile(randomPng(kind, interlaced, transparency, seed++));
                SCOPED_TRACE("colour type " + std::to_string(kind.colourType) + ", " + std::to_string(kind.bitDepth) +
                             " bits" + (interlaced ? ", interlaced" : "") + (transparency ? ", tRNS" : ""));

                sf::Image expected;
                ASSERT_TRUE(expected.loadFromMemory(bytes.data(), bytes.size()));
                const DecodedPng decoded =
                    decodePngBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 16384);
                ASSERT_TRUE(decoded.ok()) << decoded.error;
                ASSERT_EQ(sf::Vector2u(decoded.width, decoded.height), sf::Vector2u(13, 11));
                ASSERT_EQ(expected.getSize(), sf::Vector2u(13, 11));
                for (std::size_t i = 0; i < 13 * 11 * 4; ++i)
                    ASSERT_EQ(decoded.pixels[i], expected.getPixelsPtr()[i])
                        << "pixel " << i / 4 << ", channel " << i % 4;
                if (transparency && kind.colourType != 3) {
                    EXPECT_EQ(decoded.pixels[3], 0) << "the tRNS colour is transparent";
                    EXPECT_EQ(decoded.pixels[7], 255) << "a colour one bit away is not";
                }
            }
}

// A deflate block that stores `data` (at most 65,535 bytes) as it is.
std::string storedBlock(const std::string& data, bool last) {
    const auto size = static_cast<std::uint16_t>(data.size());
    return std::string{static_cast<char>(last ? 1 : 0), static_cast<char>(size & 0xFF), static_cast<char>(size >> 8),
                       static_cast<char>(~size & 0xFF), static_cast<char>(~size >> 8 & 0xFF)} +
           data;
}

// Encoders that cannot compress noise (the graphics library's own among
// them) write more compressed data than there are pixels: here a third more,
// in empty blocks before the rows.
TEST(PngDecode, CompressedDataLargerThanThePixelsIsFine) {
    RawPng png;
    png.width = png.height = 128;
    for (int i = 0; i < 128 * 128 * 4; ++i) png.samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    const std::string rows = scanlines(png);
    std::string stream = "\x78\x01";
    while (stream.size() < rows.size() / 3) stream += storedBlock("", false);
    for (std::size_t at = 0; at < rows.size(); at += 32768)
        stream += storedBlock(rows.substr(at, 32768), at + 32768 >= rows.size());
    stream += be32(static_cast<std::uint32_t>(
        adler32(1, reinterpret_cast<const Bytef*>(rows.data()), static_cast<uInt>(rows.size()))));
    const std::string bytes = PNG_SIGNATURE + pngChunk("IHDR", ihdrData(128, 128, 8, 6, false)) +
                              pngChunk("IDAT", stream) + pngChunk("IEND", "");

    const DecodedPng decoded = decodePngBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 16384);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    for (int i = 0; i < 128 * 128 * 4; ++i) ASSERT_EQ(decoded.pixels[i], i * 37 % 256) << i;
}

// Editors save colour profiles, XMP histories and thumbnails beside the
// pixels, often larger than a small region's image: they are skipped unread,
// and a compressed one is never inflated.
TEST(PngDecode, MetadataChunksOfAnySizeAreSkipped) {
    RawPng png;
    png.width = png.height = 20;
    for (int i = 0; i < 20 * 20 * 4; ++i) png.samples.push_back(static_cast<std::uint16_t>(i * 11 % 256));
    png.otherChunks = pngChunk("iCCP", std::string("profile\0\0", 9) + zlibOf(std::string(70 * 1024, 'c'))) +
                      pngChunk("iTXt", "XML:com.adobe.xmp" + std::string(5, '\0') + std::string(200 * 1024, 'x')) +
                      // Inflates to 64 MiB, were it ever inflated.
                      pngChunk("zTXt", std::string("Comment\0\0", 9) + zlibOf(std::string(64 << 20, ' '))) +
                      pngChunk("prVt", std::string(8 << 20, 'p'));
    const std::string bytes = pngFile(png);

    const DecodedPng decoded = decodePngBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 16384);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    for (int i = 0; i < 20 * 20 * 4; ++i) ASSERT_EQ(decoded.pixels[i], i * 11 % 256) << i;
}

TEST(PngDecode, AnImageLargerThanTheMaximumFailsWithItsSizeAndTheMaximum) {
    RawPng png;
    png.width = 4;
    png.height = 3;
    png.samples.assign(4 * 3 * 4, 255);
    const std::string bytes = pngFile(png);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

    EXPECT_TRUE(decodePngBytes(data, bytes.size(), 4).ok()) << "as wide as the maximum";
    const DecodedPng tooWide = decodePngBytes(data, bytes.size(), 3);
    EXPECT_FALSE(tooWide.ok());
    EXPECT_EQ(tooWide.error, "Image too large: 4 x 3 pixels, the maximum is 3 x 3");
    png.width = 3;
    png.height = 4;
    png.samples.assign(3 * 4 * 4, 255);
    const std::string tall = pngFile(png);
    EXPECT_EQ(decodePngBytes(reinterpret_cast<const std::uint8_t*>(tall.data()), tall.size(), 3).error,
              "Image too large: 3 x 4 pixels, the maximum is 3 x 3");
}

}  // namespace
