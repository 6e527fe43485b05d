#include "viewer/viewer.h"

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Mouse.hpp>
#include <cmath>

#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "viewer/zoom.h"

namespace {

const sf::Color HOVER_LABEL_COLOR(HOVER_LABEL_RGB.red, HOVER_LABEL_RGB.green, HOVER_LABEL_RGB.blue, 255);
const sf::Color HOVER_SPRITE_COLOR(HOVER_TINT_RGB.red, HOVER_TINT_RGB.green, HOVER_TINT_RGB.blue, 255);
const sf::Color PLAIN_SPRITE_COLOR(255, 255, 255, 255);

// The part of the map the view shows, with a margin of a hundredth of its
// size on every side so that float rounding never skips something that could
// still touch a pixel.
sf::FloatRect visibleArea(const sf::View& view) {
    const sf::Vector2f size(std::fabs(view.getSize().x), std::fabs(view.getSize().y));
    const sf::Vector2f margin = size * 0.01f;
    return {view.getCenter() - size / 2.f - margin, size + margin * 2.f};
}

// Exact conversion to double first, then one rounding to float.
float toFloat(std::uint32_t value) { return static_cast<float>(static_cast<double>(value)); }

}  // namespace

sf::View mapView() {
    const float width = toFloat(resolutionX);
    const float height = toFloat(resolutionY);
    sf::View view;
    view.setCenter(width * 0.5f, height * 0.5f);
    view.setSize(width, height);
    return view;
}

void showWholeMap(sf::RenderTarget& target) {
    target.setView(mapView());
    zoomLevel = 1.0f;
}

void runViewer() {
    sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, 32), WINDOW_TITLE, sf::Style::Default,
                            sf::ContextSettings());
    showWholeMap(window);

    while (window.isOpen()) {
        for (sf::Event event; window.pollEvent(event);) {
            if (event.type == sf::Event::Closed) {
                window.close();
            } else if (event.type == sf::Event::MouseWheelScrolled) {
                applyWheelRule(event.mouseWheelScroll, window);
            }
            // Everything else, resizes included, is left to the library: a
            // resize keeps the view and so stretches the map.
        }
        window.clear(CLEAR_COLOR);
        drawMap(window);
        window.display();
    }
}

void drawMap(sf::RenderWindow& window) { drawMap(window, sf::Mouse::getPosition(window)); }

std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer) {
    const sf::Vector2f cursor = target.mapPixelToCoords(pointer);
    const float hoverScale = zoomLevel * HOVER_LABEL_SCALE;
    const sf::FloatRect visible = visibleArea(target.getView());
    std::size_t drawn = 0;

    for (std::size_t i = 0; i < regionSprites.size(); ++i) {
        sf::Sprite& sprite = regionSprites[i];
        sf::Text& label = regionLabels[i];
        if (sprite.getGlobalBounds().contains(cursor)) {
            sprite.setColor(HOVER_SPRITE_COLOR);
            label.setFillColor(HOVER_LABEL_COLOR);
            label.setScale(hoverScale, hoverScale);
        } else {
            label.setFillColor(PLAIN_LABEL_COLOR);
            sprite.setColor(PLAIN_SPRITE_COLOR);
            label.setScale(zoomLevel, zoomLevel);
        }
        // Every pair's state is kept up to date, but a pair wholly outside
        // the view costs no draw calls.
        if (!visible.intersects(sprite.getGlobalBounds()) && !visible.intersects(label.getGlobalBounds())) continue;
        target.draw(sprite, sf::RenderStates::Default);
        target.draw(label, sf::RenderStates::Default);
        ++drawn;
    }
    return drawn;
}
