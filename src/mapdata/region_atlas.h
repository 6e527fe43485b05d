#pragma once
// The region images packed into a few large textures (pages), so that a run
// of consecutive regions draws from one texture in one draw call. Images go
// in in list order, page after page, so consecutive regions share a page.
// Each image keeps a 1-pixel border repeating its edge pixels: smoothing
// then samples it exactly as it samples a texture of its own. Every page
// also holds the label digits' glyphs at the labels' one character size,
// each with the font page's pixels around it, at the same place in every
// page, so that a region and its label draw from the same texture.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Glyph.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class RegionAtlas {
public:
    // The largest page side used, whatever the GL allows: a page of 4096 x
    // 4096 takes 64 MiB, a few of them hold thousands of regions, every GL
    // of the last fifteen years makes textures that large, and the last
    // page, cut to what it holds, leaves at most a little unused.
    static constexpr unsigned MAX_PAGE_SIDE = 4096;
    static constexpr std::uint32_t NO_PAGE = 0xFFFFFFFFu;

    // Where an image lies: its page and its pixels there, border excluded.
    struct Place {
        std::uint32_t page = NO_PAGE;
        sf::IntRect rect;
    };
    // A digit's glyph as the font gives it, and where its pixels lie in every page.
    struct Digit {
        sf::Glyph glyph;          // bounds and advance as the font has them
        sf::Vector2f pageOffset;  // added to the glyph's font texture coordinates
    };

    // Starts packing `images` images into pages of at most `pageSide` pixels
    // a side, with `font`'s digits at `characterSize`. False (and nothing
    // packs) when even the digits do not fit a page.
    bool start(const sf::Font& font, unsigned characterSize, unsigned pageSide, std::size_t images);

    // Packs image `index` (width x height RGBA), the images coming in index
    // order. False when it cannot be packed: the caller gives it a texture of
    // its own. An image larger than a page is left out alone; once a page
    // cannot be made (memory is short), no later image packs.
    bool add(std::size_t index, const std::uint8_t* pixels, unsigned width, unsigned height);

    // Drops everything.
    void clear();

    bool packing() const { return packing_; }
    const Place& placeOf(std::size_t index) const;
    const std::deque<sf::Texture>& pages() const { return pages_; }
    // The page `texture` is, or NO_PAGE.
    std::uint32_t pageOf(const sf::Texture* texture) const;

    // What the labels must be for their glyphs to come from the pages.
    const sf::Font* font() const { return font_; }
    unsigned characterSize() const { return characterSize_; }
    // Digit d's glyph (0 to 9), and the kerning between two digits as the font gives it.
    const Digit& digit(unsigned d) const { return digits_[d]; }
    float kerning(unsigned first, unsigned second) const { return kerning_[first][second]; }

    // The band across the top of every page that holds the digits.
    unsigned glyphBandHeight() const { return glyphStrip_.getSize().y; }
    // Pixels of the pages that hold no image: borders, glyphs and unused area.
    std::uint64_t overheadPixels() const;
    std::uint64_t imagePixels() const { return imagePixels_; }

private:
    struct Segment {
        unsigned x, y, width;  // the skyline: the used height over [x, x + width)
    };
    bool makeDigits(const sf::Font& font, unsigned characterSize);
    void stop();
    // Starts a page that fits an image of width x height (border included)
    // and, by estimate, the images still to come.
    bool newPage(std::size_t index, unsigned width, unsigned height);
    // The lowest, then leftmost, place for width x height in the current
    // page; false when there is none.
    bool findSpot(unsigned width, unsigned height, unsigned& x, unsigned& y) const;
    void occupy(unsigned x, unsigned y, unsigned width, unsigned height);

    bool packing_ = false;
    unsigned pageSide_ = 0;
    std::size_t images_ = 0;
    const sf::Font* font_ = nullptr;
    unsigned characterSize_ = 0;
    Digit digits_[10];
    float kerning_[10][10] = {};
    sf::Image glyphStrip_;  // the digits' blocks, as every page holds them at (0, 0)

    std::deque<sf::Texture> pages_;  // never moves: sprites point at pages
    std::vector<Place> places_;      // by image index
    std::vector<Segment> skyline_;   // of the last page
    sf::Vector2u pageSize_;          // of the last page
    std::vector<std::uint8_t> bordered_;
    // Averages of the images so far, border included, for the pages' sizes.
    std::uint64_t packedWidths_ = 0, packedHeights_ = 0, packedCount_ = 0;
    bool allSameSize_ = true;
    sf::Vector2u firstSize_;
    std::uint64_t imagePixels_ = 0;
};
