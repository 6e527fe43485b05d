/*
 * Gives tests real windows, solid images and made-up regions. Frames are read back from the back
 * buffer, and regions go straight into the shared map lists, entry and texture at the same index.
 */
#include "gl_support.h"

#include <stdexcept>

#include "mapdata/map_state.h"
#include "viewer/viewer.h"

void writeSolidPng(const std::filesystem::path& file, unsigned width, unsigned height, sf::Color color) {
    std::filesystem::create_directories(file.parent_path());
    sf::Image image;
    image.create(width, height, color);
    // SFML picks the format from the extension, so the name has to end in .png.
    if (!image.saveToFile(file.string())) throw std::runtime_error("cannot write " + file.string());
}

sf::Image frameOf(const sf::RenderWindow& window) {
    sf::Texture texture;
    // update() copies the whole window, so the texture must be at least that large.
    texture.create(window.getSize().x, window.getSize().y);
    texture.update(window);
    return texture.copyToImage();
}

ViewerWindow::ViewerWindow(unsigned mapWidth, unsigned mapHeight)
    : window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, 32), WINDOW_TITLE) {
    resolutionX = mapWidth;
    resolutionY = mapHeight;
    window.setView(mapView());
    zoomLevel = 1.0f;
    if (!labelFont.loadFromFile(TEST_FONT_PATH)) throw std::runtime_error("no test font");
    pumpEvents();
}

sf::Image ViewerWindow::drawWithPointerAt(sf::Vector2i pixel) {
    sf::Mouse::setPosition(pixel, window);
    pumpEvents();
    window.clear(CLEAR_COLOR);
    drawMap(window);
    // Read before display(), since the back buffer's contents are undefined after the swap.
    sf::Image frame = frameOf(window);
    window.display();
    return frame;
}

void ViewerWindow::pumpEvents() {
    sf::Event event;
    while (window.pollEvent(event)) {
    }
}

void addRegion(std::uint32_t x, std::uint32_t y, unsigned width, unsigned height, sf::Color color) {
    // Sprites keep texture addresses: room for every region a test may add.
    if (regionTextures.capacity() == 0) regionTextures.reserve(256);
    // Growing would move the textures sprites point to; throwing before either push keeps both
    // lists equally long.
    if (regionTextures.size() == regionTextures.capacity()) throw std::runtime_error("too many test regions");
    regionEntries.push_back({x, y});
    sf::Texture& texture = regionTextures.emplace_back();
    // A zero side leaves the texture empty, yet it still occupies its index.
    if (width > 0 && height > 0) {
        sf::Image image;
        image.create(width, height, color);
        texture.loadFromImage(image);
    }
}
