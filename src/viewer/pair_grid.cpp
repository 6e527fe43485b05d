#include "viewer/pair_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// A box that would sit in more cells than this is offered to every query
// instead, so that a few huge boxes cannot make the grid grow with the square
// of the number of pairs.
constexpr std::size_t MAX_CELLS_PER_BOX = 64;
constexpr std::size_t MAX_CELLS_PER_SIDE = 1024;

struct Span {
    double left, top, right, bottom;
};

// The box as closed intervals in double precision, whatever the signs of its
// width and height; false when it has no finite extent.
bool spanOf(const sf::FloatRect& box, Span& span) {
    const double left = box.left, top = box.top, right = left + box.width, bottom = top + box.height;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return false;
    span = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return true;
}

std::size_t cellsAlong(double cells) {
    return static_cast<std::size_t>(std::clamp(std::round(cells), 1.0, static_cast<double>(MAX_CELLS_PER_SIDE)));
}

// The cell holding `offset` along one side, clamped to the grid: a monotonic
// function, so a point inside a box always falls in one of the box's cells.
std::size_t cellAt(double offset, double cellSize, std::size_t cells) {
    const double cell = std::floor(offset / cellSize);
    if (!(cell > 0)) return 0;
    return cell >= static_cast<double>(cells) ? cells - 1 : static_cast<std::size_t>(cell);
}

}  // namespace

bool PairGrid::cellsOf(const sf::FloatRect& area, CellRange& range) const {
    Span span;
    if (!spanOf(area, span)) return false;
    range = {cellAt(span.left - originX_, cellWidth_, columns_), cellAt(span.top - originY_, cellHeight_, rows_),
             cellAt(span.right - originX_, cellWidth_, columns_), cellAt(span.bottom - originY_, cellHeight_, rows_)};
    return true;
}

void PairGrid::build(const std::vector<sf::FloatRect>& boxes) {
    everywhere_.clear();
    cellPairs_.clear();
    seenIn_.assign(boxes.size(), 0);
    query_ = 0;

    // The grid spans every box with a finite extent, in about one cell per pair.
    Span all{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const sf::FloatRect& box : boxes) {
        Span span;
        if (!spanOf(box, span)) continue;
        all = {std::min(all.left, span.left), std::min(all.top, span.top), std::max(all.right, span.right),
               std::max(all.bottom, span.bottom)};
    }
    const double width = all.right > all.left ? all.right - all.left : 0;
    const double height = all.bottom > all.top ? all.bottom - all.top : 0;
    const double cells = static_cast<double>(std::max<std::size_t>(boxes.size(), 1));
    columns_ = rows_ = 1;
    if (width > 0 && height > 0) {
        columns_ = cellsAlong(std::sqrt(cells * width / height));
        rows_ = cellsAlong(cells / static_cast<double>(columns_));
    } else if (width > 0) {
        columns_ = cellsAlong(cells);
    } else if (height > 0) {
        rows_ = cellsAlong(cells);
    }
    originX_ = std::isfinite(all.left) ? all.left : 0;
    originY_ = std::isfinite(all.top) ? all.top : 0;
    cellWidth_ = width > 0 ? width / static_cast<double>(columns_) : 1;
    cellHeight_ = height > 0 ? height / static_cast<double>(rows_) : 1;

    // Two passes: count each cell's pairs, then place them.
    std::vector<CellRange> ranges(boxes.size());
    std::vector<bool> inCells(boxes.size(), false);
    cellStart_.assign(columns_ * rows_ + 1, 0);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        CellRange& r = ranges[i];
        if (!cellsOf(boxes[i], r) || (r.right - r.left + 1) * (r.bottom - r.top + 1) > MAX_CELLS_PER_BOX) {
            everywhere_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        inCells[i] = true;
        for (std::size_t row = r.top; row <= r.bottom; ++row)
            for (std::size_t column = r.left; column <= r.right; ++column) ++cellStart_[row * columns_ + column + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellPairs_.resize(cellStart_.back());
    std::vector<std::uint32_t> next(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!inCells[i]) continue;
        const CellRange& r = ranges[i];
        for (std::size_t row = r.top; row <= r.bottom; ++row)
            for (std::size_t column = r.left; column <= r.right; ++column)
                cellPairs_[next[row * columns_ + column]++] = static_cast<std::uint32_t>(i);
    }
}

void PairGrid::collect(std::size_t pair) {
    if (seenIn_[pair] == query_) return;
    seenIn_[pair] = query_;
    found_.push_back(pair);
}

const std::vector<std::size_t>& PairGrid::around(const sf::FloatRect& area) {
    if (++query_ == 0) {  // the counter wrapped: forget every mark
        std::fill(seenIn_.begin(), seenIn_.end(), 0);
        query_ = 1;
    }
    found_.clear();
    for (const std::uint32_t pair : everywhere_) collect(pair);
    CellRange r;
    if (cellsOf(area, r)) {
        for (std::size_t row = r.top; row <= r.bottom; ++row)
            for (std::size_t column = r.left; column <= r.right; ++column) {
                const std::size_t cell = row * columns_ + column;
                for (std::uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) collect(cellPairs_[k]);
            }
    }
    std::sort(found_.begin(), found_.end());
    return found_;
}
