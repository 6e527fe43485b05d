// PNG decoding and encoding through libpng's simplified API, which keeps
// libpng's longjmp error handling inside the library.
#include <png.h>

#include <new>

#include "png_file.h"

bool decodePng(const std::string& path, RgbaImage& image, std::string& reason) {
    std::uint32_t width = 0, height = 0;
    if (!readPngSize(path, width, height, reason)) return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        reason = std::string("not a readable PNG image (") + png.message + ")";
        return false;
    }
    if (png.width != width || png.height != height) {
        png_image_free(&png);
        reason = "not a readable PNG image (its size changed while reading)";
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image.pixels.reset(new (std::nothrow) std::uint8_t[std::size_t{width} * height * 4]);
    if (!image.pixels) {
        png_image_free(&png);
        reason = "not enough memory to decode " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    if (!png_image_finish_read(&png, nullptr, image.pixels.get(), 0, nullptr)) {
        image.pixels.reset();
        reason = std::string("not a readable PNG image (") + png.message + ")";
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

bool encodePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& reason) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgba, 0, nullptr)) {
        reason = std::string("cannot be written (") + png.message + ")";
        return false;
    }
    return true;
}
