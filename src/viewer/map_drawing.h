#pragma once
// The map's drawing, below the frame loop: the rule that lights a pair, which
// pairs a view shows, and the drawing of pairs, each sprite followed by its
// label, in list order. Pairs whose sprite and label come from the same
// atlas page draw in runs, one vertex array and one draw call per run of
// consecutive pairs on a page; the others draw pair by pair, two draw calls
// each, which is also the reference the runs must match pixel for pixel.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/View.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>
#include <vector>

#include "viewer/map_style.h"

inline const sf::Color CLEAR_COLOR(BACKGROUND_RGB.red, BACKGROUND_RGB.green, BACKGROUND_RGB.blue, 255);

// The graphics library pads every glyph's quad, and its texture rectangle,
// by one unit of the font's pixels; a smoothed glyph edge can show anywhere
// in that padding.
inline constexpr float GLYPH_QUAD_PADDING = 1.f;

enum class PairDrawing {
    FromPages,  // in runs wherever the atlas allows, pair by pair elsewhere
    OneByOne,   // every pair with two draw calls of its own
};

// The part of the map `view` shows, with a margin of a hundredth of its size
// on every side so that float rounding never skips something that could
// still touch a pixel.
sf::FloatRect visibleArea(const sf::View& view);

// Whether drawMap draws a pair: one wholly outside `visible` is skipped.
bool pairInView(const sf::FloatRect& visible, const sf::Sprite& sprite, const sf::Text& label);

// Gives a pair the colours and label scale of a lit (hovered) or plain
// region at the current zoomLevel.
void lightPair(sf::Sprite& sprite, sf::Text& label, bool lit);

// Draws pairs `pairs` (indices into regionSprites and regionLabels, in
// ascending order) in their current colours and scales. With `wanted` (by
// pair index), only the draw calls that draw a wanted pair are made, each
// exactly as it is made without: the GL's rounding of a vertex may depend on
// the other vertices of its draw call, so a part of a frame redrawn this way
// (under a scissor) gets the pixels of the whole frame.
void drawPairs(sf::RenderTarget& target, const std::vector<std::size_t>& pairs,
               PairDrawing how = PairDrawing::FromPages, const std::vector<bool>* wanted = nullptr);

// The pairs drawMap draws through a view showing `visible` (see
// visibleArea), in list order.
void collectPairsInView(const sf::FloatRect& visible, std::vector<std::size_t>& pairs);

// Lights every pair by whether the pointer's map point (the pointer at
// `pointer`, in the target's pixels) lies in its sprite, and draws those in
// view. Returns how many pairs were drawn (the rest lie wholly outside the
// view).
std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer, PairDrawing how = PairDrawing::FromPages);

// The same with the mouse pointer where it is now.
void drawMap(sf::RenderWindow& window);

// A whole frame from scratch, as the viewer draws one after a zoom and
// regiontool render draws its picture: the background, then drawMap.
// Returns what drawMap returns.
std::size_t drawFullFrame(sf::RenderTarget& target, sf::Vector2i pointer, PairDrawing how = PairDrawing::FromPages);
