/*
 * Builds PNG files from raw sample values. The samples become filtered rows, packed to the bit
 * depth and split into passes when interlaced; those are compressed into one zlib stream, and each
 * piece is wrapped as a chunk with its length and CRC. Sizes, depths and colour types are written
 * as given, without a check, so a caller can also describe a file that no encoder would make.
 */
#include "png_bytes.h"

#include <zlib.h>

#include <stdexcept>

std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The CRC covers type and data but not the length, and the length below counts the data alone.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

std::string ihdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced) {
    return be32(width) + be32(height) + static_cast<char>(bitDepth) + static_cast<char>(colourType) + '\0' + '\0' +
           static_cast<char>(interlaced ? 1 : 0);
}

std::string zlibOf(const std::string& raw) {
    // Goes in as the room available, the worst case for this input, and comes back from compress()
    // as the bytes used; hence the resize at the end.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    out.resize(size);
    return out;
}

int channelsOf(int colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

namespace {

// Adam7: where each pass starts and how far apart its pixels are.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Pass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass WHOLE = {0, 0, 1, 1};

// Appends the rows of one pass. The samples stay in whole-image order even when interlaced, so a
// pass picks its own by position.
void appendPass(const RawPng& png, const Pass& pass, std::string& out) {
    const int channels = channelsOf(png.colourType);
    if (pass.x0 >= png.width) return;  // a pass without columns has no rows either
    for (std::uint32_t y = pass.y0; y < png.height; y += pass.dy) {
        out += '\0';  // filter: none
        unsigned bits = 0, pending = 0;
        for (std::uint32_t x = pass.x0; x < png.width; x += pass.dx)
            for (int c = 0; c < channels; ++c) {
                // Too few samples throw here instead of reading past the end.
                const std::uint16_t sample = png.samples.at((std::size_t{y} * png.width + x) * channels + c);
                if (png.bitDepth == 16) {
                    out += static_cast<char>(sample >> 8);
                    out += static_cast<char>(sample & 0xFF);
                } else if (png.bitDepth == 8) {
                    out += static_cast<char>(sample);
                } else {  // packed from the high bits down
                    // At 2 bits, the samples 1, 2, 3, 0 become 01 10 11 00, the byte 0x6C. A
                    // sample must fit the bit depth, for nothing masks it.
                    pending = pending << png.bitDepth | sample;
                    bits += png.bitDepth;
                    if (bits == 8) out += static_cast<char>(pending), bits = pending = 0;
                }
            }
        // A row ends on a whole byte, padded with zero bits: 1, 0, 1 at one bit a pixel is 5,
        // shifted left by 5 to 0xA0.
        if (bits > 0) out += static_cast<char>(pending << (8 - bits));
    }
}

}  // namespace

std::string scanlines(const RawPng& png) {
    std::string out;
    if (!png.interlaced) {
        appendPass(png, WHOLE, out);
    } else {
        for (const Pass& pass : ADAM7) appendPass(png, pass, out);
    }
    return out;
}

std::string pngFile(const RawPng& png) {
    // PNG wants PLTE before tRNS and both before IDAT.
    std::string file = PNG_SIGNATURE +
                       pngChunk("IHDR", ihdrData(png.width, png.height, png.bitDepth, png.colourType, png.interlaced)) +
                       png.otherChunks;
    if (!png.palette.empty()) file += pngChunk("PLTE", png.palette);
    if (!png.transparency.empty()) file += pngChunk("tRNS", png.transparency);
    return file + pngChunk("IDAT", zlibOf(scanlines(png))) + pngChunk("IEND", "");
}
