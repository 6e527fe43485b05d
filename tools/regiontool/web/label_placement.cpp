#include "web/label_placement.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>

namespace {

struct LabelBox {
    double left, top;      // the label's anchor in map pixels
    double width, height;  // its text at relative zoom 1, in map pixels
};

// The relative zoom from which two labels no longer overlap: they are apart
// along x or along y once the one nearer the origin has shrunk past the other.
double apartFrom(const LabelBox& a, const LabelBox& b) {
    const auto along = [](double from, double extent, double otherFrom, double otherExtent) {
        if (from < otherFrom) return extent / (otherFrom - from);
        if (otherFrom < from) return otherExtent / (from - otherFrom);
        return LABEL_NEVER;
    };
    return std::min(along(a.left, a.width, b.left, b.width), along(a.top, a.height, b.top, b.height));
}

}  // namespace

std::vector<double> labelThresholds(const std::vector<WebRegion>& regions, double characterSize, double digitAdvance) {
    const std::size_t count = regions.size();
    std::vector<double> threshold(count, LABEL_NEVER);
    std::vector<LabelBox> labels(count);
    double cellSide = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const WebRegion& r = regions[i];
        const double digits = static_cast<double>(std::to_string(r.number).size());
        labels[i] = {r.x + std::floor(r.width / 4.0), r.y + std::floor(r.height / 4.0),
                     digits * digitAdvance * characterSize, characterSize};
        // Room right of and below the anchor, within the box.
        const double roomX = r.width - std::floor(r.width / 4.0), roomY = r.height - std::floor(r.height / 4.0);
        if (r.width == 0 || r.height == 0)
            threshold[i] = 0;  // an image that could not be loaded: its label says so, as in the viewer
        else if (roomX > 0 && roomY > 0)
            threshold[i] = std::max(labels[i].width / roomX, labels[i].height / roomY);
        cellSide = std::max(cellSide, std::sqrt(static_cast<double>(r.width) * r.height));
    }
    // Larger regions first, each label held back until every larger one
    // that shows while overlapping it no longer overlaps. A label that
    // fits lies inside its region's box, so only regions whose boxes meet
    // can overlap: found in a grid of boxes.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double areaA = double(regions[a].width) * regions[a].height;
        const double areaB = double(regions[b].width) * regions[b].height;
        return areaA != areaB ? areaA > areaB : regions[a].number < regions[b].number;
    });
    // Cells of about the median box, so that most boxes cover a few.
    if (count > 0) {
        std::vector<double> sides;
        for (const WebRegion& r : regions) sides.push_back(std::sqrt(double(r.width) * r.height));
        std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(count / 2), sides.end());
        cellSide = std::max(16.0, sides[count / 2]);
    }
    double mapRight = 1, mapBottom = 1;
    for (const WebRegion& r : regions) {
        mapRight = std::max(mapRight, double(r.x) + r.width);
        mapBottom = std::max(mapBottom, double(r.y) + r.height);
    }
    const auto columns = static_cast<std::size_t>(mapRight / cellSide) + 1;
    const auto rows = static_cast<std::size_t>(mapBottom / cellSide) + 1;
    // Only the cells boxes reach are held: a region placed far off the map
    // must not make the grid span the distance.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
    std::vector<std::size_t> seenAt(count, SIZE_MAX);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = order[k];
        if (threshold[i] == LABEL_NEVER || regions[i].width == 0 || regions[i].height == 0) continue;
        const WebRegion& r = regions[i];
        const std::size_t c0 = static_cast<std::size_t>(r.x / cellSide);
        const std::size_t c1 = std::min(columns - 1, static_cast<std::size_t>((double(r.x) + r.width - 1) / cellSide));
        const std::size_t r0 = static_cast<std::size_t>(r.y / cellSide);
        const std::size_t r1 = std::min(rows - 1, static_cast<std::size_t>((double(r.y) + r.height - 1) / cellSide));
        for (std::size_t row = r0; row <= r1; ++row)
            for (std::size_t column = c0; column <= c1; ++column)
                for (const std::uint32_t j : cells[std::uint64_t{row} * columns + column]) {
                    if (seenAt[j] == k) continue;
                    seenAt[j] = k;
                    const double apart = apartFrom(labels[i], labels[j]);
                    if (threshold[j] < apart) threshold[i] = std::max(threshold[i], apart);
                }
        for (std::size_t row = r0; row <= r1; ++row)
            for (std::size_t column = c0; column <= c1; ++column)
                cells[std::uint64_t{row} * columns + column].push_back(static_cast<std::uint32_t>(i));
    }
    return threshold;
}
