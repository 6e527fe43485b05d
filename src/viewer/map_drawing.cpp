#include "viewer/map_drawing.h"

#include <SFML/Graphics/Vertex.hpp>
#include <SFML/Window/Mouse.hpp>
#include <cmath>
#include <cstdlib>

#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"

namespace {

const sf::Color HOVER_LABEL_COLOR(HOVER_LABEL_RGB.red, HOVER_LABEL_RGB.green, HOVER_LABEL_RGB.blue, 255);
const sf::Color HOVER_SPRITE_COLOR(HOVER_TINT_RGB.red, HOVER_TINT_RGB.green, HOVER_TINT_RGB.blue, 255);
const sf::Color PLAIN_SPRITE_COLOR(255, 255, 255, 255);

// The most pairs one run holds: a whole frame stays at a few dozen draw
// calls, and a border crossing, which redraws the runs it touches, redraws
// a few hundred pairs at most, not a page's thousand.
constexpr std::size_t MAX_RUN_PAIRS = 256;

// A run of consecutive pairs drawn from one page, in one draw call.
class Run {
public:
    explicit Run(sf::RenderTarget& target) : target_(target) {}
    ~Run() { flush(); }

    // Whether the pair can join a run at all, and the page it draws from.
    bool canTake(const sf::Sprite& sprite, const sf::Text& label, std::uint32_t& page);
    void take(const sf::Sprite& sprite, const sf::Text& label, std::uint32_t page);
    void flush();

private:
    void addSprite(const sf::Sprite& sprite);
    void addLabel(const sf::Text& label);
    void vertex(const sf::Transform& transform, float x, float y, sf::Color color, float u, float v) {
        vertices_.emplace_back(transform.transformPoint(x, y), color, sf::Vector2f(u, v));
    }

    sf::RenderTarget& target_;
    std::uint32_t page_ = RegionAtlas::NO_PAGE;  // of the vertices gathered
    const sf::Texture* lastTexture_ = nullptr;   // the last sprite texture looked up, and its page
    std::uint32_t lastPage_ = RegionAtlas::NO_PAGE;
    static std::vector<sf::Vertex> vertices_;  // kept from frame to frame: no allocation per frame
};

std::vector<sf::Vertex> Run::vertices_;

bool labelFromPages(const sf::Text& label) {
    if (regionAtlas.pages().empty() || label.getFont() != regionAtlas.font() ||
        label.getCharacterSize() != regionAtlas.characterSize() || label.getStyle() != sf::Text::Regular ||
        label.getOutlineThickness() != 0.f || label.getLetterSpacing() != 1.f || label.getRotation() != 0.f ||
        label.getOrigin() != sf::Vector2f(0.f, 0.f))
        return false;
    for (const sf::Uint32 c : label.getString())
        if (c < U'0' || c > U'9') return false;
    return true;
}

bool Run::canTake(const sf::Sprite& sprite, const sf::Text& label, std::uint32_t& page) {
    if (!labelFromPages(label) || sprite.getRotation() != 0.f || sprite.getOrigin() != sf::Vector2f(0.f, 0.f))
        return false;
    const sf::IntRect& rect = sprite.getTextureRect();
    if (rect.width == 0 || rect.height == 0 || !sprite.getTexture()) {
        // A label alone: every page holds the digits, but pages of other
        // sizes round texture coordinates differently, so a label is always
        // drawn from the same page, whichever pairs are drawn with it.
        page = 0;
        return true;
    }
    if (sprite.getTexture() != lastTexture_) {
        lastTexture_ = sprite.getTexture();
        lastPage_ = regionAtlas.pageOf(lastTexture_);
    }
    page = lastPage_;
    return page != RegionAtlas::NO_PAGE;
}

void Run::take(const sf::Sprite& sprite, const sf::Text& label, std::uint32_t page) {
    if (page != page_) flush();
    page_ = page;
    addSprite(sprite);
    addLabel(label);
}

void Run::flush() {
    if (vertices_.empty()) return;
    const sf::Texture& page = regionAtlas.pages()[page_];
    target_.draw(vertices_.data(), vertices_.size(), sf::Triangles, sf::RenderStates(&page));
    vertices_.clear();
}

// The sprite's quad as the graphics library makes it, a strip of two
// triangles, here as the two triangles themselves.
void Run::addSprite(const sf::Sprite& sprite) {
    const sf::IntRect& rect = sprite.getTextureRect();
    if (rect.width == 0 || rect.height == 0) return;
    const sf::Transform& transform = sprite.getTransform();
    const sf::Color color = sprite.getColor();
    const float width = static_cast<float>(std::abs(rect.width)), height = static_cast<float>(std::abs(rect.height));
    const float left = static_cast<float>(rect.left), right = left + static_cast<float>(rect.width);
    const float top = static_cast<float>(rect.top), bottom = top + static_cast<float>(rect.height);
    vertex(transform, 0.f, 0.f, color, left, top);
    vertex(transform, 0.f, height, color, left, bottom);
    vertex(transform, width, 0.f, color, right, top);
    vertex(transform, width, 0.f, color, right, top);
    vertex(transform, 0.f, height, color, left, bottom);
    vertex(transform, width, height, color, right, bottom);
}

// The label's glyph quads as the graphics library lays out a line of
// regular text, from the digits' glyphs in the pages.
void Run::addLabel(const sf::Text& label) {
    const sf::Transform& transform = label.getTransform();
    const sf::Color color = label.getFillColor();
    float x = 0.f;
    const float y = static_cast<float>(label.getCharacterSize());
    sf::Uint32 previous = 0;
    for (const sf::Uint32 c : label.getString()) {
        const unsigned digit = c - U'0';
        if (previous != 0) x += regionAtlas.kerning(previous - U'0', digit);
        previous = c;
        const RegionAtlas::Digit& d = regionAtlas.digit(digit);
        const sf::Glyph& glyph = d.glyph;
        const float left = glyph.bounds.left - GLYPH_QUAD_PADDING, top = glyph.bounds.top - GLYPH_QUAD_PADDING;
        const float right = glyph.bounds.left + glyph.bounds.width + GLYPH_QUAD_PADDING;
        const float bottom = glyph.bounds.top + glyph.bounds.height + GLYPH_QUAD_PADDING;
        const float u1 = static_cast<float>(glyph.textureRect.left) - GLYPH_QUAD_PADDING + d.pageOffset.x;
        const float v1 = static_cast<float>(glyph.textureRect.top) - GLYPH_QUAD_PADDING + d.pageOffset.y;
        const float u2 = static_cast<float>(glyph.textureRect.left + glyph.textureRect.width) + GLYPH_QUAD_PADDING +
                         d.pageOffset.x;
        const float v2 = static_cast<float>(glyph.textureRect.top + glyph.textureRect.height) + GLYPH_QUAD_PADDING +
                         d.pageOffset.y;
        vertex(transform, x + left, y + top, color, u1, v1);
        vertex(transform, x + right, y + top, color, u2, v1);
        vertex(transform, x + left, y + bottom, color, u1, v2);
        vertex(transform, x + left, y + bottom, color, u1, v2);
        vertex(transform, x + right, y + top, color, u2, v1);
        vertex(transform, x + right, y + bottom, color, u2, v2);
        x += glyph.advance;
    }
}

}  // namespace

sf::FloatRect visibleArea(const sf::View& view) {
    const sf::Vector2f size(std::fabs(view.getSize().x), std::fabs(view.getSize().y));
    const sf::Vector2f margin = size * 0.01f;
    return {view.getCenter() - size / 2.f - margin, size + margin * 2.f};
}

bool pairInView(const sf::FloatRect& visible, const sf::Sprite& sprite, const sf::Text& label) {
    return visible.intersects(sprite.getGlobalBounds()) || visible.intersects(label.getGlobalBounds());
}

void lightPair(sf::Sprite& sprite, sf::Text& label, bool lit) {
    if (lit) {
        const float hoverScale = zoomLevel * HOVER_LABEL_SCALE;
        sprite.setColor(HOVER_SPRITE_COLOR);
        label.setFillColor(HOVER_LABEL_COLOR);
        label.setScale(hoverScale, hoverScale);
    } else {
        label.setFillColor(PLAIN_LABEL_COLOR);
        sprite.setColor(PLAIN_SPRITE_COLOR);
        label.setScale(zoomLevel, zoomLevel);
    }
}

void drawPairs(sf::RenderTarget& target, const std::vector<std::size_t>& pairs, PairDrawing how,
               const std::vector<bool>* wanted) {
    // First the page each pair draws from (NO_PAGE: pair by pair), so that
    // the runs are known before anything is drawn.
    static std::vector<std::uint32_t> pages;  // kept from frame to frame: no allocation per frame
    pages.resize(pairs.size());
    Run run(target);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        std::uint32_t page = RegionAtlas::NO_PAGE;
        if (how != PairDrawing::FromPages || !run.canTake(regionSprites[pairs[k]], regionLabels[pairs[k]], page))
            page = RegionAtlas::NO_PAGE;
        pages[k] = page;
    }
    auto isWanted = [&](std::size_t k) { return !wanted || (*wanted)[pairs[k]]; };
    for (std::size_t k = 0; k < pairs.size();) {
        const std::size_t i = pairs[k];
        if (pages[k] == RegionAtlas::NO_PAGE) {
            if (isWanted(k)) {
                target.draw(regionSprites[i], sf::RenderStates::Default);
                target.draw(regionLabels[i], sf::RenderStates::Default);
            }
            ++k;
            continue;
        }
        std::size_t end = k;
        bool any = false;
        for (; end < pairs.size() && end - k < MAX_RUN_PAIRS && pages[end] == pages[k]; ++end)
            any = any || isWanted(end);
        if (any) {
            for (std::size_t j = k; j < end; ++j) run.take(regionSprites[pairs[j]], regionLabels[pairs[j]], pages[k]);
            run.flush();
        }
        k = end;
    }
}

std::size_t drawMap(sf::RenderTarget& target, sf::Vector2i pointer, PairDrawing how) {
    const sf::Vector2f cursor = target.mapPixelToCoords(pointer);
    const sf::FloatRect visible = visibleArea(target.getView());
    static std::vector<std::size_t> inView;  // kept from frame to frame: no allocation per frame
    inView.clear();
    for (std::size_t i = 0; i < regionSprites.size(); ++i) {
        sf::Sprite& sprite = regionSprites[i];
        sf::Text& label = regionLabels[i];
        lightPair(sprite, label, sprite.getGlobalBounds().contains(cursor));
        // Every pair's state is kept up to date, but a pair wholly outside
        // the view is not drawn.
        if (pairInView(visible, sprite, label)) inView.push_back(i);
    }
    drawPairs(target, inView, how);
    return inView.size();
}

void collectPairsInView(const sf::FloatRect& visible, std::vector<std::size_t>& pairs) {
    pairs.clear();
    for (std::size_t i = 0; i < regionSprites.size(); ++i)
        if (pairInView(visible, regionSprites[i], regionLabels[i])) pairs.push_back(i);
}

void drawMap(sf::RenderWindow& window) { drawMap(window, sf::Mouse::getPosition(window)); }

std::size_t drawFullFrame(sf::RenderTarget& target, sf::Vector2i pointer, PairDrawing how) {
    target.clear(CLEAR_COLOR);
    return drawMap(target, pointer, how);
}
