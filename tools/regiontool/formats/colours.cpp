/*
 * Turns RGBA colours into hex text and back; what colourText writes parses to the same colour when
 * withAlpha is true, since a missing alpha pair reads as 255.
 */
#include "formats/colours.h"

#include <cstdio>

std::string colourText(const Rgba& colour) {
    // Room for '#', eight hex digits and the closing zero byte.
    char text[10];
    if (colour[3] == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", colour[0], colour[1], colour[2], colour[3]);
    return text;
}

std::optional<Rgba> parseColour(const std::string& text, bool withAlpha) {
    if (!(text.size() == 7 || (withAlpha && text.size() == 9)) || text[0] != '#') return std::nullopt;
    Rgba colour{0, 0, 0, 255};
    // The size check leaves only whole pairs: three for 7 characters, four for 9. In "#ff8000", i
    // = 1 reads "80" at 3 and 4: 8 * 16 + 0 = 128.
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
        unsigned value = 0;
        for (std::size_t j = 1 + 2 * i; j < 3 + 2 * i; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        colour[i] = static_cast<std::uint8_t>(value);
    }
    return colour;
}
