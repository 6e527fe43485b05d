#pragma once
// The window and its frame loop: the map drawn with the hovered regions lit.

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/View.hpp>

#include "viewer/map_drawing.h"

inline constexpr unsigned WINDOW_WIDTH = 1024;
inline constexpr unsigned WINDOW_HEIGHT = 800;
inline constexpr unsigned WINDOW_BITS_PER_PIXEL = 32;
inline constexpr const char* WINDOW_TITLE = "Regions";

// The view that shows the whole map, (0, 0) to (resolutionX, resolutionY).
sf::View mapView();

// The first frame's set-up: the view of the whole map on `target`, zoomLevel 1.
void showWholeMap(sf::RenderTarget& target);

// Opens the "Regions" window, fits the view to the map and runs the frame
// loop until the window is closed.
void runViewer();
