#include "viewer/viewer.h"

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Mouse.hpp>
#include <cmath>

#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "viewer/kept_frame.h"
#include "viewer/zoom.h"

namespace {

const sf::Color HOVER_LABEL_COLOR(HOVER_LABEL_RGB.red, HOVER_LABEL_RGB.green, HOVER_LABEL_RGB.blue, 255);
const sf::Color HOVER_SPRITE_COLOR(HOVER_TINT_RGB.red, HOVER_TINT_RGB.green, HOVER_TINT_RGB.blue, 255);
const sf::Color PLAIN_SPRITE_COLOR(255, 255, 255, 255);

// Exact conversion to double first, then one rounding to float.
float toFloat(std::uint32_t value) { return static_cast<float>(static_cast<double>(value)); }

}  // namespace

sf::FloatRect visibleArea(const sf::View& view) {
    const sf::Vector2f size(std::fabs(view.getSize().x), std::fabs(view.getSize().y));
    const sf::Vector2f margin = size * 0.01f;
    return {view.getCenter() - size / 2.f - margin, size + margin * 2.f};
}

bool pairInView(const sf::FloatRect& visible, const sf::Sprite& sprite, const sf::Text& label) {
    return visible.intersects(sprite.getGlobalBounds()) || visible.intersects(label.getGlobalBounds());
}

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
    sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_BITS_PER_PIXEL), WINDOW_TITLE,
                            sf::Style::Default, sf::ContextSettings());
    showWholeMap(window);
    KeptFrame frame;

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
        frame.draw(window, sf::Mouse::getPosition(window));
        window.display();
    }
}

void lightPair(sf::Sprite& sprite, sf::Text& label, bool lit) {
    if (lit) {
        const float hoverScale = zoomLevel * HOVER_LABEL_SCALE;
        sprite.setColor(HOVER_SPRITE_COLOR);
        label.setFillColor(HOVER_LABEL_COLOR);
        label.setScale(hoverScale, hoverScale);
    } else {
        label.setFillColor(PLAIN_LABEL_COLOR);
        sprite.setColor(PLAIN_SPRITE_COLOR);
        label.setScale(zoomLevel, zoomLevel);
    }
}

void drawMap(sf::RenderWindow& window) { drawMap(window, sf::Mouse::getPosition(window)); }

std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer) {
    const sf::Vector2f cursor = target.mapPixelToCoords(pointer);
    const sf::FloatRect visible = visibleArea(target.getView());
    std::size_t drawn = 0;

    for (std::size_t i = 0; i < regionSprites.size(); ++i) {
        sf::Sprite& sprite = regionSprites[i];
        sf::Text& label = regionLabels[i];
        lightPair(sprite, label, sprite.getGlobalBounds().contains(cursor));
        // Every pair's state is kept up to date, but a pair wholly outside
        // the view costs no draw calls.
        if (!pairInView(visible, sprite, label)) continue;
        target.draw(sprite, sf::RenderStates::Default);
        target.draw(label, sf::RenderStates::Default);
        ++drawn;
    }
    return drawn;
}

std::size_t drawFullFrame(sf::RenderTarget& target, sf::Vector2i pointer) {
    target.clear(CLEAR_COLOR);
    return drawMap(target, pointer);
}
