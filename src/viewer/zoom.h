#pragma once
// Zooming the view about the pointer, one step per wheel event, within bounds.

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>

// One wheel event zooms out by this factor, or in by its inverse.
inline constexpr float ZOOM_STEP = 1.08f;

// Zooms the window's view by `factor` (below 1 zooms in) about the map point
// under `pixel`, and multiplies zoomLevel by it. A step that would leave the
// view unusable (sizes or mappings no longer finite, or too small to invert)
// or zoom out past the outer bound (where the whole map is about a pixel wide)
// is refused and changes nothing.
void zoomViewAt(sf::Vector2i pixel, sf::RenderWindow& window, float factor);

// One step per event, by the sign of delta only, about the event's position.
void applyWheelRule(const sf::Event::MouseWheelScrollEvent& wheel, sf::RenderWindow& window);
