/*
 * Converts between rows of characters and images, one character a pixel, through a single
 * character-to-colour table. Painting looks a character up and reading back searches the same
 * table by colour, so rows that were painted come back unchanged. Saving and loading report a
 * failure to the running test and then carry on.
 */
#include "painted_mask.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::map<char, sf::Color>& palette() {
    static const std::map<char, sf::Color> colours = {{'.', sf::Color::Transparent}, {'R', sf::Color::Red},
                                                      {'B', sf::Color::Blue},        {'G', sf::Color::Green},
                                                      {'W', sf::Color::White},       {'h', sf::Color(255, 0, 0, 128)},
                                                      {'1', sf::Color(10, 20, 30)},  {'2', sf::Color(40, 50, 60)},
                                                      {'3', sf::Color(70, 80, 90)},  {'q', sf::Color(70, 80, 90, 100)}};
    return colours;
}

}  // namespace

// Throws std::out_of_range for a character that is not in the table.
sf::Color colourOf(char c) { return palette().at(c); }

std::vector<std::string> rowsOf(const sf::Image& image) {
    // Pixels start as '?' and keep it unless a colour matches exactly, alpha included.
    std::vector<std::string> rows(image.getSize().y, std::string(image.getSize().x, '?'));
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x)
            for (const auto& [c, colour] : palette())
                if (image.getPixel(x, y) == colour) rows[y][x] = c;
    return rows;
}

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    auto be = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length 5 is needed: the literal holds zero bytes, where a plain C string would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(width) + be(height) +
           std::string("\x08\x06\x00\x00\x00", 5) + be(0);
}

sf::Image paint(const std::vector<std::string>& rows) {
    sf::Image image;
    // The first row sets the width, so there must be one, and no later row may be longer: setPixel
    // does not check its coordinates.
    image.create(static_cast<unsigned>(rows[0].size()), static_cast<unsigned>(rows.size()));
    for (unsigned y = 0; y < rows.size(); ++y)
        for (unsigned x = 0; x < rows[y].size(); ++x) image.setPixel(x, y, colourOf(rows[y][x]));
    return image;
}

void save(const sf::Image& image, const std::string& file) { EXPECT_TRUE(image.saveToFile(file)) << file; }

sf::Image load(const std::string& file) {
    sf::Image image;
    EXPECT_TRUE(image.loadFromFile(file)) << file;
    return image;
}
