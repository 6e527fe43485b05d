/*
 * Works out from sizes and positions alone which tile rows each image touches, in what order
 * images are taken up, and whether too much would be held at once. planRows takes the spans that
 * rowsReached makes, and `rows` must exceed every span's last row, as they index its tables.
 */
#include "web/tile_plan.h"

#include <algorithm>
#include <filesystem>

#include "web/web_layout.h"

RowSpan rowsReached(std::uint32_t x, std::uint32_t y, std::uint32_t height, std::uint32_t mapWidth,
                    std::uint32_t mapHeight) {
    RowSpan span;
    span.onMap = x < mapWidth && y < mapHeight;
    if (span.onMap) {
        // The sum is made in 64 bits so that it cannot wrap, then cut at the map's edge. `bottom`
        // is exclusive: y = TILE_SIZE - 1 with height 2 reaches rows 0 and 1.
        const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{y} + height, mapHeight);
        span.first = y / TILE_SIZE;
        span.last = static_cast<std::uint32_t>((bottom - 1) / TILE_SIZE);
    }
    return span;
}

TilePlan planRows(const std::vector<PlannedImage>& images, std::uint32_t rows, std::uint64_t heldBound) {
    TilePlan plan;
    // What each row holds: an image comes in at its first row and leaves
    // after its last.
    std::vector<std::uint64_t> change(std::size_t{rows} + 1, 0), leave(std::size_t{rows} + 1, 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const PlannedImage& image = images[i];
        if (!image.rows.onMap) continue;
        change[image.rows.first] += image.bytes;
        // An image still counts in its last row, hence the + 1 here and the extra entry in both
        // tables.
        leave[std::size_t{image.rows.last} + 1] += image.bytes;
        plan.order.push_back(i);
    }
    std::uint64_t held = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
        held = held + change[row] - leave[row];
        if (held > heldBound) {
            plan.over = RowOverBound{row, held};
            break;
        }
    }
    // Stability matters: images starting in the same row keep their list order, so later ones
    // still cover earlier ones.
    std::stable_sort(plan.order.begin(), plan.order.end(),
                     [&](std::size_t a, std::size_t b) { return images[a].rows.first < images[b].rows.first; });
    return plan;
}

std::vector<std::string> tileDirectories(const std::vector<PyramidLevel>& levels) {
    std::vector<std::string> directories;
    for (std::size_t z = 0; z < levels.size(); ++z)
        for (std::uint32_t x = 0; x < levels[z].columns; ++x)
            directories.push_back(
                std::filesystem::path(sitePath(TILE_PATH, {{'z', z}, {'x', x}, {'y', 0}})).parent_path().string());
    return directories;
}
