#pragma once
// Finds the pairs near a point or an area without walking the whole list: a
// uniform grid over the pairs' boxes in map units.

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

class PairGrid {
public:
    // Indexes `boxes`: pair i covers boxes[i].
    void build(const std::vector<sf::FloatRect>& boxes);

    // The pairs whose box may meet `area` (or hold `point`), in list order,
    // each once. It may hold more: callers test the boxes themselves.
    const std::vector<std::size_t>& around(const sf::FloatRect& area);
    const std::vector<std::size_t>& around(sf::Vector2f point) { return around(sf::FloatRect(point, {0.f, 0.f})); }

private:
    struct CellRange {
        std::size_t left, top, right, bottom;  // inclusive
    };
    // The cells `area` meets, clamped to the grid; false for an area with
    // no finite extent.
    bool cellsOf(const sf::FloatRect& area, CellRange& range) const;
    void collect(std::size_t pair);

    double originX_ = 0, originY_ = 0, cellWidth_ = 1, cellHeight_ = 1;
    std::size_t columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> cellStart_{0, 0};  // pairs of cell c: cellPairs_[cellStart_[c] .. cellStart_[c + 1])
    std::vector<std::uint32_t> cellPairs_;
    // Pairs too large for the cells (or of no finite extent), offered for every query.
    std::vector<std::uint32_t> everywhere_;

    std::vector<std::uint32_t> seenIn_;  // the query that last collected each pair
    std::uint32_t query_ = 0;
    std::vector<std::size_t> found_;
};
