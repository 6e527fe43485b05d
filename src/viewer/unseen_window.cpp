#include "viewer/unseen_window.h"

#include <SFML/Graphics/Texture.hpp>

#include "viewer/viewer.h"

bool openUnseenWindow(sf::RenderWindow& window, unsigned width, unsigned height) {
    const sf::Vector2u size(width, height);
    // The library always shows a new window; it is hidden again at once.
    window.create(sf::VideoMode(width, height, WINDOW_BITS_PER_PIXEL), "regionview drawing", sf::Style::None,
                  sf::ContextSettings());
    window.setVisible(false);
    // A window manager may have fitted it to the screen while it was shown.
    if (window.getSize() != size) window.setSize(size);
    return window.getSize() == size;
}

sf::Image backBufferOf(const sf::RenderWindow& window) {
    sf::Texture texture;
    if (!texture.create(window.getSize().x, window.getSize().y)) return {};
    texture.update(window);
    return texture.copyToImage();
}
