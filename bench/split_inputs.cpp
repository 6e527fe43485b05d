#include "split_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "formats/png_file.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

// Which seeds a pixel weighs: those that can be nearest to one in its cell,
// or only those of the 3 x 3 cells around it. The split benchmark's mask has
// always been drawn the second way, which with its 2:1 cells misses the
// nearest seed now and then (24,550 pixels of it); it stays so, so that its
// timings compare with earlier runs'.
enum class Search { Exact, NeighbouringCells };

// Seeds jittered on a grid of columns x rows cells over a size x size square,
// and for each cell the seeds a pixel in it weighs: a handful, however many
// there are in all.
class JitteredVoronoi {
public:
    JitteredVoronoi(std::uint32_t size, std::uint32_t columns, std::uint32_t rows, Search search)
        : size_(size),
          columns_(columns),
          rows_(rows),
          cellW_(double(size) / columns),
          cellH_(double(size) / rows),
          seedX_(std::size_t{columns} * rows),
          seedY_(seedX_.size()),
          cellOfX_(size),
          cellOfY_(size) {
        for (std::uint32_t i = 0; i < columns * rows; ++i) {
            seedX_[i] = (i % columns + 0.1 + 0.8 * (mix(i * 2 + 1) % 1000) / 1000.0) * cellW_;
            seedY_[i] = (i / columns + 0.1 + 0.8 * (mix(i * 2 + 2) % 1000) / 1000.0) * cellH_;
        }
        for (std::uint32_t p = 0; p < size; ++p) {
            cellOfX_[p] = static_cast<std::uint32_t>(p / cellW_);
            cellOfY_[p] = static_cast<std::uint32_t>(p / cellH_);
        }
        findCandidates(search);
    }

    // The seed nearest to pixel (x, y), the lowest numbered of equals.
    std::uint32_t owner(std::uint32_t x, std::uint32_t y) const {
        const std::size_t cell = std::size_t{cellOfY_[y]} * columns_ + cellOfX_[x];
        double best = 1e30;
        std::uint32_t owner = 0;
        for (std::uint32_t k = first_[cell]; k < first_[cell + 1]; ++k) {
            const std::uint32_t i = candidates_[k];
            const double dx = seedX_[i] - x, dy = seedY_[i] - y, d = dx * dx + dy * dy;
            if (d < best) best = d, owner = i;
        }
        return owner;
    }

private:
    // A cell's pixels are no farther from their nearest seed than the
    // farthest corner of the cell's pixels is from its own seed: only seeds
    // within that of the cell's box can win there. Listed in number order, so
    // that ties go to the lowest number.
    void findCandidates(Search search) {
        std::vector<std::uint32_t> firstX(columns_ + 1, size_), firstY(rows_ + 1, size_);
        for (std::uint32_t p = size_; p-- > 0;) firstX[cellOfX_[p]] = p, firstY[cellOfY_[p]] = p;
        first_.reserve(std::size_t{columns_} * rows_ + 1);
        for (std::uint32_t cy = 0; cy < rows_; ++cy)
            for (std::uint32_t cx = 0; cx < columns_; ++cx) {
                first_.push_back(static_cast<std::uint32_t>(candidates_.size()));
                const double left = firstX[cx], right = firstX[cx + 1] - 1.0, top = firstY[cy],
                             bottom = firstY[cy + 1] - 1.0;
                if (right < left || bottom < top) continue;  // a cell narrower than a pixel holds none
                const std::uint32_t own = cy * columns_ + cx;
                double reach = 0;
                for (const double x : {left, right})
                    for (const double y : {top, bottom}) {
                        const double dx = seedX_[own] - x, dy = seedY_[own] - y;
                        reach = std::max(reach, dx * dx + dy * dy);
                    }
                const double radius = std::sqrt(reach);
                const bool exact = search == Search::Exact;
                const int spanX = exact ? static_cast<int>(radius / cellW_) + 2 : 1,
                          spanY = exact ? static_cast<int>(radius / cellH_) + 2 : 1;
                for (int gy = std::max(int(cy) - spanY, 0); gy <= std::min(int(cy) + spanY, int(rows_) - 1); ++gy)
                    for (int gx = std::max(int(cx) - spanX, 0); gx <= std::min(int(cx) + spanX, int(columns_) - 1);
                         ++gx) {
                        const std::uint32_t i = std::uint32_t(gy) * columns_ + std::uint32_t(gx);
                        const double dx = std::max({left - seedX_[i], 0.0, seedX_[i] - right}),
                                     dy = std::max({top - seedY_[i], 0.0, seedY_[i] - bottom});
                        // A margin for rounding: an extra seed costs a little, a missed one a wrong pixel.
                        if (!exact || dx * dx + dy * dy <= reach * (1 + 1e-9) + 1e-6) candidates_.push_back(i);
                    }
            }
        first_.push_back(static_cast<std::uint32_t>(candidates_.size()));
    }

    std::uint32_t size_, columns_, rows_;
    double cellW_, cellH_;
    std::vector<double> seedX_, seedY_;
    std::vector<std::uint32_t> cellOfX_, cellOfY_, first_, candidates_;
};

// As near square a grid as `regions` divides into, the wider side across:
// 100 x 50 for 5,000.
void gridFor(std::uint32_t regions, std::uint32_t& columns, std::uint32_t& rows) {
    rows = 1;
    for (std::uint32_t r = 1; std::uint64_t{r} * r <= regions; ++r)
        if (regions % r == 0) rows = r;
    columns = regions / rows;
}

// The mask's pixels (each seed's own colour) and, if `picture` is given, a
// picture with gradients and grain, rows shared among the cores.
void drawVoronoi(std::uint32_t size, std::uint32_t regions, Search search, std::uint8_t* mask, std::uint8_t* picture) {
    std::uint32_t columns, rows;
    gridFor(regions, columns, rows);
    const JitteredVoronoi voronoi(size, columns, rows, search);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    auto band = [&](unsigned part) {
        for (std::uint32_t y = part; y < size; y += threads)
            for (std::uint32_t x = 0; x < size; ++x) {
                const std::uint32_t owner = voronoi.owner(x, y);
                const std::uint32_t colour = ((owner + 1) * 2654435761u) & 0xFFFFFFu;  // distinct per seed
                std::uint8_t* m = &mask[(std::size_t{y} * size + x) * 4];
                m[0] = colour >> 16, m[1] = (colour >> 8) & 255, m[2] = colour & 255, m[3] = 255;
                if (!picture) continue;
                const std::uint32_t grain = mix(y * size + x) & 15;
                std::uint8_t* p = &picture[(std::size_t{y} * size + x) * 4];
                p[0] = static_cast<std::uint8_t>(60 + (x >> 6) + grain);
                p[1] = static_cast<std::uint8_t>(90 + (y >> 6) + grain);
                p[2] = static_cast<std::uint8_t>(40 + ((x + y) >> 7) + (mix(owner) & 31));
                p[3] = 255;
            }
    };
    std::vector<std::thread> workers;
    for (unsigned part = 1; part < threads; ++part) workers.emplace_back(band, part);
    band(0);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

void ensureSplitInputs(const fs::path& work, const BenchScale& scale) {
    const fs::path mask = work / "mask.png", picture = work / "picture.png";
    if (fs::exists(mask) && fs::exists(picture)) return;
    fs::create_directories(work);
    const std::uint32_t side = scale.splitSide;
    std::cout << "making the " << side << " x " << side << " mask and picture in " << work.string() << std::endl;
    std::vector<std::uint8_t> maskPixels(std::size_t{side} * side * 4), picturePixels(maskPixels.size());
    drawVoronoi(side, scale.splitRegions, Search::NeighbouringCells, maskPixels.data(), picturePixels.data());
    std::string reason;
    if (!encodePng(mask.string(), maskPixels.data(), side, side, reason) ||
        !encodePng(picture.string(), picturePixels.data(), side, side, reason)) {
        std::cerr << "cannot write the split benchmark's inputs: " << reason << std::endl;
        std::exit(1);
    }
}

bool writeVoronoiMask(const fs::path& mask, std::uint32_t size, std::uint32_t regions, std::string& reason) {
    if (regions == 0 || regions >= (1u << 24) || std::uint64_t{size} * size < regions) {
        reason = std::to_string(regions) + " regions do not fit " + std::to_string(size) + " x " +
                 std::to_string(size) + " pixels in distinct colours";
        return false;
    }
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
    drawVoronoi(size, regions, Search::Exact, pixels.data(), nullptr);
    return encodePngFast(mask.string(), pixels.data(), size, size, reason);
}
