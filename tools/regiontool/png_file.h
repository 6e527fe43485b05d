#pragma once
// PNG files for regiontool split and web: the size from the header alone,
// decoding to RGBA (through the viewer's decoder) and encoding from it, all
// with libpng (measured fastest on the split benchmark).

#include <cstdint>
#include <memory>
#include <string>

// The most pixels split decodes in one image: 16384 x 16384, 1 GiB as RGBA.
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 16384ull * 16384ull;

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::unique_ptr<std::uint8_t[]> pixels;  // width x height RGBA, row after row
    std::uint64_t bytes() const { return std::uint64_t{width} * height * 4; }
};

// The size in the PNG header of `path`, read without decoding anything.
// False with `reason` set (no such file, not a PNG image, more than
// MAX_DECODED_PIXELS, ...), so nothing too large is ever allocated.
bool readPngSize(const std::string& path, std::uint32_t& width, std::uint32_t& height, std::string& reason);

// Decodes `path` to RGBA. Refuses images of more than MAX_DECODED_PIXELS
// before allocating anything. False with `reason` set.
bool decodePng(const std::string& path, RgbaImage& image, std::string& reason);

// Writes width x height RGBA pixels to `path` as a PNG. False with `reason` set.
bool encodePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& reason);

// The same for an opaque image, written as RGB (alpha dropped) with fast
// settings: about five times faster than encodePng for a tenth more bytes
// (measured on web's tiles). False with `reason` set.
bool encodeOpaquePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::string& reason);
