#pragma once
// The window and its frame loop: the map drawn with the hovered regions lit.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>

#include "viewer/map_style.h"

inline constexpr unsigned WINDOW_WIDTH = 1024;
inline constexpr unsigned WINDOW_HEIGHT = 800;
inline constexpr unsigned WINDOW_BITS_PER_PIXEL = 32;
inline constexpr const char* WINDOW_TITLE = "Regions";
inline const sf::Color CLEAR_COLOR(BACKGROUND_RGB.red, BACKGROUND_RGB.green, BACKGROUND_RGB.blue, 255);

// The view that shows the whole map, (0, 0) to (resolutionX, resolutionY).
sf::View mapView();

// The first frame's set-up: the view of the whole map on `target`, zoomLevel 1.
void showWholeMap(sf::RenderTarget& target);

// Opens the "Regions" window, fits the view to the map and runs the frame
// loop until the window is closed.
void runViewer();

// The part of the map `view` shows, with a margin of a hundredth of its size
// on every side so that float rounding never skips something that could
// still touch a pixel.
sf::FloatRect visibleArea(const sf::View& view);

// Whether drawMap draws a pair: one wholly outside `visible` is skipped.
bool pairInView(const sf::FloatRect& visible, const sf::Sprite& sprite, const sf::Text& label);

// Gives a pair the colours and label scale of a lit (hovered) or plain
// region at the current zoomLevel.
void lightPair(sf::Sprite& sprite, sf::Text& label, bool lit);

// Draws every sprite and its label, tinting those under the mouse pointer.
void drawMap(sf::RenderWindow& window);

// The same with the pointer at `pointer`, in the target's pixels, wherever
// it comes from. Returns how many pairs were drawn (the rest lie wholly
// outside the view).
std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer);

// A whole frame from scratch, as the viewer draws one after a zoom and
// regiontool render draws its picture: the background, then drawMap.
// Returns what drawMap returns.
std::size_t drawFullFrame(sf::RenderTarget& target, sf::Vector2i pointer);
