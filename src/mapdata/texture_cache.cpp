#include "mapdata/texture_cache.h"

#include "mapdata/map_files.h"
#include "mapdata/map_state.h"

void cacheRegionTextures() {
    regionTextures.reserve(regionEntries.size());

    for (std::size_t n = 0; n < regionEntries.size(); ++n) {
        // Load straight into the list: a copy would upload every image twice.
        sf::Texture& texture = regionTextures.emplace_back();
        texture.setSmooth(true);
        texture.loadFromFile(regionImagePath(n), sf::IntRect());
    }
}
