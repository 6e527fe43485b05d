#include "mapdata/map_state.h"

// Definition order is construction order within this file; destruction runs
// in reverse, so labels and sprites go before the font and textures they use.
std::vector<RegionEntry> regionEntries;
sf::Font labelFont;
RegionAtlas regionAtlas;
std::vector<sf::Texture> regionTextures;
std::vector<sf::Sprite> regionSprites;
std::vector<sf::Text> regionLabels;

std::uint32_t nregs = 0;
std::uint32_t resolutionX = 0;
std::uint32_t resolutionY = 0;
float zoomLevel = 1.0f;
