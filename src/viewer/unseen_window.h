#pragma once
// A window of the viewer's kind that nobody sees, for drawing frames that
// must equal the viewer's pixel for pixel. An off-screen framebuffer would
// not do: the window system's buffers are rasterised with y running the
// other way, so glyph edges interpolate a level apart.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>

// Opens `window` hidden, width x height, with the framebuffer the viewer's
// window gets. False when the window system cannot make it that size.
bool openUnseenWindow(sf::RenderWindow& window, unsigned width, unsigned height);

// What the window's back buffer holds: the frame drawn since the last display.
sf::Image backBufferOf(const sf::RenderWindow& window);
