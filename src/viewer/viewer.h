#pragma once
// The window and its frame loop: the map drawn with the hovered regions lit.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>

#include "viewer/map_style.h"

inline constexpr unsigned WINDOW_WIDTH = 1024;
inline constexpr unsigned WINDOW_HEIGHT = 800;
inline constexpr const char* WINDOW_TITLE = "Regions";
inline const sf::Color CLEAR_COLOR(BACKGROUND_RGB.red, BACKGROUND_RGB.green, BACKGROUND_RGB.blue, 255);

// The view that shows the whole map, (0, 0) to (resolutionX, resolutionY).
sf::View mapView();

// The first frame's set-up: the view of the whole map on `target`, zoomLevel 1.
void showWholeMap(sf::RenderTarget& target);

// Opens the "Regions" window, fits the view to the map and runs the frame
// loop until the window is closed.
void runViewer();

// Draws every sprite and its label, tinting those under the mouse pointer.
void drawMap(sf::RenderWindow& window);

// The same with the pointer at `pointer`, in the target's pixels: what
// regiontool render uses to draw the viewer's frame without a window.
// Returns how many pairs were drawn (the rest lie wholly outside the view).
std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer);
