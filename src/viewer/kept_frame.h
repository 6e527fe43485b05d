#pragma once
// The viewer's frame, kept from one frame to the next so that a frame costs
// what changed: nothing is redrawn while the pointer rests or moves within
// the same regions; when the lit set changes, only the rectangle the changed
// pairs cover, before and after; after a zoom, a resize and on the first
// frame, everything. The pixels stay those of a full redraw, bit for bit:
// the kept copy is read from the window's own back buffer, and a partial
// redraw draws the same pairs in the same way, only clipped by a scissor.

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/View.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>
#include <functional>
#include <vector>

#include "viewer/pair_grid.h"

class KeptFrame {
public:
    // How long the window must keep its size, from its first frame or its
    // last resize, before a frame is kept: a window system may still be
    // placing and sizing the window's buffers meanwhile, and a frame drawn
    // into a half-made buffer must not last.
    static constexpr float SETTLE_SECONDS = 0.25f;
    // Where the settling is timed from: any clock that never goes back. The
    // viewer's is the steady clock; a test sets its own.
    using Clock = std::function<sf::Time()>;
    // `largestTexture`: the largest side the kept texture may have; 0 asks
    // the GL. No `clock`: the steady clock.
    explicit KeptFrame(sf::Time settle = sf::seconds(SETTLE_SECONDS), unsigned largestTexture = 0, Clock clock = {});

    // Draws the next frame into the window's back buffer with the pointer at
    // `pointer`, in the window's pixels; the caller displays it. Every pair's
    // colours and label scale end as drawFullFrame leaves them.
    void draw(sf::RenderWindow& window, sf::Vector2i pointer);

    // What the last frame redrew.
    struct Work {
        bool full = false;           // the whole frame, from scratch
        std::size_t pairsDrawn = 0;  // pairs drawn, whole or clipped
        sf::IntRect redrawn;         // the window pixels drawn afresh
    };
    const Work& lastWork() const { return work_; }

private:
    void drawWhole(sf::RenderWindow& window, sf::Vector2i pointer);
    // Brings the lit set up to date and redraws what that changed. False
    // when the rectangle cannot be placed to the pixel: a whole frame must
    // follow.
    bool drawChanges(sf::RenderWindow& window, sf::Vector2f cursor);
    void drawKept(sf::RenderWindow& window);
    bool redraw(sf::RenderWindow& window, const sf::IntRect& pixels);
    void keep(const sf::IntRect& pixels);
    // The kept texture at `size`; false when it cannot be had.
    bool makeKeptTexture(sf::Vector2u size);
    // Measures every pair at the current zoomLevel and indexes them.
    void measurePairs();

    sf::Texture kept_;          // the last frame as the window drew it
    unsigned maxTextureSize_;   // 0 until the GL is asked
    sf::Vector2u refusedSize_;  // a size the kept texture cannot have
    bool haveKept_ = false;
    sf::Vector2u previousSize_;  // the window's size in the frame before
    const sf::Time settle_;
    const Clock clock_;
    sf::Time resizedAt_;  // by clock_
    // What the kept frame was drawn with.
    sf::Vector2u size_;
    sf::View view_;
    float zoomLevel_ = 0.f;
    std::size_t pairs_ = 0;

    std::vector<sf::FloatRect> spriteBounds_;  // what the hover test tests
    // All a pair may draw into, lit or not: sprite and label, glyph quads' padding included.
    std::vector<sf::FloatRect> extents_;
    PairGrid grid_;  // over extents_
    float measuredZoomLevel_ = 0.f;
    std::vector<std::size_t> lit_, nextLit_, changed_, inView_;  // in list order
    std::vector<bool> wanted_;  // by pair: redrawn in this frame
    Work work_;
};
