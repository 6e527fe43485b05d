// PNG decoding and encoding through SFML's image code, where libspng is not
// built. Decoding holds the file's pixels twice for a moment (the library's
// copy and ours).
#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Err.hpp>
#include <cstring>
#include <sstream>

#include "png_file.h"

bool decodePng(const std::string& path, RgbaImage& image, std::string& reason) {
    std::uint32_t width = 0, height = 0;
    if (!readPngSize(path, width, height, reason)) return false;
    std::stringstream quiet;
    std::streambuf* previous = sf::err().rdbuf(quiet.rdbuf());
    sf::Image decoded;
    const bool loaded = decoded.loadFromFile(path);
    sf::err().rdbuf(previous);
    if (!loaded || decoded.getSize().x != width || decoded.getSize().y != height) {
        reason = "not a readable PNG image";
        return false;
    }
    image.pixels.reset(new std::uint8_t[std::size_t{width} * height * 4]);
    std::memcpy(image.pixels.get(), decoded.getPixelsPtr(), std::size_t{width} * height * 4);
    image.width = width;
    image.height = height;
    return true;
}

bool encodePng(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::string& reason) {
    sf::Image image;
    image.create(width, height, rgba);
    std::stringstream quiet;
    std::streambuf* previous = sf::err().rdbuf(quiet.rdbuf());
    const bool saved = image.saveToFile(path);
    sf::err().rdbuf(previous);
    if (!saved) reason = "cannot be written";
    return saved;
}

// SFML's image code has no fast setting; the alpha channel stays.
bool encodeOpaquePngFast(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                         std::string& reason) {
    return encodePng(path, rgba, width, height, reason);
}
