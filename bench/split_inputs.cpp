#include "split_inputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "formats/png_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t COLUMNS = 100, ROWS = 50;  // 5,000 seeds on a jittered grid

std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

// A Voronoi mask of COLUMNS x ROWS flat colours and a picture with gradients
// and grain, both written with the tool's encoder.
void makeInputs(const fs::path& mask, const fs::path& picture) {
    const double cellW = double(SPLIT_SIZE) / COLUMNS, cellH = double(SPLIT_SIZE) / ROWS;
    std::vector<double> seedX(COLUMNS * ROWS), seedY(COLUMNS * ROWS);
    for (std::uint32_t i = 0; i < COLUMNS * ROWS; ++i) {
        seedX[i] = (i % COLUMNS + 0.1 + 0.8 * (mix(i * 2 + 1) % 1000) / 1000.0) * cellW;
        seedY[i] = (i / COLUMNS + 0.1 + 0.8 * (mix(i * 2 + 2) % 1000) / 1000.0) * cellH;
    }
    std::vector<std::uint8_t> maskPixels(std::size_t{SPLIT_SIZE} * SPLIT_SIZE * 4), picturePixels(maskPixels.size());
    for (std::uint32_t y = 0; y < SPLIT_SIZE; ++y)
        for (std::uint32_t x = 0; x < SPLIT_SIZE; ++x) {
            const int cx = static_cast<int>(x / cellW), cy = static_cast<int>(y / cellH);
            double best = 1e30;
            std::uint32_t owner = 0;
            for (int gy = std::max(cy - 1, 0); gy <= std::min<int>(cy + 1, ROWS - 1); ++gy)
                for (int gx = std::max(cx - 1, 0); gx <= std::min<int>(cx + 1, COLUMNS - 1); ++gx) {
                    const std::uint32_t i = static_cast<std::uint32_t>(gy) * COLUMNS + static_cast<std::uint32_t>(gx);
                    const double dx = seedX[i] - x, dy = seedY[i] - y, d = dx * dx + dy * dy;
                    if (d < best) best = d, owner = i;
                }
            const std::uint32_t colour = ((owner + 1) * 2654435761u) & 0xFFFFFFu;  // distinct per seed
            std::uint8_t* m = &maskPixels[(std::size_t{y} * SPLIT_SIZE + x) * 4];
            m[0] = colour >> 16, m[1] = (colour >> 8) & 255, m[2] = colour & 255, m[3] = 255;
            const std::uint32_t grain = mix(y * SPLIT_SIZE + x) & 15;
            std::uint8_t* p = &picturePixels[(std::size_t{y} * SPLIT_SIZE + x) * 4];
            p[0] = static_cast<std::uint8_t>(60 + (x >> 6) + grain);
            p[1] = static_cast<std::uint8_t>(90 + (y >> 6) + grain);
            p[2] = static_cast<std::uint8_t>(40 + ((x + y) >> 7) + (mix(owner) & 31));
            p[3] = 255;
        }
    std::string reason;
    if (!encodePng(mask.string(), maskPixels.data(), SPLIT_SIZE, SPLIT_SIZE, reason) ||
        !encodePng(picture.string(), picturePixels.data(), SPLIT_SIZE, SPLIT_SIZE, reason)) {
        std::cerr << "cannot write the split benchmark's inputs: " << reason << std::endl;
        std::exit(1);
    }
}

}  // namespace

void ensureSplitInputs(const fs::path& work) {
    const fs::path mask = work / "mask.png", picture = work / "picture.png";
    if (fs::exists(mask) && fs::exists(picture)) return;
    fs::create_directories(work);
    std::cout << "making the " << SPLIT_SIZE << " x " << SPLIT_SIZE << " mask and picture in " << work.string()
              << std::endl;
    makeInputs(mask, picture);
}
