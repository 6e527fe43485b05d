/*
 * Packs region images into large shared textures, each page starting with a band of digit glyphs.
 * start() copies the digits out of the font's texture into a strip, then add() takes the images in
 * index order, finds each a spot, uploads it with its border and records its place. Free space is
 * tracked for the last page only, as a skyline: segments from left to right, each with the height
 * used so far. When an image finds no spot there, a new page is sized by estimate; if that fails,
 * packing stops but the images already placed stay usable.
 */
#include "mapdata/region_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A glyph's quad reaches one texel past its texture rectangle, and
// smoothing reads one texel further: its block in a page reaches two.
constexpr int GLYPH_SAMPLE_MARGIN = 2;
// An image's border, one pixel on every side.
constexpr unsigned BORDER = 1;
// How much taller than the images' average height a page's rows are
// reckoned when the images differ in size: the packer leaves some gaps.
constexpr double MIXED_SIZES_SLACK = 1.1;

// `image`'s pixel at (x, y), clamped to its edges as a texture's sampler
// clamps its reads.
sf::Color clampedPixel(const sf::Image& image, int x, int y) {
    // The size must not be zero, or the upper bound of the clamp would fall below 0; makeDigits()
    // turns an empty font page away before calling this.
    const sf::Vector2u size = image.getSize();
    return image.getPixel(static_cast<unsigned>(std::clamp(x, 0, static_cast<int>(size.x) - 1)),
                          static_cast<unsigned>(std::clamp(y, 0, static_cast<int>(size.y) - 1)));
}

}  // namespace

void RegionAtlas::clear() { *this = RegionAtlas(); }

void RegionAtlas::stop() {
    packing_ = false;
    skyline_.clear();
    // Swapping with an empty vector gives the memory back, which clear() on the vector would not.
    std::vector<std::uint8_t>().swap(bordered_);
}

bool RegionAtlas::start(const sf::Font& font, unsigned characterSize, unsigned pageSide, std::size_t images) {
    clear();
    pageSide_ = std::min(pageSide, MAX_PAGE_SIDE);
    images_ = images;
    // Every place starts as NO_PAGE and stays so for an image that is never packed.
    places_.resize(images);
    packing_ = pageSide_ > 0 && images > 0 && makeDigits(font, characterSize);
    return packing_;
}

bool RegionAtlas::makeDigits(const sf::Font& font, unsigned characterSize) {
    font_ = &font;
    characterSize_ = characterSize;
    // Every glyph a label's geometry asks the font for, loaded before the
    // font's page is copied, so that nothing lands beside a digit later.
    font.getGlyph(U' ', characterSize, false);
    font.getGlyph(U'x', characterSize, false);
    for (unsigned d = 0; d < 10; ++d) digits_[d].glyph = font.getGlyph(U'0' + d, characterSize, false);
    for (unsigned a = 0; a < 10; ++a)
        for (unsigned b = 0; b < 10; ++b) kerning_[a][b] = font.getKerning(U'0' + a, U'0' + b, characterSize);

    const sf::Image fontPage = font.getTexture(characterSize).copyToImage();
    if (fontPage.getSize().x == 0 || fontPage.getSize().y == 0) return false;
    unsigned width = 0, height = 0;
    for (const Digit& digit : digits_) {
        const sf::IntRect& rect = digit.glyph.textureRect;
        // A 10 x 14 glyph takes a block of 14 x 18, the margin being added on both sides.
        width += static_cast<unsigned>(rect.width + 2 * GLYPH_SAMPLE_MARGIN);
        height = std::max(height, static_cast<unsigned>(rect.height + 2 * GLYPH_SAMPLE_MARGIN));
    }
    // A strip as high as the page would leave no row for images, hence >= for the height but > for
    // the width.
    if (width > pageSide_ || height >= pageSide_) return false;
    glyphStrip_.create(width, height, sf::Color::Transparent);
    unsigned x = 0;
    for (Digit& digit : digits_) {
        const sf::IntRect& rect = digit.glyph.textureRect;
        const int left = rect.left - GLYPH_SAMPLE_MARGIN, top = rect.top - GLYPH_SAMPLE_MARGIN;
        const int blockWidth = rect.width + 2 * GLYPH_SAMPLE_MARGIN, blockHeight = rect.height + 2 * GLYPH_SAMPLE_MARGIN;
        for (int row = 0; row < blockHeight; ++row)
            for (int column = 0; column < blockWidth; ++column)
                glyphStrip_.setPixel(x + static_cast<unsigned>(column), static_cast<unsigned>(row),
                                     clampedPixel(fontPage, left + column, top + row));
        // Moves font texture coordinates into the strip. A glyph at (30, 40) has its block start
        // at (28, 38); placed at x = 14, the offset is (-14, -38) and the glyph lands at (16, 2),
        // just inside its margin.
        digit.pageOffset = {static_cast<float>(static_cast<int>(x) - left), static_cast<float>(-top)};
        x += static_cast<unsigned>(blockWidth);
    }
    return true;
}

const RegionAtlas::Place& RegionAtlas::placeOf(std::size_t index) const {
    // Lets an index out of range return a reference too, to a place with NO_PAGE.
    static const Place nowhere;
    return index < places_.size() ? places_[index] : nowhere;
}

std::uint32_t RegionAtlas::pageOf(const sf::Texture* texture) const {
    for (std::size_t p = 0; p < pages_.size(); ++p)
        if (&pages_[p] == texture) return static_cast<std::uint32_t>(p);
    return NO_PAGE;
}

std::uint64_t RegionAtlas::overheadPixels() const {
    std::uint64_t area = 0;
    for (const sf::Texture& page : pages_) area += std::uint64_t{page.getSize().x} * page.getSize().y;
    // imagePixels_ counts images without their borders, so borders fall into the overhead.
    return area - imagePixels_;
}

bool RegionAtlas::findSpot(unsigned width, unsigned height, unsigned& x, unsigned& y) const {
    bool found = false;
    for (std::size_t i = 0; i < skyline_.size(); ++i) {
        const unsigned left = skyline_[i].x;
        // Only segment starts are tried as left edges. They run from left to right, so once one
        // sticks out of the page, all later ones do too.
        if (left + width > pageSize_.x) break;
        // The image rests on the highest segment beneath it. With height 20 over [0, 100) and 52
        // over [100, 200), an image 120 wide at x = 0 goes to y = 52.
        unsigned top = 0;
        for (std::size_t j = i; j < skyline_.size() && skyline_[j].x < left + width; ++j)
            top = std::max(top, skyline_[j].y);
        if (top + height > pageSize_.y) continue;
        // The strict comparison keeps the leftmost of equally low spots.
        if (!found || top < y) {
            found = true;
            x = left;
            y = top;
        }
    }
    return found;
}

// Raises the skyline under a block that findSpot() has placed. A block 50 wide and 30 high at (0,
// 20), on a single segment 200 wide, leaves height 50 over [0, 50) and 20 over [50, 200).
void RegionAtlas::occupy(unsigned x, unsigned y, unsigned width, unsigned height) {
    const unsigned right = x + width;
    std::vector<Segment> next;
    next.reserve(skyline_.size() + 2);
    for (const Segment& s : skyline_) {
        const unsigned end = s.x + s.width;
        if (end <= x || s.x >= right) {
            next.push_back(s);
            continue;
        }
        if (s.x < x) next.push_back({s.x, s.y, x - s.x});
        // Only the segment containing x adds the new block; the others it covers are dropped or
        // cut, so it goes in once and in left-to-right order.
        if (s.x <= x) next.push_back({x, y + height, width});
        if (end > right) next.push_back({right, s.y, end - right});
    }
    // Neighbours at the same height merge, so that the skyline stays short.
    skyline_.clear();
    for (const Segment& s : next) {
        if (!skyline_.empty() && skyline_.back().y == s.y && skyline_.back().x + skyline_.back().width == s.x)
            skyline_.back().width += s.width;
        else
            skyline_.push_back(s);
    }
}

bool RegionAtlas::newPage(std::size_t index, unsigned width, unsigned height) {
    // Sized for the images still to come, by the average so far: a map's
    // last page holds only what is left, not a whole page of nothing.
    const double count = static_cast<double>(packedCount_ + 1);
    const double averageWidth = static_cast<double>(packedWidths_ + width) / count;
    const double averageHeight = static_cast<double>(packedHeights_ + height) / count *
                                 (allSameSize_ && (packedCount_ == 0 || firstSize_ == sf::Vector2u(width, height))
                                      ? 1.0
                                      : MIXED_SIZES_SLACK);
    const double remaining = static_cast<double>(images_ - index);
    const unsigned strip = glyphStrip_.getSize().y;

    // Aims at a roughly square page when few images remain. For 100 images of 50 x 50 with borders
    // and a side of 4096, 81 would fit in a row but the square root gives 10, so the page is 500
    // wide and the strip plus 500 high, if the digits are no wider.
    double perRow = std::floor(pageSide_ / averageWidth);
    const double square = std::ceil(std::sqrt(remaining));
    if (square < perRow) perRow = square;
    perRow = std::max(perRow, 1.0);
    const double rows = std::ceil(remaining / perRow);
    const auto side = static_cast<double>(pageSide_);
    // The estimate may come out too small for this image or the digits, so both set a lower bound;
    // otherwise the search after this call could fail on an empty page.
    const unsigned pageWidth = std::max(
        {static_cast<unsigned>(std::min(side, std::ceil(perRow * averageWidth))), width, glyphStrip_.getSize().x});
    const unsigned pageHeight =
        std::max(static_cast<unsigned>(std::min(side, strip + std::ceil(rows * averageHeight))), strip + height);
    if (pageWidth > pageSide_ || pageHeight > pageSide_) return false;

    sf::Texture& page = pages_.emplace_back();
    if (!page.create(pageWidth, pageHeight)) {
        // Removes the page that could not be made, so that the last element stays the one the
        // skyline describes.
        pages_.pop_back();
        return false;
    }
    page.setSmooth(true);
    page.update(glyphStrip_, 0, 0);
    pageSize_ = {pageWidth, pageHeight};
    // The digits take a band across the top; the images go below it.
    skyline_ = {{0, strip, pageWidth}};
    return true;
}

bool RegionAtlas::add(std::size_t index, const std::uint8_t* pixels, unsigned width, unsigned height) {
    if (!packing_ || index >= places_.size() || width == 0 || height == 0) return false;
    const unsigned outerWidth = width + 2 * BORDER, outerHeight = height + 2 * BORDER;
    if (outerWidth > pageSide_ || outerHeight + glyphStrip_.getSize().y > pageSide_) return false;
    unsigned x = 0, y = 0;
    // Only the last page is searched; gaps left in earlier pages are not filled later.
    if (pages_.empty() || !findSpot(outerWidth, outerHeight, x, y)) {
        if (!newPage(index, outerWidth, outerHeight) || !findSpot(outerWidth, outerHeight, x, y)) {
            stop();
            return false;
        }
    }

    // The image with its edges repeated once around it.
    bordered_.resize(std::size_t{outerWidth} * outerHeight * 4);
    const std::size_t rowBytes = std::size_t{width} * 4, outerRowBytes = std::size_t{outerWidth} * 4;
    for (unsigned row = 0; row < outerHeight; ++row) {
        // Maps outer rows to source rows, repeating the first and last: for a height of 3, rows 0
        // to 4 read 0, 0, 1, 2, 2.
        const unsigned from = std::clamp(row, 1u, height) - 1;
        const std::uint8_t* source = pixels + from * rowBytes;
        std::uint8_t* target = bordered_.data() + row * outerRowBytes;
        // The row itself goes in one pixel from the left; the next two copies repeat its first and
        // last pixel at the ends.
        std::memcpy(target + 4, source, rowBytes);
        std::memcpy(target, source, 4);
        std::memcpy(target + outerRowBytes - 4, source + rowBytes - 4, 4);
    }
    sf::Texture& page = pages_.back();
    page.update(bordered_.data(), outerWidth, outerHeight, x, y);
    occupy(x, y, outerWidth, outerHeight);

    if (packedCount_ == 0) firstSize_ = {outerWidth, outerHeight};
    // Once one image differs this stays false, and later pages are reckoned with the slack for
    // mixed sizes.
    allSameSize_ = allSameSize_ && firstSize_ == sf::Vector2u(outerWidth, outerHeight);
    packedWidths_ += outerWidth;
    packedHeights_ += outerHeight;
    ++packedCount_;
    imagePixels_ += std::uint64_t{width} * height;
    // Records the image without its border: a spot at (0, 18) gives a rectangle starting at (1,
    // 19).
    places_[index] = {static_cast<std::uint32_t>(pages_.size() - 1),
                      sf::IntRect(static_cast<int>(x + BORDER), static_cast<int>(y + BORDER), static_cast<int>(width),
                                  static_cast<int>(height))};
    return true;
}
