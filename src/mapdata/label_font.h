#pragma once
// The labels' font, loaded by the graphics library, which opens it with a
// plain open: on a FIFO that would wait for a writer for ever. Anything but
// a regular file (links followed) is turned away with the library's own
// line for a font it cannot open, so a user sees what a missing font shows.

#include <SFML/Graphics/Font.hpp>
#include <string>

bool loadLabelFont(sf::Font& font, const std::string& path);
