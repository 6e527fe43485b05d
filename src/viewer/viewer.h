#pragma once
// The window and its frame loop: the map drawn with the hovered regions lit.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RenderWindow.hpp>

inline constexpr unsigned WINDOW_WIDTH = 1024;
inline constexpr unsigned WINDOW_HEIGHT = 800;
inline constexpr const char* WINDOW_TITLE = "Regions";
inline const sf::Color CLEAR_COLOR(0, 40, 255, 255);

// The view that shows the whole map, (0, 0) to (resolutionX, resolutionY).
sf::View mapView();

// Opens the "Regions" window, fits the view to the map and runs the frame
// loop until the window is closed.
void runViewer();

// Draws every sprite and its label, tinting those under the cursor.
void drawMap(sf::RenderWindow& window);
