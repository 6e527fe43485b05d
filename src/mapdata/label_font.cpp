/*
 * Loads a font after checking the file's kind; the error_code overload makes a failed check count
 * as not regular instead of throwing.
 */
#include "mapdata/label_font.h"

#include <SFML/System/Err.hpp>
#include <filesystem>
#include <ostream>

bool loadLabelFont(sf::Font& font, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        sf::err() << "Failed to load font \"" << path << "\" (failed to create the font face)" << std::endl;
        return false;
    }
    return font.loadFromFile(path);
}
