#pragma once
// The scene: one sprite and one label for every placed region.

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstdint>

#include "viewer/map_style.h"

// The colour of a label that is not hovered.
inline const sf::Color PLAIN_LABEL_COLOR(PLAIN_LABEL_RGB.red, PLAIN_LABEL_RGB.green, PLAIN_LABEL_RGB.blue, 255);

// Where a region's label goes: a quarter of its image's size in from the
// image's top-left corner, the quarters rounded down in integers.
sf::Vector2f labelPosition(std::uint32_t x, std::uint32_t y, sf::Vector2u imageSize);

// Start-up stage: a sprite and a label for every placed entry, in entry
// order. Entries with UNPLACED in either coordinate get neither.
void buildMap();
