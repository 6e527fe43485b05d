/*
 * Turns the loaded region entries into sprites and number labels, taking each image from its atlas
 * page or, when it was not packed, from its own texture. Both lists are appended to together, so
 * they stay parallel.
 */
#include "mapdata/map_scene.h"

#include <algorithm>
#include <string>

#include "mapdata/map_state.h"

sf::Vector2f labelPosition(std::uint32_t x, std::uint32_t y, sf::Vector2u imageSize) {
    // A 50 x 30 image at (100, 200) gets its label at (112, 207).
    return {static_cast<float>(x) + static_cast<float>(imageSize.x / 4u),
            static_cast<float>(y) + static_cast<float>(imageSize.y / 4u)};
}

void buildMap() {
    // The texture list holds one element per entry; never index past it.
    const std::size_t count = std::min(regionEntries.size(), regionTextures.size());
    for (std::size_t n = 0; n < count; ++n) {
        const RegionEntry& entry = regionEntries[n];
        // Skipped entries leave no gap, so a sprite's index can be smaller than its region number
        // n.
        if (!isPlaced(entry)) continue;

        const RegionAtlas::Place& place = regionAtlas.placeOf(n);
        const bool packed = place.page != RegionAtlas::NO_PAGE;
        const sf::Texture& texture = packed ? regionAtlas.pages()[place.page] : regionTextures[n];
        // A packed image's texture is the whole page, so its size must come from its rectangle.
        const sf::Vector2u size =
            packed ? sf::Vector2u(static_cast<unsigned>(place.rect.width), static_cast<unsigned>(place.rect.height))
                   : texture.getSize();

        sf::Text label;
        label.setFont(labelFont);
        label.setCharacterSize(LABEL_CHARACTER_SIZE);
        label.setFillColor(PLAIN_LABEL_COLOR);
        label.setString(sf::String(std::to_string(n)));
        label.setPosition(labelPosition(entry.x, entry.y, size));

        sf::Sprite sprite(texture);
        if (packed) sprite.setTextureRect(place.rect);
        sprite.setPosition(static_cast<float>(entry.x), static_cast<float>(entry.y));

        regionSprites.push_back(sprite);
        regionLabels.push_back(label);
    }
}
