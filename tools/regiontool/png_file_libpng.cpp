// PNG decoding through the viewer's decoder, and encoding through libpng's
// simplified API, which keeps libpng's longjmp error handling inside the
// library.
#include <png.h>

#include <algorithm>

#include "png_file.h"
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
    if (!decoded.ok()) {
        reason = "not a readable PNG image (" + decoded.error + ")";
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
