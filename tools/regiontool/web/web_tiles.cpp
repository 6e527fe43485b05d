#include "web/web_tiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "cli/interruption.h"
#include "cli/parallel.h"
#include "cli/thousands.h"
#include "web/site_images.h"
#include "web/tile_files.h"
#include "web/tile_plan.h"
#include "web/web_layout.h"
#include "webmap/tile_pixels.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// The most bytes of decoded region images reaching one row of tiles: each
// image is decoded once, at its first row, and held until its last. Twice
// the largest image regiontool decodes (16384 x 16384, 1 GiB).
constexpr std::uint64_t MAX_HELD_IMAGE_BYTES = std::uint64_t{2} << 30;

// Writes the pyramid a row of tiles at a time, from the 1:1 level up: each
// 1:1 row is drawn from the images reaching it, written, and halved into
// the level above, which is written once both its halves are in.
class TileWriter {
public:
    TileWriter(const TileWork& work, std::vector<WebRegion>& regions, Progress& progress)
        : work_(work),
          progress_(progress),
          levels_(tilePyramid(work.mapWidth, work.mapHeight)),
          images_(work.mapDir, work.site, work.siteName, regions),
          total_(tileCount(levels_)) {}

    std::optional<std::string> run();

private:
    using ColumnWork = std::function<void(std::size_t column)>;

    // Keeps the first failure; the threads stop at their next tile.
    void fail(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failed_.exchange(true)) error_ = line;
    }
    bool stopped() const { return failed_ || interruption(); }
    bool makeDirectories();
    // The error line when the images reaching one row of tiles would take
    // more than MAX_HELD_IMAGE_BYTES decoded; else the order they come in.
    std::optional<std::string> plan(std::vector<std::size_t>& order);
    void writeRows(const std::vector<std::size_t>& order);
    // Draws the images of `active` onto row `row` of 1:1 tiles and finishes it.
    void makeRow(std::uint32_t row, const std::vector<std::size_t>& active);
    // Draws the last regions onto each tile of row `row` of `level` with
    // `compose` (when given), writes them, and halves them into the level
    // before, finishing that row too once both its halves are in.
    void finishRow(std::size_t level, std::uint32_t row, const ColumnWork& compose);
    // The boxes of the regions on top somewhere in a 1:1 tile, as the page
    // reads them: [number, x, y, width, height, ...] by number.
    std::string boxesLiteral(const Tile& tile) const;
    // Images off the map are never drawn into a tile, but the page still
    // tints them and the user still hears about them.
    void decodeTheRest();

    const TileWork& work_;
    Progress& progress_;
    std::vector<PyramidLevel> levels_;
    SiteImages images_;
    std::vector<RowSpan> spans_;
    std::vector<std::vector<Tile>> rows_;  // the row being made at each level
    std::uint64_t total_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::mutex lock_;
    std::atomic<bool> failed_{false};
    std::string error_;  // the first failure, once failed_
};

bool TileWriter::makeDirectories() {
    std::vector<std::string> directories = {fs::path(IMAGE_COPY_PATH).parent_path().string(),
                                            fs::path(HIT_PATH).parent_path().string(),
                                            fs::path(TOP_PATH).parent_path().string()};
    for (const std::string& dir : tileDirectories(levels_)) directories.push_back(dir);
    for (const std::string& dir : directories) {
        std::error_code error;
        fs::create_directories(work_.site / dir, error);
        if (error) {
            fail((fs::path(work_.siteName) / dir).string() + ": cannot be made: " + error.message());
            return false;
        }
    }
    return true;
}

std::optional<std::string> TileWriter::plan(std::vector<std::size_t>& order) {
    if (levels_.empty()) return std::nullopt;
    std::vector<PlannedImage> planned;
    for (const SiteImage& image : images_.all()) {
        PlannedImage p;
        if (!image.failed)
            p.rows = rowsReached(image.region->x, image.region->y, image.height, work_.mapWidth, work_.mapHeight);
        p.bytes = image.bytes();
        spans_.push_back(p.rows);
        planned.push_back(p);
    }
    const TilePlan plan = planRows(planned, levels_.back().rows, MAX_HELD_IMAGE_BYTES);
    if (plan.over)
        return work_.mapDir.string() + ": the region images reaching row " + std::to_string(plan.over->row) +
               " of 1:1 tiles take " + withThousands(plan.over->bytes >> 20) + " MiB decoded, more than the " +
               withThousands(MAX_HELD_IMAGE_BYTES >> 20) + " MiB web holds at once";
    order = plan.order;
    return std::nullopt;
}

std::string TileWriter::boxesLiteral(const Tile& tile) const {
    std::vector<std::uint32_t> owners(tile.owners);
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    const std::vector<SiteImage>& images = images_.all();
    std::string text = "[";
    for (const std::uint32_t owner : owners) {
        if (owner == 0) continue;
        // The regions are in list order, so by number.
        const auto found = std::lower_bound(
            images.begin(), images.end(), owner - 1,
            [](const SiteImage& image, std::uint32_t number) { return image.region->number < number; });
        if (found == images.end() || found->region->number != owner - 1) continue;
        if (text.size() > 1) text += ',';
        text += std::to_string(owner - 1) + ',' + std::to_string(found->region->x) + ',' +
                std::to_string(found->region->y) + ',' + std::to_string(found->width) + ',' +
                std::to_string(found->height);
    }
    return text + "]";
}

void TileWriter::finishRow(std::size_t level, std::uint32_t row, const ColumnWork& compose) {
    std::vector<Tile>& tiles = rows_[level];
    std::vector<Tile>* coarse = level > 0 ? &rows_[level - 1] : nullptr;
    // One task per tile, from its last regions to its quarter of the level
    // before, so the threads meet once per row.
    forEachOnThreads(tiles.size(), work_.jobs, [&](std::size_t column) {
        if (stopped()) return;
        if (compose) compose(column);
        const TilePlace place{level, static_cast<std::uint32_t>(column), row};
        const std::string boxes = tiles[column].owners.empty() ? std::string() : boxesLiteral(tiles[column]);
        if (const auto failed = writeTileFiles(work_.site, work_.siteName, place, tiles[column], boxes)) fail(*failed);
        ++written_;
        if (coarse) halveInto(tiles[column], (*coarse)[column / 2], column % 2 == 1, row % 2 == 1);
        tiles[column].clear();
    });
    if (coarse && (row % 2 == 1 || row + 1 == levels_[level].rows)) finishRow(level - 1, row / 2, nullptr);
    progress_.show("web: " + withThousands(written_) + " of " + withThousands(total_) + " tiles written");
}

void TileWriter::makeRow(std::uint32_t row, const std::vector<std::size_t>& active) {
    std::vector<SiteImage>& images = images_.all();
    const std::size_t last = levels_.size() - 1;
    std::vector<Tile>& tiles = rows_[last];
    // Each image is decoded once, at its first row, and held to its last.
    std::vector<std::size_t> fresh;
    for (const std::size_t i : active)
        if (!images[i].pixels && !images[i].failed) fresh.push_back(i);
    forEachOnThreads(fresh.size(), work_.jobs, [&](std::size_t i) {
        if (!stopped()) images_.decode(images[fresh[i]]);
    });
    if (const auto failed = images_.runError()) fail(*failed);
    if (stopped()) return;
    // In list order, so that a later region covers an earlier one.
    const ColumnWork compose = [&](std::size_t column) {
        for (const std::size_t i : active) {
            const SiteImage& image = images[i];
            if (!image.pixels) continue;
            const PlacedImage placed{image.pixels.get(), image.width, image.height, image.region->x, image.region->y};
            composeOnto(tiles[column], static_cast<std::uint32_t>(column) * TILE_SIZE, row * TILE_SIZE, placed,
                        image.region->number, work_.mapWidth, work_.mapHeight);
        }
    };
    finishRow(last, row, compose);
}

void TileWriter::writeRows(const std::vector<std::size_t>& order) {
    std::vector<SiteImage>& images = images_.all();
    for (const PyramidLevel& level : levels_) rows_.emplace_back(level.columns);
    for (auto& row : rows_)
        for (Tile& tile : row) tile.clear();
    for (Tile& tile : rows_.back()) {
        tile.owners.assign(std::size_t{TILE_SIZE} * TILE_SIZE, 0);
        tile.top.assign(std::size_t{TILE_SIZE} * TILE_SIZE * 4, 0);
    }
    std::vector<std::size_t> active;
    std::size_t next = 0;
    for (std::uint32_t row = 0; row < levels_.back().rows && !stopped(); ++row) {
        const std::size_t before = active.size();
        while (next < order.size() && spans_[order[next]].first == row) active.push_back(order[next++]);
        std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(before), active.end());
        makeRow(row, active);
        // Images that end here give back their pixels.
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](std::size_t i) {
                                        SiteImage& image = images[i];
                                        if (spans_[i].last > row && !image.failed) return false;
                                        images_.release(image);
                                        return true;
                                    }),
                     active.end());
    }
}

void TileWriter::decodeTheRest() {
    std::vector<SiteImage>& images = images_.all();
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!images[i].failed && !images[i].decoded) rest.push_back(i);
    forEachOnThreads(rest.size(), work_.jobs, [&](std::size_t i) {
        if (stopped()) return;
        images_.decode(images[rest[i]]);
        images_.release(images[rest[i]]);
    });
    if (const auto failed = images_.runError()) fail(*failed);
}

std::optional<std::string> TileWriter::run() {
    if (!makeDirectories()) return error_;
    if (const auto failed = images_.copyAndReadSizes(work_.jobs)) return failed;
    std::vector<std::size_t> order;
    if (const auto problem = plan(order)) return problem;
    if (!levels_.empty()) writeRows(order);
    decodeTheRest();
    progress_.clear();
    // The copies are no part of the site: one left would stop the next run
    // replacing it.
    const fs::path copies = fs::path(IMAGE_COPY_PATH).parent_path();
    std::error_code error;
    fs::remove_all(work_.site / copies, error);
    if (failed_) return error_;
    if (error) return (fs::path(work_.siteName) / copies).string() + ": cannot be removed: " + error.message();
    if (stopped()) return std::nullopt;  // interrupted: the caller says so
    images_.report();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> makeTiles(const TileWork& work, std::vector<WebRegion>& regions, Progress& progress) {
    TileWriter writer(work, regions, progress);
    return writer.run();
}
