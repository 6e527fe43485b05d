#include "web_tiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

// Decoded images held for the rows of tiles still to come, and decoded for
// one step of one row only; past these, images are decoded again where
// needed, so overlapping giant regions cannot take unbounded memory.
constexpr std::uint64_t KEPT_IMAGE_BYTES = std::uint64_t{512} << 20;
constexpr std::uint64_t STEP_IMAGE_BYTES = std::uint64_t{512} << 20;

// The line for an image whose header readPngSize refused, with the
// decoder's reason, as the viewer gives it. An image of more than
// MAX_DECODED_PIXELS has a side longer than COMMON_TEXTURE_SIDE, so the
// decoder too stops at the header, before any pixel.
std::string headerFailureLine(const fs::path& path, const std::string& headerReason, const fs::path& named = {}) {
    const DecodedPng decoded = decodePngFile(path.string(), COMMON_TEXTURE_SIDE);
    return imageFailureLine((named.empty() ? path : named).string(), decoded.ok() ? headerReason : decoded.error);
}

// One region on its way through the rows of tiles.
struct RegionWork {
    WebRegion* region = nullptr;
    fs::path source;
    fs::path copy;  // in the site: what is read
    std::uint32_t width = 0, height = 0;  // from the image's header
    std::uint32_t firstRow = 0, lastRow = 0;
    bool onMap = false;
    bool failed = false;
    bool copied = false;
    bool kept = false;  // its pixels stay decoded until its last row
    std::string failureLine;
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
            regions_.back().source = work.mapDir / regionImagePath(region.number);
            regions_.back().copy = work.site / sitePath(REGION_PATH, {{'n', region.number}});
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
    static void forget(const RegionWork& r) {
        std::error_code ignored;
        fs::remove(r.copy, ignored);
    }
    void readSizes();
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
    std::uint64_t keptBytes_ = 0;
    std::mutex lock_;
    std::atomic<bool> failed_{false};
    std::string error_;  // the first failure, once failed_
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
        const MapFileCopy copy =
            copyMapFile(work_.mapDir.string(), regionImagePath(r.region->number), r.copy.string());
        if (copy.result == MapFileCopy::WriteFailed) {
            fail(named(sitePath(REGION_PATH, {{'n', r.region->number}})) + ": cannot be written: " + copy.reason);
            return;
        }
        std::string reason;
        if (copy.result == MapFileCopy::Refused) {
            r.failed = true;
            r.failureLine = imageFailureLine(r.source.string(), copy.reason + ", which a published map never follows");
            return;
        }
        if (copy.result == MapFileCopy::Missing || !readPngSize(r.copy.string(), r.width, r.height, reason)) {
            r.failed = true;
            r.failureLine = copy.result == MapFileCopy::Missing ? headerFailureLine(r.source, "no such file")
                                                                 : headerFailureLine(r.copy, reason, r.source);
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
    DecodedPng image = decodePngFile(r.copy.string(), std::max(r.width, r.height));
    if (!image.ok() || image.width != r.width || image.height != r.height) {
        r.failed = true;
        r.failureLine =
            imageFailureLine(r.source.string(), image.ok() ? "its size changed while reading" : image.error);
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

void TileMaker::makeRow(std::uint32_t row, std::vector<std::size_t>& active) {
    const std::size_t last = levels_.size() - 1;
    std::vector<Tile>& tiles = rows_[last];
    // In list order, in steps whose fresh decoding stays within the bound:
    // one step for all but maps of huge overlapping regions.
    for (std::size_t begin = 0; begin < active.size() && !stopped();) {
        std::size_t end = begin;
        std::uint64_t stepBytes = 0;
        while (end < active.size()) {
            const RegionWork& r = regions_[active[end]];
            const std::uint64_t fresh = r.pixels || r.failed ? 0 : r.bytes();
            if (end > begin && stepBytes + fresh > STEP_IMAGE_BYTES) break;
            stepBytes += fresh;
            ++end;
        }
        std::vector<std::size_t> fresh;
        for (std::size_t i = begin; i < end; ++i) {
            RegionWork& r = regions_[active[i]];
            if (r.pixels || r.failed) continue;
            fresh.push_back(active[i]);
            r.kept = r.lastRow > row && keptBytes_ + r.bytes() <= KEPT_IMAGE_BYTES;
            if (r.kept) keptBytes_ += r.bytes();
        }
        forEachOnThreads(fresh.size(), work_.jobs, [&](std::size_t i) { decode(regions_[fresh[i]]); });
        const ColumnWork compose = [&, begin, end](std::size_t column) {
            for (std::size_t i = begin; i < end; ++i) {
                const RegionWork& r = regions_[active[i]];
                if (!r.pixels) continue;
                const PlacedImage placed{r.pixels.get(), r.width, r.height, r.region->x, r.region->y};
                composeOnto(tiles[column], static_cast<std::uint32_t>(column) * TILE_SIZE, row * TILE_SIZE, placed,
                            r.region->number, work_.mapWidth, work_.mapHeight);
            }
        };
        if (end == active.size()) {
            finishRow(last, row, compose);
        } else {
            forEachOnThreads(tiles.size(), work_.jobs, compose);
        }
        for (const std::size_t i : fresh)
            if (!regions_[i].kept) regions_[i].pixels.reset();
        if (end == active.size()) return;
        begin = end;
    }
    finishRow(last, row, nullptr);
}

std::optional<std::string> TileMaker::run() {
    if (!makeDirectories()) return error_;
    readSizes();
    if (failed_) return error_;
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
                                            if (r.kept) keptBytes_ -= r.bytes();
                                            r.kept = false;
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
            printError(r.failureLine);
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
