#pragma once

#include <SFML/System/Vector2.hpp>
#include <cstdint>

constexpr unsigned LABEL_CHARACTER_SIZE = 40;

// Where a region's label goes: a quarter of its image's size in from the
// image's top-left corner, the quarters rounded down in integers.
sf::Vector2f labelPosition(std::uint32_t x, std::uint32_t y, sf::Vector2u imageSize);

// Start-up stage: a sprite and a label for every placed entry, in entry
// order. Entries with UNPLACED in either coordinate get neither.
void buildMap();
