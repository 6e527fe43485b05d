#pragma once
// The order in which the rows of 1:1 tiles are made, planned from the
// region images' headers before any pixel is decoded: which rows each image
// reaches, the images in the order the rows take them up (a later region
// covering an earlier one), and the first row at which the images held
// decoded would exceed a bound. Each image is decoded at its first row and
// held to its last.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webmap/tile_pyramid.h"

// The rows of 1:1 tiles an image reaches; none when it lies off the map.
struct RowSpan {
    bool onMap = false;
    std::uint32_t first = 0, last = 0;
};

// The rows that an image of `height` pixels placed at (x, y) reaches on a
// map of mapWidth x mapHeight.
RowSpan rowsReached(std::uint32_t x, std::uint32_t y, std::uint32_t height, std::uint32_t mapWidth,
                    std::uint32_t mapHeight);

// An image as the plan sees it: the rows it reaches, and its size decoded.
// One that did not load reaches none.
struct PlannedImage {
    RowSpan rows;
    std::uint64_t bytes = 0;
};

struct RowOverBound {
    std::uint32_t row;
    std::uint64_t bytes;  // what the images reaching it take decoded
};

struct TilePlan {
    // The images on the map by the first row they reach, in list order
    // within one row.
    std::vector<std::size_t> order;
    // The first row whose images would take more than the bound decoded.
    std::optional<RowOverBound> over;
};

// The plan for `rows` rows of 1:1 tiles, the images held decoded at once
// bounded by `heldBound` bytes.
TilePlan planRows(const std::vector<PlannedImage>& images, std::uint32_t rows, std::uint64_t heldBound);

// The directories a site's tiles go in ("tiles/{z}/{x}" of every column of
// every level), made before the threads start writing.
std::vector<std::string> tileDirectories(const std::vector<PyramidLevel>& levels);
