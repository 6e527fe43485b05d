#pragma once
// PNG files for regiontool's commands: the size from the header alone,
// decoding to RGBA (through the viewer's decoder) and encoding from it, all
// with libpng (measured fastest on the split benchmark).

#include <cstdint>
#include <memory>
#include <string>

// The largest texture side of most graphics cards, Mesa's included: the
// largest region image check expects the viewer to take, and the side of the
// largest square image regiontool decodes.
inline constexpr std::uint32_t COMMON_TEXTURE_SIDE = 16384;

// The most pixels regiontool decodes in one image (a mask, a picture, a
// region image) or makes a map of: 1 GiB as RGBA.
inline constexpr std::uint64_t MAX_DECODED_PIXELS = std::uint64_t{COMMON_TEXTURE_SIDE} * COMMON_TEXTURE_SIDE;

// The longest side of a PNG image libpng reads or writes (its default
// limit): a wider or taller mask cannot be made, nor one read. It also keeps
// a row, which the decoder allocates whole before any data, to megabytes.
inline constexpr std::uint32_t PNG_LONGEST_SIDE = 1000000;

// The tEXt chunk (keyword, then text) every PNG regiontool writes carries
// right after its header: what --force, render and join replace.
inline constexpr char PNG_MARK_KEY[] = "Software";
inline constexpr char PNG_MARK_TEXT[] = "regiontool";

// Whether `head`, the first bytes of a file (64 are enough), is a PNG image
// with that mark, as regiontool writes one.
bool startsMarkedPng(const std::string& head);

// "268,435,456 pixels (16384 x 16384, or as many in another shape)", for
// messages and help: the limit is on the pixels, not on either side.
std::string decodedPixelsLimit();

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::unique_ptr<std::uint8_t[]> pixels;  // width x height RGBA, row after row
    std::uint64_t bytes() const { return std::uint64_t{width} * height * 4; }
};

// The size in the PNG header of `path`, read without decoding anything.
// False with `reason` set (no such file, not a PNG image, more than
// MAX_DECODED_PIXELS, ...), so nothing too large is ever allocated.
bool readPngSize(const std::string& path, std::uint32_t& width, std::uint32_t& height, std::string& reason);

// When the last readPngSize, decodePng or decodePngOfSize on this thread
// failed because the system could not read the file (isSystemFailure: an
// I/O error, no descriptor or memory left), its errno; else 0, the file being
// missing or no sound PNG.
int pngSystemError();
// Sets what pngSystemError() gives from an errno (0 for none), for the
// readers above.
void notePngSystemError(int error);

// Decodes `path` to RGBA. Refuses images of more than MAX_DECODED_PIXELS
// before allocating anything. False with `reason` set.
bool decodePng(const std::string& path, RgbaImage& image, std::string& reason);

// Decodes `path`, whose header gave `width` x `height` when readPngSize
// checked it, to RGBA. Fails unless the image decoded is of that size: the
// file may have changed since, and the caller goes by the checked size. False
// with `reason` set and `image` empty.
bool decodePngOfSize(const std::string& path, std::uint32_t width, std::uint32_t height, RgbaImage& image,
                     std::string& reason);

// Writes width x height RGBA pixels to `path` as a PNG, marked as
// regiontool's. False with `reason` set.
bool encodePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& reason);

// The same with encodeOpaquePngFast's settings, alpha kept.
bool encodePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                   std::string& reason);

// The same for an opaque image, written as RGB (alpha dropped) with fast
// settings: about five times faster than encodePng for a tenth more bytes
// (measured on web's tiles). False with `reason` set.
bool encodeOpaquePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::string& reason);
