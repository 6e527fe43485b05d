#pragma once
// The program-wide map state through which the start-up stages and the
// viewer communicate. Sprites point into regionAtlas's pages or into
// regionTextures, and labels point at labelFont, so those are defined before
// (and destroyed after) the lists that refer to them.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <cstdint>
#include <vector>

#include "mapdata/region_atlas.h"
#include "mapdata/region_entry.h"

extern std::vector<RegionEntry> regionEntries;
extern sf::Font labelFont;
// Region n's image is in the atlas's pages where the atlas places it, else
// in element n of regionTextures (empty for an image that failed to load).
extern RegionAtlas regionAtlas;
extern std::vector<sf::Texture> regionTextures;
extern std::vector<sf::Sprite> regionSprites;    // one per placed region
extern std::vector<sf::Text> regionLabels;       // parallel to regionSprites

extern std::uint32_t nregs;
extern std::uint32_t resolutionX;
extern std::uint32_t resolutionY;
extern float zoomLevel;
