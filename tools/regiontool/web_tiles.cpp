#include "web_tiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "errors.h"
#include "file_identity.h"
#include "interruption.h"
#include "mapdata/map_files.h"
#include "parallel.h"
#include "png_file.h"
#include "pngimage/png_decode.h"
#include "staged_output.h"
#include "thousands.h"
#include "web_layout.h"
#include "webmap/tile_pixels.h"
#include "webmap/tile_pyramid.h"

namespace fs = std::filesystem;

namespace {

// The most bytes of decoded region images reaching one row of tiles: each
// image is decoded once, at its first row, and held until its last. Twice
// the largest image regiontool decodes (16384 x 16384, 1 GiB).
constexpr std::uint64_t MAX_HELD_IMAGE_BYTES = std::uint64_t{2} << 30;

// The line for an image whose header readPngSize refused, with the
// decoder's reason, as the viewer gives it. An image of more than
// MAX_DECODED_PIXELS has a side longer than COMMON_TEXTURE_SIDE, so the
// decoder too stops at the header, before any pixel.
std::string headerFailureReason(const fs::path& path, const std::string& headerReason) {
    const DecodedPng decoded = decodePngFile(path.string(), COMMON_TEXTURE_SIDE);
    return decoded.ok() ? headerReason : decoded.error;
}

// One region on its way through the rows of tiles.
struct RegionWork {
    WebRegion* region = nullptr;
    std::uint32_t width = 0, height = 0;  // from the image's header
    std::uint32_t firstRow = 0, lastRow = 0;
    bool onMap = false;
    bool failed = false;
    bool copied = false;
    std::uint32_t failure = 0;  // why it failed, in TileMaker::reasons_
    std::unique_ptr<std::uint8_t[]> pixels;  // width x height RGBA, while decoded
    std::uint64_t bytes() const { return std::uint64_t{width} * height * 4; }
};

// Everything one run shares between its threads.
class TileMaker {
public:
    TileMaker(const TileWork& work, std::vector<WebRegion>& regions, Progress& progress)
        : work_(work), progress_(progress), levels_(tilePyramid(work.mapWidth, work.mapHeight)) {
        regions_.reserve(regions.size());
        for (WebRegion& region : regions) {
            regions_.emplace_back();
            regions_.back().region = &region;

        }
        total_ = tileCount(levels_);
    }

    std::optional<std::string> run();

private:
    // Keeps the first failure; the threads stop at their next tile.
    void fail(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failed_.exchange(true)) error_ = line;
    }
    bool stopped() const { return failed_ || interruption(); }
    // A path in the site as the user will know it.
    std::string named(const fs::path& inSite) const { return (fs::path(work_.siteName) / inSite).string(); }
    bool makeDirectories();
    // An image that does not load is not published.
    void forget(const RegionWork& r) const {
        std::error_code ignored;
        fs::remove(copyOf(r), ignored);
    }
    // The region's image in the map, and its copy in the site (what is read).
    fs::path sourceOf(const RegionWork& r) const { return work_.mapDir / regionImagePath(r.region->number); }
    fs::path copyOf(const RegionWork& r) const {
        return work_.site / sitePath(REGION_PATH, {{'n', r.region->number}});
    }
    // Marks `r` failed for `reason`: a map of a million missing images holds
    // the one reason once.
    void failRegion(RegionWork& r, const std::string& reason) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = reasonIndex_.emplace(reason, static_cast<std::uint32_t>(reasons_.size()));
        if (found.second) reasons_.push_back(reason);
        r.failed = true;
        r.failure = found.first->second;
    }
    void readSizes();
    // The error line when the images reaching one row of tiles would take
    // more than MAX_HELD_IMAGE_BYTES decoded.
    std::optional<std::string> heldBytesProblem() const;
    // Decodes the region's image into r.pixels; copies its file into the
    // site the first time it loads.
    void decode(RegionWork& r);
    using ColumnWork = std::function<void(std::size_t column)>;
    // Draws the regions of `active` onto row `row` of 1:1 tiles and finishes it.
    void makeRow(std::uint32_t row, std::vector<std::size_t>& active);
    // Draws the last regions onto each tile of row `row` of `level` with
    // `compose` (when given), writes them, and halves them into the level
    // before, finishing that row too once both its halves are in.
    void finishRow(std::size_t level, std::uint32_t row, const ColumnWork& compose);
    void writeTile(std::size_t level, std::uint32_t column, std::uint32_t row, const Tile& tile);

    const TileWork& work_;
    Progress& progress_;
    std::vector<PyramidLevel> levels_;
    std::vector<RegionWork> regions_;
    std::vector<std::vector<Tile>> rows_;  // the row being made at each level
    std::uint64_t total_ = 0;
    std::atomic<std::uint64_t> written_{0};
    std::mutex lock_;
    std::atomic<bool> failed_{false};
    std::string error_;  // the first failure, once failed_
    std::vector<std::string> reasons_;
    std::once_flag missingAsked_;
    std::string missingReason_;
    std::unordered_map<std::string, std::uint32_t> reasonIndex_;
};

bool TileMaker::makeDirectories() {
    std::error_code error;
    auto make = [&](const fs::path& dir) {
        fs::create_directories(work_.site / dir, error);
        if (error) fail(named(dir) + ": cannot be made: " + error.message());
        return !error;
    };
    if (!make(fs::path(REGION_PATH).parent_path())) return false;
    if (!make(fs::path(HIT_PATH).parent_path())) return false;
    for (std::size_t z = 0; z < levels_.size(); ++z)
        for (std::uint32_t x = 0; x < levels_[z].columns; ++x)
            if (!make(fs::path(sitePath(TILE_PATH, {{'z', z}, {'x', x}, {'y', 0}})).parent_path())) return false;
    return true;
}

void TileMaker::readSizes() {
    forEachOnThreads(regions_.size(), work_.jobs, [&](std::size_t i) {
        RegionWork& r = regions_[i];
        // The map's own file is copied first, and all that follows reads the
        // copy: what the page gets is what was decoded, and a link, a pipe
        // or a device is never opened.
        const fs::path copied = copyOf(r);
        const MapFileCopy copy = copyMapFile(work_.mapDir.string(), regionImagePath(r.region->number), copied.string());
        if (copy.result == MapFileCopy::WriteFailed) {
            fail(named(sitePath(REGION_PATH, {{'n', r.region->number}})) + ": cannot be written: " + copy.reason);
            return;
        }
        std::string reason;
        if (copy.result == MapFileCopy::Refused) {
            failRegion(r, copy.reason + ", which a published map never follows");
            return;
        }
        if (copy.result == MapFileCopy::Missing || !readPngSize(copied.string(), r.width, r.height, reason)) {
            if (copy.result == MapFileCopy::Missing) {
                // The viewer's words for a missing file, asked once.
                std::call_once(missingAsked_,
                               [&] { missingReason_ = headerFailureReason(sourceOf(r), "no such file"); });
                failRegion(r, missingReason_);
            } else {
                failRegion(r, headerFailureReason(copied, reason));
            }
            forget(r);
            return;
        }
        const WebRegion& region = *r.region;
        const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{region.y} + r.height, work_.mapHeight);
        r.onMap = region.x < work_.mapWidth && region.y < work_.mapHeight;
        if (r.onMap) {
            r.firstRow = region.y / TILE_SIZE;
            r.lastRow = static_cast<std::uint32_t>((bottom - 1) / TILE_SIZE);
        }
    });
}

void TileMaker::decode(RegionWork& r) {
    // The copy, whose header was read already: nothing changes it meanwhile.
    DecodedPng image = decodePngFile(copyOf(r).string(), std::max(r.width, r.height));
    if (!image.ok() || image.width != r.width || image.height != r.height) {
        failRegion(r, image.ok() ? "its size changed while reading" : image.error);
        forget(r);
        return;
    }
    r.copied = true;
    r.pixels = std::move(image.pixels);
}

void TileMaker::writeTile(std::size_t level, std::uint32_t column, std::uint32_t row, const Tile& tile) {
    const std::string path = sitePath(TILE_PATH, {{'z', level}, {'x', column}, {'y', row}});
    std::string reason;
    if (!encodeOpaquePngFast((work_.site / path).string(), tile.rgba.data(), TILE_SIZE, TILE_SIZE, reason))
        fail(named(path) + ": " + reason);
    if (!tile.owners.empty()) {
        const std::string hit = sitePath(HIT_PATH, {{'x', column}, {'y', row}});
        const std::string script =
            "regionHits(" + std::to_string(column) + "," + std::to_string(row) + "," + ownerRunsLiteral(tile) + ");\n";
        if (const auto failed = writeInside(work_.site / hit, named(hit), script)) fail(*failed);
    }
    ++written_;
}

void TileMaker::finishRow(std::size_t level, std::uint32_t row, const ColumnWork& compose) {
    std::vector<Tile>& tiles = rows_[level];
    std::vector<Tile>* coarse = level > 0 ? &rows_[level - 1] : nullptr;
    // One task per tile, from its last regions to its quarter of the level
    // before, so the threads meet once per row.
    forEachOnThreads(tiles.size(), work_.jobs, [&](std::size_t column) {
        if (stopped()) return;
        if (compose) compose(column);
        writeTile(level, static_cast<std::uint32_t>(column), row, tiles[column]);
        if (coarse) halveInto(tiles[column], (*coarse)[column / 2], column % 2 == 1, row % 2 == 1);
        tiles[column].clear();
    });
    if (coarse && (row % 2 == 1 || row + 1 == levels_[level].rows)) finishRow(level - 1, row / 2, nullptr);
    progress_.show("web: " + withThousands(written_) + " of " + withThousands(total_) + " tiles written");
}

std::optional<std::string> TileMaker::heldBytesProblem() const {
    if (levels_.empty()) return std::nullopt;
    // From the headers alone: what each row of tiles holds.
    const std::uint32_t rows = levels_.back().rows;
    std::vector<std::uint64_t> change(std::size_t{rows} + 1, 0), leave(std::size_t{rows} + 1, 0);
    for (const RegionWork& r : regions_)
        if (!r.failed && r.onMap) {
            change[r.firstRow] += r.bytes();
            leave[std::size_t{r.lastRow} + 1] += r.bytes();
        }
    std::uint64_t held = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
        held = held + change[row] - leave[row];
        if (held > MAX_HELD_IMAGE_BYTES)
            return work_.mapDir.string() + ": the region images reaching row " + std::to_string(row) +
                   " of 1:1 tiles take " + withThousands(held >> 20) + " MiB decoded, more than the " +
                   withThousands(MAX_HELD_IMAGE_BYTES >> 20) + " MiB web holds at once";
    }
    return std::nullopt;
}

void TileMaker::makeRow(std::uint32_t row, std::vector<std::size_t>& active) {
    const std::size_t last = levels_.size() - 1;
    std::vector<Tile>& tiles = rows_[last];
    // Each image is decoded once, at its first row, and held to its last.
    std::vector<std::size_t> fresh;
    for (const std::size_t i : active)
        if (!regions_[i].pixels && !regions_[i].failed) fresh.push_back(i);
    forEachOnThreads(fresh.size(), work_.jobs, [&](std::size_t i) { decode(regions_[fresh[i]]); });
    if (stopped()) return;
    // In list order, so that a later region covers an earlier one.
    const ColumnWork compose = [&](std::size_t column) {
        for (const std::size_t i : active) {
            const RegionWork& r = regions_[i];
            if (!r.pixels) continue;
            const PlacedImage placed{r.pixels.get(), r.width, r.height, r.region->x, r.region->y};
            composeOnto(tiles[column], static_cast<std::uint32_t>(column) * TILE_SIZE, row * TILE_SIZE, placed,
                        r.region->number, work_.mapWidth, work_.mapHeight);
        }
    };
    finishRow(last, row, compose);
}

std::optional<std::string> TileMaker::run() {
    if (!makeDirectories()) return error_;
    readSizes();
    if (failed_) return error_;
    if (const auto problem = heldBytesProblem()) return problem;
    if (!levels_.empty()) {
        for (const PyramidLevel& level : levels_) rows_.emplace_back(level.columns);
        for (auto& row : rows_)
            for (Tile& tile : row) tile.clear();
        for (Tile& tile : rows_.back()) {
            tile.owners.assign(std::size_t{TILE_SIZE} * TILE_SIZE, 0);
        }
        // Regions by the first row of tiles they reach, in list order within it.
        std::vector<std::size_t> byFirstRow;
        for (std::size_t i = 0; i < regions_.size(); ++i)
            if (!regions_[i].failed && regions_[i].onMap) byFirstRow.push_back(i);
        std::stable_sort(byFirstRow.begin(), byFirstRow.end(),
                         [&](std::size_t a, std::size_t b) { return regions_[a].firstRow < regions_[b].firstRow; });
        std::vector<std::size_t> active;
        std::size_t next = 0;
        for (std::uint32_t row = 0; row < levels_.back().rows && !stopped(); ++row) {
            const std::size_t before = active.size();
            while (next < byFirstRow.size() && regions_[byFirstRow[next]].firstRow == row)
                active.push_back(byFirstRow[next++]);
            std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(before), active.end());
            makeRow(row, active);
            // Regions that end here give back their pixels.
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](std::size_t i) {
                                            RegionWork& r = regions_[i];
                                            if (r.lastRow > row && !r.failed) return false;
                                            r.pixels.reset();
                                            return true;
                                        }),
                         active.end());
        }
    }
    // Regions off the map are never drawn into a tile, but the page still
    // tints them and the user still hears about their images.
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < regions_.size(); ++i)
        if (!regions_[i].failed && !regions_[i].copied) rest.push_back(i);
    forEachOnThreads(rest.size(), work_.jobs, [&](std::size_t i) {
        if (stopped()) return;
        decode(regions_[rest[i]]);
        regions_[rest[i]].pixels.reset();
    });
    progress_.clear();
    if (failed_) return error_;
    if (stopped()) return std::nullopt;  // interrupted: the caller says so
    for (RegionWork& r : regions_) {
        if (r.failed) {
            printError(imageFailureLine(sourceOf(r).string(), reasons_[r.failure]));
        } else {
            r.region->width = r.width;
            r.region->height = r.height;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> makeTiles(const TileWork& work, std::vector<WebRegion>& regions, Progress& progress) {
    TileMaker maker(work, regions, progress);
    return maker.run();
}
