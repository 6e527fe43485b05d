#pragma once
// Helpers for tests that draw or look at frames: images, a window set up as
// the viewer's, regions straight into the map state, pixel search and the
// colours the tests use.

#include <SFML/Graphics.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The colours tests paint regions with and look for in frames, written here
// rather than taken from the viewer so that they check it. A region drawn in
// GREY shows as GREY_LIT while hovered (the red tint keeps red only);
// HOVER_YELLOW is a hovered label; BACKGROUND is the map's background.
inline const sf::Color BACKGROUND(0, 40, 255);
inline const sf::Color GREY(200, 200, 200);
inline const sf::Color GREY_LIT(200, 0, 0);
inline const sf::Color HOVER_YELLOW(255, 255, 0);

// A PNG of one solid colour, written where the stages will look for it.
void writeSolidPng(const std::filesystem::path& file, unsigned width, unsigned height, sf::Color color);

// A region of a map directory written for a test.
struct TestRegion {
    std::uint32_t x, y;
    unsigned width, height;  // 0 x 0: no image file
    sf::Color color;
};

// Writes a map directory: the region list (its count from `regions`), one
// solid image per region that has a size, and the label font unless told not to.
void writeMap(const std::filesystem::path& mapDir, std::uint32_t width, std::uint32_t height,
              const std::vector<TestRegion>& regions, bool withFont = true);

// What the window's back buffer holds now (call between drawing and display).
sf::Image frameOf(const sf::RenderWindow& window);

// "" when the two images are equal, pixel for pixel; else how many pixels
// differ and where the first is, or how their sizes differ.
std::string differences(const sf::Image& expected, const sf::Image& actual);

// The bounding box of the pixels of exactly `color` inside `area` (of zero
// size when there are none).
sf::IntRect boxOf(const sf::Image& frame, sf::Color color, sf::IntRect area);

// A window the size of the viewer's (1024 x 800), with the viewer's view for
// a map of width x height, zoomLevel reset to 1, and labelFont loaded.
class ViewerWindow {
public:
    ViewerWindow(unsigned mapWidth, unsigned mapHeight);
    sf::RenderWindow window;

    // Puts the pointer at `pixel`, draws a whole frame as the viewer's code
    // does and returns it.
    sf::Image drawWithPointerAt(sf::Vector2i pixel);
    // Handles pending events the way the viewer does (resizes reach the view).
    void pumpEvents();
    // Resizes the window and handles events until the new size has come back.
    void resizeTo(sf::Vector2u size);
};

// Adds an entry at (x, y) and its texture, a solid image of the given size
// (0 x 0: an empty texture, as for an image that failed to load), straight
// into the map state; buildMap() then makes the pairs.
void addRegion(std::uint32_t x, std::uint32_t y, unsigned width, unsigned height, sf::Color color = sf::Color::White);

// Packs the images in regionTextures into regionAtlas's pages of at most
// `pageSide` pixels a side, as the texture cache packs the images it loads,
// leaving regionTextures as it is; buildMap() then makes pairs that draw
// from the pages. How many images went into pages.
std::size_t packRegions(unsigned pageSide);

// How far a frame is from the expected one: how many pixels differ, and by
// how many levels the farthest channel is off.
struct FrameDistance {
    std::size_t pixels = 0;
    int levels = 0;
};
FrameDistance distance(const sf::Image& expected, const sf::Image& actual);

// The texture region n's image is in: its page, or a texture of its own.
const sf::Texture& regionTextureOf(std::size_t n);
// Region n's image as loaded, wherever it is (0 x 0 when it failed).
sf::Image regionImageOf(std::size_t n);
