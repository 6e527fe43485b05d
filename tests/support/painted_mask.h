#pragma once
// Tiny masks, pictures and region images written as rows of characters, one
// character per pixel, for the tests of split, join and neighbours.

#include <SFML/Graphics/Image.hpp>
#include <cstdint>
#include <string>
#include <vector>

// '.' transparent (0, 0, 0, 0); 'R' red, 'B' blue, 'G' green, 'W' white,
// 'h' half-transparent red (255, 0, 0, 128); '1' (10, 20, 30), '2'
// (40, 50, 60), '3' (70, 80, 90); 'q' (70, 80, 90, 100), a picture's pixel
// that is not opaque.
sf::Color colourOf(char c);

// Rows of equal length, as painted.
sf::Image paint(const std::vector<std::string>& rows);

// Reads `image` back as rows: the character of each pixel's colour, '?'
// for a colour that has none.
std::vector<std::string> rowsOf(const sf::Image& image);

// A PNG signature and header claiming a size, and nothing after it.
std::string pngHeader(std::uint32_t width, std::uint32_t height);

// Writes `image` as a PNG (the test fails if it cannot).
void save(const sf::Image& image, const std::string& file);

// The image at `file`, or an empty one (the test fails) when it cannot be read.
sf::Image load(const std::string& file);
