#include "viewer/kept_frame.h"

#include <SFML/Graphics/Sprite.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/OpenGL.hpp>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "mapdata/map_state.h"
#include "viewer/map_drawing.h"

namespace {

// Pixels added around a redrawn rectangle for float rounding, and the most
// rounding (in pixels) it may absorb. Beyond that, as deep in a map of
// large coordinates, a frame is drawn whole.
constexpr double ROUNDING_MARGIN = 2;
constexpr double MAX_ROUNDING = 1;
// The relative rounding of a few single-precision steps, generously.
constexpr double FLOAT_ROUNDING = 1.0 / (1 << 20);

bool sameView(const sf::View& a, const sf::View& b) {
    return a.getCenter() == b.getCenter() && a.getSize() == b.getSize() && a.getRotation() == b.getRotation() &&
           a.getViewport() == b.getViewport();
}

// The smallest rectangle holding both (closed intervals).
sf::FloatRect unite(const sf::FloatRect& a, const sf::FloatRect& b) {
    const float left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return {left, top, std::max(a.left + a.width, b.left + b.width) - left,
            std::max(a.top + a.height, b.top + b.height) - top};
}

// Whether two rectangles share a point, edges included (the library's
// intersects() leaves out touching edges and empty rectangles).
bool meet(const sf::FloatRect& a, const sf::FloatRect& b) {
    return a.left <= b.left + b.width && b.left <= a.left + a.width && a.top <= b.top + b.height &&
           b.top <= a.top + a.height;
}

// Where `label` may draw at `scale`: its glyph quads, padding included.
sf::FloatRect labelExtent(const sf::Text& label, float scale) {
    const sf::FloatRect local = label.getLocalBounds();
    const sf::Vector2f at = label.getPosition();
    return {at.x + (local.left - GLYPH_QUAD_PADDING) * scale, at.y + (local.top - GLYPH_QUAD_PADDING) * scale,
            (local.width + 2 * GLYPH_QUAD_PADDING) * scale, (local.height + 2 * GLYPH_QUAD_PADDING) * scale};
}

// The window pixels `area` (in map units) may touch through the window's
// view, widened for rounding and clipped to the window; nothing when
// single-precision rounding could move it by more than the margin.
std::optional<sf::IntRect> pixelsOf(const sf::FloatRect& area, const sf::RenderWindow& window) {
    const sf::View& view = window.getView();
    const sf::IntRect viewport = window.getViewport(view);
    const float* m = view.getTransform().getMatrix();
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const double x : {double{area.left}, double{area.left} + area.width})
        for (const double y : {double{area.top}, double{area.top} + area.height}) {
            const double ndcX = m[0] * x + m[4] * y + m[12], ndcY = m[1] * x + m[5] * y + m[13];
            const double px = viewport.left + (ndcX + 1) / 2 * viewport.width;
            const double py = viewport.top + (1 - ndcY) / 2 * viewport.height;
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
        }
    const double magnitude = std::max({std::fabs(area.left), std::fabs(area.top), std::fabs(area.left + area.width),
                                       std::fabs(area.top + area.height)}) +
                             std::fabs(view.getCenter().x) + std::fabs(view.getCenter().y) +
                             std::fabs(view.getSize().x) + std::fabs(view.getSize().y);
    const double pixelsPerUnit =
        std::max(viewport.width / std::fabs(view.getSize().x), viewport.height / std::fabs(view.getSize().y));
    const double rounding = magnitude * pixelsPerUnit * FLOAT_ROUNDING;
    if (!std::isfinite(left + right + top + bottom) || !(rounding <= MAX_ROUNDING)) return std::nullopt;

    const sf::Vector2u size = window.getSize();
    auto clip = [](double value, unsigned limit) {
        return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    const int x0 = clip(std::floor(left) - ROUNDING_MARGIN, size.x),
              x1 = clip(std::ceil(right) + ROUNDING_MARGIN, size.x);
    const int y0 = clip(std::floor(top) - ROUNDING_MARGIN, size.y),
              y1 = clip(std::ceil(bottom) + ROUNDING_MARGIN, size.y);
    return sf::IntRect(x0, y0, x1 - x0, y1 - y0);
}

// The map area under window pixels `pixels`, widened by the rounding margin.
sf::FloatRect areaOf(const sf::IntRect& pixels, const sf::RenderWindow& window) {
    const int margin = static_cast<int>(ROUNDING_MARGIN);
    const sf::Vector2f a = window.mapPixelToCoords({pixels.left - margin, pixels.top - margin});
    const sf::Vector2f b =
        window.mapPixelToCoords({pixels.left + pixels.width + margin, pixels.top + pixels.height + margin});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

}  // namespace

KeptFrame::KeptFrame(sf::Time settle, unsigned largestTexture, Clock clock)
    : maxTextureSize_(largestTexture), settle_(settle), clock_(clock ? std::move(clock) : [steady = sf::Clock()] {
          return steady.getElapsedTime();
      }) {}

void KeptFrame::draw(sf::RenderWindow& window, sf::Vector2i pointer) {
    if (!window.isOpen()) {
        // Nothing can be drawn; the pairs' states still follow the pointer.
        drawFullFrame(window, pointer);
        haveKept_ = false;
        return;
    }
    if (window.getSize() != previousSize_) resizedAt_ = clock_();
    const bool sameScene = haveKept_ && window.getSize() == size_ && sameView(window.getView(), view_) &&
                           zoomLevel == zoomLevel_ && regionSprites.size() == pairs_;
    if (!sameScene || !drawChanges(window, window.mapPixelToCoords(pointer))) drawWhole(window, pointer);
    previousSize_ = window.getSize();
}

void KeptFrame::drawWhole(sf::RenderWindow& window, sf::Vector2i pointer) {
    const sf::Vector2u size = window.getSize();
    work_ = {true, drawFullFrame(window, pointer),
             sf::IntRect(0, 0, static_cast<int>(size.x), static_cast<int>(size.y))};

    if (zoomLevel != measuredZoomLevel_ || regionSprites.size() != spriteBounds_.size()) measurePairs();
    const sf::Vector2f cursor = window.mapPixelToCoords(pointer);
    lit_.clear();
    for (std::size_t i = 0; i < spriteBounds_.size(); ++i)
        if (spriteBounds_[i].contains(cursor)) lit_.push_back(i);

    // The window system may resize the window's buffers half-way through the
    // first frame at a new size, or a while after: such frames are not kept,
    // the next one is drawn whole again.
    haveKept_ = size == previousSize_ && clock_() - resizedAt_ >= settle_ && makeKeptTexture(size);
    if (!haveKept_) return;
    kept_.update(window);
    size_ = size;
    view_ = window.getView();
    zoomLevel_ = zoomLevel;
    pairs_ = regionSprites.size();
}

bool KeptFrame::makeKeptTexture(sf::Vector2u size) {
    if (kept_.getSize() == size) return true;
    // A window larger than the GL's largest texture, or a texture the GL
    // refused at this size, is drawn whole every frame instead. Asked once
    // per size: each refusal would be a line on stderr.
    if (size == refusedSize_) return false;
    if (maxTextureSize_ == 0) maxTextureSize_ = sf::Texture::getMaximumSize();
    if (size.x > maxTextureSize_ || size.y > maxTextureSize_ || !kept_.create(size.x, size.y)) {
        refusedSize_ = size;
        return false;
    }
    return true;
}

void KeptFrame::measurePairs() {
    const std::size_t count = regionSprites.size();
    spriteBounds_.resize(count);
    extents_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        spriteBounds_[i] = regionSprites[i].getGlobalBounds();
        const sf::Text& label = regionLabels[i];
        extents_[i] = unite(spriteBounds_[i],
                            unite(labelExtent(label, zoomLevel), labelExtent(label, zoomLevel * HOVER_LABEL_SCALE)));
    }
    grid_.build(extents_);
    measuredZoomLevel_ = zoomLevel;
}

bool KeptFrame::drawChanges(sf::RenderWindow& window, sf::Vector2f cursor) {
    nextLit_.clear();
    for (const std::size_t i : grid_.around(cursor))
        if (spriteBounds_[i].contains(cursor)) nextLit_.push_back(i);
    changed_.clear();
    std::set_symmetric_difference(lit_.begin(), lit_.end(), nextLit_.begin(), nextLit_.end(),
                                  std::back_inserter(changed_));

    drawKept(window);
    work_ = {};
    if (changed_.empty()) return true;

    sf::FloatRect dirty = extents_[changed_.front()];
    for (const std::size_t i : changed_) {
        dirty = unite(dirty, extents_[i]);
        lightPair(regionSprites[i], regionLabels[i], std::binary_search(nextLit_.begin(), nextLit_.end(), i));
    }
    lit_.swap(nextLit_);

    const std::optional<sf::IntRect> pixels = pixelsOf(dirty, window);
    if (!pixels) return false;
    return pixels->width == 0 || pixels->height == 0 || redraw(window, *pixels);
}

void KeptFrame::drawKept(sf::RenderWindow& window) {
    const sf::View view = window.getView();
    window.setView(sf::View(sf::FloatRect(0.f, 0.f, static_cast<float>(size_.x), static_cast<float>(size_.y))));
    window.draw(sf::Sprite(kept_), sf::RenderStates(sf::BlendNone));
    window.setView(view);
}

bool KeptFrame::redraw(sf::RenderWindow& window, const sf::IntRect& pixels) {
    // The library has no scissor of its own; GL rows count from the bottom.
    if (!window.setActive(true)) return false;
    glEnable(GL_SCISSOR_TEST);
    glScissor(pixels.left, static_cast<GLint>(size_.y) - pixels.top - pixels.height, pixels.width, pixels.height);
    window.clear(CLEAR_COLOR);
    const sf::FloatRect area = areaOf(pixels, window);
    const sf::FloatRect visible = visibleArea(window.getView());
    // The pairs that meet the rectangle, drawn by the draw calls of a whole
    // frame that draw them.
    wanted_.assign(regionSprites.size(), false);
    std::size_t drawn = 0;
    for (const std::size_t i : grid_.around(area))
        if (meet(extents_[i], area) && pairInView(visible, regionSprites[i], regionLabels[i])) {
            wanted_[i] = true;
            ++drawn;
        }
    collectPairsInView(visible, inView_);
    drawPairs(window, inView_, PairDrawing::FromPages, &wanted_);
    glDisable(GL_SCISSOR_TEST);
    keep(pixels);
    work_ = {false, drawn, pixels};
    return true;
}

void KeptFrame::keep(const sf::IntRect& pixels) {
    // Texture::update copies only the whole window: this is its copy limited
    // to the rectangle, into the texture it filled, rows from the bottom.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, kept_.getNativeHandle());
    const GLint y = static_cast<GLint>(size_.y) - pixels.top - pixels.height;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, pixels.left, y, pixels.left, y, pixels.width, pixels.height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}
