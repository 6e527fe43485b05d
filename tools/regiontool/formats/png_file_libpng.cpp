// PNG decoding through the viewer's decoder, and encoding through libpng's
// low-level API, which can mark a file as regiontool's and has the fast
// settings for web's tiles.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "formats/png_file.h"
#include "pngimage/png_decode.h"

bool decodePng(const std::string& path, RgbaImage& image, std::string& reason) {
    std::uint32_t width = 0, height = 0;
    return readPngSize(path, width, height, reason) && decodePngOfSize(path, width, height, image, reason);
}

bool decodePngOfSize(const std::string& path, std::uint32_t width, std::uint32_t height, RgbaImage& image,
                     std::string& reason) {
    // The decoder reads the header again: no side larger than the checked
    // ones is decoded, and a size that is not the checked one is refused
    // here, before anyone indexes the pixels by it.
    DecodedPng decoded = decodePngFile(path, std::max(width, height));
    notePngSystemError(decoded.systemError);
    if (!decoded.ok()) {
        reason = pngSystemError() ? std::string("cannot be read: ") + std::strerror(pngSystemError())
                                  : "not a readable PNG image (" + decoded.error + ")";
        return false;
    }
    if (decoded.width != width || decoded.height != height) {
        reason = "changed while being read: " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) +
                 " now, " + std::to_string(width) + " x " + std::to_string(height) + " before";
        return false;
    }
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels = std::move(decoded.pixels);
    return true;
}

namespace {

// libpng's error and warning handlers for the write below: the message is
// kept for the caller, and an error returns to the setjmp there.
struct WriteMessages {
    char error[200];
};

extern "C" void keepPngError(png_structp png, png_const_charp message) {
    auto* messages = static_cast<WriteMessages*>(png_get_error_ptr(png));
    std::snprintf(messages->error, sizeof messages->error, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void ignorePngWarning(png_structp, png_const_charp) {}

// Level 2 and the Up filter measured fastest for the size on web's tiles.
constexpr int FAST_COMPRESSION_LEVEL = 2;

enum class Encoding {
    Rgba,        // every channel, libpng's default compression
    RgbaFast,    // every channel, the fast settings
    OpaqueFast,  // alpha dropped, the fast settings
};

// Only plain C objects live in this frame: libpng's errors longjmp to it.
bool writeRows(std::FILE* file, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, Encoding encoding,
               WriteMessages& messages) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, keepPngError, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(messages.error, sizeof messages.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const bool opaque = encoding == Encoding::OpaqueFast;
    const bool fast = encoding != Encoding::Rgba;
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (fast) {
        png_set_compression_level(png, FAST_COMPRESSION_LEVEL);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    // The mark that tells a later run the file is regiontool's own: with no
    // other chunk set, libpng writes it right after the header.
    char key[sizeof PNG_MARK_KEY], text[sizeof PNG_MARK_TEXT];
    std::memcpy(key, PNG_MARK_KEY, sizeof key);
    std::memcpy(text, PNG_MARK_TEXT, sizeof text);
    png_text mark{};
    mark.compression = PNG_TEXT_COMPRESSION_NONE;
    mark.key = key;
    mark.text = text;
    png_set_text(png, info, &mark, 1);
    png_write_info(png, info);
    if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows are RGBA: drop the fourth byte
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + std::size_t{y} * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool encode(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
            Encoding encoding, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        reason = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    WriteMessages messages{};
    errno = 0;
    const bool written = writeRows(file, rgba, width, height, encoding, messages);
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // The system's reason (a full disk) rather than libpng's "Write Error".
        const int why = !written ? writeErrno : errno;
        reason = std::string("cannot be written: ") + (why ? std::strerror(why) : messages.error);
        return false;
    }
    return true;
}

}  // namespace

bool encodePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& reason) {
    return encode(path, rgba, width, height, Encoding::Rgba, reason);
}

bool encodeOpaquePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::string& reason) {
    return encode(path, rgba, width, height, Encoding::OpaqueFast, reason);
}

bool encodePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                   std::string& reason) {
    return encode(path, rgba, width, height, Encoding::RgbaFast, reason);
}
