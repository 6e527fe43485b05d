#include "viewer/viewer.h"

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Mouse.hpp>
#include <cmath>

#include "mapdata/map_state.h"
#include "viewer/frame_heap.h"
#include "viewer/kept_frame.h"
#include "viewer/zoom.h"

namespace {

// Exact conversion to double first, then one rounding to float.
float toFloat(std::uint32_t value) { return static_cast<float>(static_cast<double>(value)); }

}  // namespace

sf::View mapView() {
    const float width = toFloat(resolutionX);
    const float height = toFloat(resolutionY);
    sf::View view;
    view.setCenter(width * 0.5f, height * 0.5f);
    view.setSize(width, height);
    return view;
}

void showWholeMap(sf::RenderTarget& target) {
    target.setView(mapView());
    zoomLevel = 1.0f;
}

void runViewer() {
    sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_BITS_PER_PIXEL), WINDOW_TITLE,
                            sf::Style::Default, sf::ContextSettings());
    showWholeMap(window);
    keepFrameHeap();
    KeptFrame frame;

    while (window.isOpen()) {
        for (sf::Event event; window.pollEvent(event);) {
            if (event.type == sf::Event::Closed) {
                window.close();
            } else if (event.type == sf::Event::MouseWheelScrolled) {
                applyWheelRule(event.mouseWheelScroll, window);
            }
            // Everything else, resizes included, is left to the library: a
            // resize keeps the view and so stretches the map.
        }
        frame.draw(window, sf::Mouse::getPosition(window));
        window.display();
    }
}
