#include "mapdata/map_scene.h"

#include <algorithm>
#include <string>

#include "mapdata/map_state.h"

sf::Vector2f labelPosition(std::uint32_t x, std::uint32_t y, sf::Vector2u imageSize) {
    return {static_cast<float>(x) + static_cast<float>(imageSize.x / 4u),
            static_cast<float>(y) + static_cast<float>(imageSize.y / 4u)};
}

void buildMap() {
    // The texture list holds one element per entry; never index past it.
    const std::size_t count = std::min(regionEntries.size(), regionTextures.size());
    for (std::size_t n = 0; n < count; ++n) {
        const RegionEntry& entry = regionEntries[n];
        if (!isPlaced(entry)) continue;

        const sf::Texture& texture = regionTextures[n];

        sf::Text label;
        label.setFont(labelFont);
        label.setCharacterSize(LABEL_CHARACTER_SIZE);
        label.setFillColor(PLAIN_LABEL_COLOR);
        label.setString(sf::String(std::to_string(n)));
        label.setPosition(labelPosition(entry.x, entry.y, texture.getSize()));

        sf::Sprite sprite(texture);
        sprite.setPosition(static_cast<float>(entry.x), static_cast<float>(entry.y));

        regionSprites.push_back(sprite);
        regionLabels.push_back(label);
    }
}
