#include "viewer/unseen_window.h"

#include <SFML/OpenGL.hpp>
#include <vector>

#include "viewer/viewer.h"

namespace {

// X11 measures windows in 16-bit signed numbers; a larger request would end
// the program with a protocol error rather than fail.
constexpr unsigned MAX_WINDOW_SIDE = 32767;

}  // namespace

bool openUnseenWindow(sf::RenderWindow& window, unsigned width, unsigned height) {
    if (width == 0 || height == 0 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE) return false;
    const sf::Vector2u size(width, height);
    // The library always shows a new window; it is hidden again at once.
    window.create(sf::VideoMode(width, height, WINDOW_BITS_PER_PIXEL), "regionview drawing", sf::Style::None,
                  sf::ContextSettings());
    window.setVisible(false);
    // A window manager may have fitted it to the screen while it was shown.
    if (window.getSize() != size) window.setSize(size);
    return window.isOpen() && window.getSize() == size;
}

sf::Image backBufferOf(const sf::RenderWindow& window) {
    const sf::Vector2u size = window.getSize();
    sf::Image image;
    const sf::Window& glWindow = window;  // its context, as Texture::update(window) takes it
    if (size.x == 0 || size.y == 0 || !glWindow.setActive(true)) return image;
    // Read straight into memory, rows from the bottom as GL counts them.
    std::vector<sf::Uint8> pixels(std::size_t{size.x} * size.y * 4);
    glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    image.create(size.x, size.y, pixels.data());
    image.flipVertically();
    return image;
}
