/*
 * Supplies the viewer's tests with maps and with the means to read back and compare frames. A map
 * comes either as files, through writeMap, or straight into the shared entries and textures,
 * through addRegion; packRegions then copies those textures into the shared atlas. The
 * ViewerWindow constructor loads the label font that packRegions hands to the atlas, so a test
 * makes the window first. Frames taken from the window go to differences or distance for
 * comparison, or to boxOf to locate a colour.
 */
#include "gl_support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "test_support.h"
#include "viewer/unseen_window.h"
#include "viewer/viewer.h"

void writeSolidPng(const std::filesystem::path& file, unsigned width, unsigned height, sf::Color color) {
    // The directories come first because saveToFile does not create them.
    std::filesystem::create_directories(file.parent_path());
    sf::Image image;
    image.create(width, height, color);
    if (!image.saveToFile(file.string())) throw std::runtime_error("cannot write " + file.string());
}

void writeMap(const std::filesystem::path& mapDir, std::uint32_t width, std::uint32_t height,
              const std::vector<TestRegion>& regions, bool withFont) {
    std::vector<RegionEntry> entries;
    for (std::size_t n = 0; n < regions.size(); ++n) {
        const TestRegion& region = regions[n];
        entries.push_back({region.x, region.y});
        // A region of width 0 still gets its list entry but no image file, so later regions keep
        // their indices.
        if (region.width > 0) writeSolidPng(mapDir / regionImagePath(n), region.width, region.height, region.color);
    }
    writeFile(mapDir / REGION_LIST_FILE,
              regionListBytes(static_cast<std::uint32_t>(entries.size()), width, height, entries));
    if (withFont) copyTestFont(mapDir);
}

sf::Image frameOf(const sf::RenderWindow& window) { return backBufferOf(window); }

std::string differences(const sf::Image& expected, const sf::Image& actual) {
    if (expected.getSize() != actual.getSize())
        return "sizes differ: " + std::to_string(expected.getSize().x) + " x " + std::to_string(expected.getSize().y) +
               " against " + std::to_string(actual.getSize().x) + " x " + std::to_string(actual.getSize().y);
    const std::size_t bytes = std::size_t{expected.getSize().x} * expected.getSize().y * 4;
    // Equal frames end here, without the slower walk over single pixels.
    if (std::memcmp(expected.getPixelsPtr(), actual.getPixelsPtr(), bytes) == 0) return "";
    std::size_t count = 0;
    std::string first;
    // The && chain reaches count++ only for a differing pixel, so every difference is counted but
    // only the first in row order is named.
    for (unsigned y = 0; y < expected.getSize().y; ++y)
        for (unsigned x = 0; x < expected.getSize().x; ++x)
            if (expected.getPixel(x, y) != actual.getPixel(x, y) && count++ == 0)
                first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ")";
    return std::to_string(count) + " pixels differ" + first;
}

// The area must lie inside the frame, since getPixel does not check its coordinates.
sf::IntRect boxOf(const sf::Image& frame, sf::Color color, sf::IntRect area) {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x)
            if (frame.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y)) == color) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // No match leaves right at -1, and the result is an empty rectangle.
    if (right < 0) return {};
    // Both edges are inclusive, hence the + 1: matches from x = 500 to 599 give left 500 and width
    // 100.
    return {left, top, right - left + 1, bottom - top + 1};
}

ViewerWindow::ViewerWindow(unsigned mapWidth, unsigned mapHeight) : window(sf::VideoMode(1024, 800, 32), "Regions") {
    resolutionX = mapWidth;
    resolutionY = mapHeight;
    window.setView(mapView());
    zoomLevel = 1.0f;
    if (!labelFont.loadFromFile(TEST_FONT_PATH)) throw std::runtime_error("no test font");
    pumpEvents();
}

sf::Image ViewerWindow::drawWithPointerAt(sf::Vector2i pixel) {
    sf::Mouse::setPosition(pixel, window);
    pumpEvents();
    // The position is read back from the window, so drawing uses where the pointer really is, even
    // if it did not land on the requested pixel.
    drawFullFrame(window, sf::Mouse::getPosition(window));
    // Read before display(), because a buffer swap leaves the back buffer's contents undefined.
    sf::Image frame = frameOf(window);
    window.display();
    return frame;
}

void ViewerWindow::pumpEvents() {
    for (sf::Event event; window.pollEvent(event);) {
    }
}

void ViewerWindow::resizeTo(sf::Vector2u size) {
    window.setSize(size);
    // The server's own notice of the new size follows; until it has come,
    // an older notice could still set the window's size back.
    const sf::Clock waiting;
    // Ends at the matching event or after ten seconds; a timeout returns normally, without an
    // exception. Events seen meanwhile are consumed.
    for (bool resized = false; !resized && waiting.getElapsedTime() < sf::seconds(10);) {
        for (sf::Event event; window.pollEvent(event);)
            resized = resized ||
                      (event.type == sf::Event::Resized && event.size.width == size.x && event.size.height == size.y);
        if (!resized) sf::sleep(sf::milliseconds(1));
    }
}

void addRegion(std::uint32_t x, std::uint32_t y, unsigned width, unsigned height, sf::Color color) {
    // Sprites keep texture addresses: room for every region a test may add.
    if (regionTextures.capacity() == 0) regionTextures.reserve(256);
    // Growing a full vector would move the textures and leave sprites with stale addresses.
    // Throwing before either push keeps entries and textures in step.
    if (regionTextures.size() == regionTextures.capacity()) throw std::runtime_error("too many test regions");
    regionEntries.push_back({x, y});
    sf::Texture& texture = regionTextures.emplace_back();
    // With a zero side the texture stays empty, which packRegions skips.
    if (width > 0 && height > 0) {
        sf::Image image;
        image.create(width, height, color);
        texture.loadFromImage(image);
    }
}

std::size_t packRegions(unsigned pageSide) {
    // The count includes regions without an image, because add is given the region's index n, not
    // a running number.
    regionAtlas.start(labelFont, LABEL_CHARACTER_SIZE, pageSide, regionTextures.size());
    std::size_t packed = 0;
    for (std::size_t n = 0; n < regionTextures.size(); ++n) {
        if (regionTextures[n].getSize().x == 0) continue;
        const sf::Image image = regionTextures[n].copyToImage();
        packed += regionAtlas.add(n, image.getPixelsPtr(), image.getSize().x, image.getSize().y);
    }
    return packed;
}

FrameDistance distance(const sf::Image& expected, const sf::Image& actual) {
    FrameDistance d;
    // Frames of different sizes get the largest possible distance, so no tolerance accepts them by
    // accident.
    if (expected.getSize() != actual.getSize()) return {SIZE_MAX, 255};
    const std::size_t count = std::size_t{expected.getSize().x} * expected.getSize().y;
    const sf::Uint8* a = expected.getPixelsPtr();
    const sf::Uint8* b = actual.getPixelsPtr();
    for (std::size_t i = 0; i < count; ++i) {
        int off = 0;
        // A pixel's difference is that of its worst channel: (10,20,30,255) against (12,20,25,255)
        // gives 5, counted as one pixel.
        for (int c = 0; c < 4; ++c) off = std::max(off, std::abs(int{a[4 * i + c]} - int{b[4 * i + c]}));
        if (off > 0) ++d.pixels;
        d.levels = std::max(d.levels, off);
    }
    return d;
}

const sf::Texture& regionTextureOf(std::size_t n) {
    const RegionAtlas::Place& place = regionAtlas.placeOf(n);
    // A region without an atlas page is drawn from its own texture; otherwise this is the whole
    // page, shared with other regions.
    return place.page == RegionAtlas::NO_PAGE ? regionTextures.at(n) : regionAtlas.pages()[place.page];
}

sf::Image regionImageOf(std::size_t n) {
    const RegionAtlas::Place& place = regionAtlas.placeOf(n);
    const sf::Texture& texture = regionTextureOf(n);
    if (texture.getSize().x == 0) return {};
    const sf::Image whole = texture.copyToImage();
    if (place.page == RegionAtlas::NO_PAGE) return whole;
    sf::Image image;
    image.create(static_cast<unsigned>(place.rect.width), static_cast<unsigned>(place.rect.height));
    // Cuts the region's rectangle out of the page, so the result has the same form whether or not
    // the region was packed.
    image.copy(whole, 0, 0, place.rect);
    return image;
}
