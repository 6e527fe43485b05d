#pragma once
// Helpers for tests that open a real window (under Xvfb on CI).

#include <SFML/Graphics.hpp>
#include <cstdint>
#include <filesystem>
#include <string>

// A PNG of one solid colour, written where the stages will look for it.
void writeSolidPng(const std::filesystem::path& file, unsigned width, unsigned height, sf::Color color);

// What the window's back buffer holds now (call between drawing and display).
sf::Image frameOf(const sf::RenderWindow& window);

// A window the size of the viewer's, with the viewer's view for a map of
// width x height, zoomLevel reset to 1, and labelFont loaded.
class ViewerWindow {
public:
    ViewerWindow(unsigned mapWidth, unsigned mapHeight);
    sf::RenderWindow window;

    // Puts the pointer at `pixel`, clears, draws the map and returns the frame.
    sf::Image drawWithPointerAt(sf::Vector2i pixel);
    // Handles pending events the way the viewer does (resizes reach the view).
    void pumpEvents();
};

// Adds an entry at (x, y) and its texture, a solid image of the given size
// (0 x 0: an empty texture, as for an image that failed to load), straight
// into the map state; buildMap() then makes the pairs.
void addRegion(std::uint32_t x, std::uint32_t y, unsigned width, unsigned height,
               sf::Color color = sf::Color::White);
