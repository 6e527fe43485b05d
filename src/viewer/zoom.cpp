#include "viewer/zoom.h"

#include <cfloat>
#include <cmath>

#include "mapdata/map_state.h"

namespace {

// The farthest out a view may go, as a multiple of the map's size: there the
// whole map is about a pixel wide. Farther out it would vanish, float rounding
// of the centre would grow past the map's size, and no wheel step back could
// find it again.
constexpr float MAX_ZOOM_LEVEL = 1024.f;

bool finite(sf::Vector2f v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Whether `next` can still map pixels to map points and back in single
// precision. Past this the view overflows to infinity or collapses to zero,
// every mapping turns into NaN and no wheel step could bring the map back.
bool usableView(const sf::View& current, const sf::View& next, float nextZoom) {
    if (!finite(next.getSize()) || !finite(next.getCenter())) return false;
    if (!std::isfinite(nextZoom) || nextZoom < FLT_MIN || nextZoom > MAX_ZOOM_LEVEL) return false;

    // A map of zero extent has a degenerate view from the start; zooming it
    // changes nothing visible and must not be refused for that.
    if (current.getSize().x == 0.f || current.getSize().y == 0.f) return true;

    if (std::fabs(next.getSize().x) < FLT_MIN || std::fabs(next.getSize().y) < FLT_MIN) return false;
    const float* m = next.getTransform().getMatrix();
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i])) return false;
    }
    // The library inverts the 2D part of this matrix for every pixel mapping.
    const float det = m[0] * m[5] - m[1] * m[4];
    return std::isnormal(det) && std::isnormal(1.f / det);
}

}  // namespace

void zoomViewAt(sf::Vector2i pixel, sf::RenderWindow& window, float factor) {
    const sf::View current = window.getView();
    const sf::Vector2f before = window.mapPixelToCoords(pixel);
    sf::View view = current;
    view.zoom(factor);
    window.setView(view);
    const sf::Vector2f after = window.mapPixelToCoords(pixel);
    view.move(before - after);
    const float nextZoom = zoomLevel * factor;

    if (!finite(before) || !finite(after) || !usableView(current, view, nextZoom)) {
        window.setView(current);
        return;
    }
    zoomLevel = nextZoom;
    window.setView(view);
}

void applyWheelRule(const sf::Event::MouseWheelScrollEvent& wheel, sf::RenderWindow& window) {
    const sf::Vector2i pixel(wheel.x, wheel.y);
    if (wheel.delta > 0.f) {
        zoomViewAt(pixel, window, 1.f / ZOOM_STEP);
    } else if (wheel.delta < 0.f) {
        zoomViewAt(pixel, window, ZOOM_STEP);
    }
}
