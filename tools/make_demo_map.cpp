// Makes the demo map: a procedurally drawn landmass of about 4096 x 3072
// units cut into provinces (a Voronoi partition of the land), one RGBA PNG per
// province at its bounding box, plus a few unplaced islets and two images left
// out on purpose, as real maps in progress have. The same map every run.
//
// usage: make_demo_map OUTPUT_DIR FONT_FILE

#include <SFML/Graphics/Image.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "mapdata/map_files.h"
#include "mapdata/region_list.h"

namespace {

constexpr int MAP_W = 4096;
constexpr int MAP_H = 3072;
constexpr int CELL = 176;  // one province seed per cell of the jittered grid
constexpr int BORDER = 3;  // border half-width in map units
constexpr int SEA = -1;

// A small deterministic generator, so the map is the same on every platform.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    float unit() { return static_cast<float>(next() & 0xFFFFFF) / 16777216.f; }
};

float lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
}

float valueNoise(float x, float y, std::uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * sx;
    const float bottom = lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * sx;
    return top + (bottom - top) * sy;
}

float fractal(float x, float y, std::uint32_t seed) {
    float sum = 0, amplitude = 0.5f, frequency = 1.f / 900.f;
    for (int octave = 0; octave < 6; ++octave) {
        sum += amplitude * valueNoise(x * frequency, y * frequency, seed + static_cast<std::uint32_t>(octave) * 101u);
        amplitude *= 0.5f;
        frequency *= 2.f;
    }
    return sum;
}

// Height above sea level in 0..1 where positive; negative is sea.
float elevation(int x, int y) {
    const float dx = (static_cast<float>(x) - MAP_W / 2.f) / (MAP_W * 0.47f);
    const float dy = (static_cast<float>(y) - MAP_H / 2.f) / (MAP_H * 0.47f);
    const float falloff = 1.f - (dx * dx + dy * dy);
    return fractal(static_cast<float>(x), static_cast<float>(y), 7u) * 1.1f + falloff * 0.6f - 0.72f;
}

sf::Color terrain(float height, float tint) {
    struct Stop {
        float height;
        float r, g, b;
    };
    static const Stop stops[] = {{0.00f, 214, 200, 140}, {0.04f, 110, 170, 80},  {0.20f, 80, 140, 60},
                                 {0.34f, 150, 150, 90},  {0.46f, 140, 120, 100}, {0.60f, 235, 235, 240}};
    const Stop* a = &stops[0];
    const Stop* b = &stops[0];
    for (const Stop& s : stops) {
        if (s.height <= height) a = &s;
        b = &s;
        if (s.height > height) break;
    }
    const float t = b->height > a->height ? std::clamp((height - a->height) / (b->height - a->height), 0.f, 1.f) : 0.f;
    auto mix = [&](float p, float q) {
        return static_cast<std::uint8_t>(std::clamp((p + (q - p) * t) * tint, 0.f, 255.f));
    };
    return {mix(a->r, b->r), mix(a->g, b->g), mix(a->b, b->b), 255};
}

// Saves region n's image into the map directory `out`; says so on stderr when it cannot.
bool saveRegionImage(const sf::Image& image, const std::filesystem::path& out, std::size_t n) {
    const std::string path = (out / regionImagePath(n)).string();
    if (image.saveToFile(path)) return true;
    std::cerr << path << ": cannot write" << std::endl;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_demo_map OUTPUT_DIR FONT_FILE" << std::endl;
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path font = argv[2];
    std::error_code error;
    std::filesystem::remove_all(out / REGION_IMAGE_DIR, error);
    std::filesystem::create_directories(out / REGION_IMAGE_DIR, error);
    if (error) {
        std::cerr << (out / REGION_IMAGE_DIR).string() << ": cannot create: " << error.message() << std::endl;
        return 1;
    }

    // Seeds on a jittered grid; a seed in the sea makes no province.
    Random random{20261215};
    const int gridW = (MAP_W + CELL - 1) / CELL, gridH = (MAP_H + CELL - 1) / CELL;
    std::vector<float> seedX(static_cast<std::size_t>(gridW * gridH)), seedY(seedX.size());
    for (int gy = 0; gy < gridH; ++gy)
        for (int gx = 0; gx < gridW; ++gx) {
            const auto i = static_cast<std::size_t>(gy * gridW + gx);
            seedX[i] = (static_cast<float>(gx) + 0.15f + 0.7f * random.unit()) * CELL;
            seedY[i] = (static_cast<float>(gy) + 0.15f + 0.7f * random.unit()) * CELL;
        }

    // Nearest seed for every land unit: only the 3 x 3 neighbouring cells can hold it.
    std::vector<float> height(static_cast<std::size_t>(MAP_W) * MAP_H);
    std::vector<int> owner(height.size(), SEA);
    for (int y = 0; y < MAP_H; ++y)
        for (int x = 0; x < MAP_W; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x);
            height[at] = elevation(x, y);
            if (height[at] < 0) continue;
            const int cx = x / CELL, cy = y / CELL;
            float best = std::numeric_limits<float>::max();
            for (int gy = std::max(cy - 1, 0); gy <= std::min(cy + 1, gridH - 1); ++gy)
                for (int gx = std::max(cx - 1, 0); gx <= std::min(cx + 1, gridW - 1); ++gx) {
                    const int i = gy * gridW + gx;
                    const float dx = seedX[static_cast<std::size_t>(i)] - static_cast<float>(x);
                    const float dy = seedY[static_cast<std::size_t>(i)] - static_cast<float>(y);
                    if (dx * dx + dy * dy < best) {
                        best = dx * dx + dy * dy;
                        owner[at] = i;
                    }
                }
        }

    // Bounding boxes; cells whose seed lies at sea are merged away by owning nothing else.
    struct Box {
        int left = MAP_W, top = MAP_H, right = -1, bottom = -1;
        long area = 0;
    };
    std::vector<Box> boxes(seedX.size());
    for (int y = 0; y < MAP_H; ++y)
        for (int x = 0; x < MAP_W; ++x) {
            const int o = owner[static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x)];
            if (o == SEA) continue;
            Box& b = boxes[static_cast<std::size_t>(o)];
            b.left = std::min(b.left, x);
            b.top = std::min(b.top, y);
            b.right = std::max(b.right, x);
            b.bottom = std::max(b.bottom, y);
            ++b.area;
        }

    std::vector<RegionEntry> entries;
    std::vector<int> provinceCell;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].area >= 2000) provinceCell.push_back(static_cast<int>(i));

    auto ownerAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= MAP_W || y >= MAP_H) return SEA;
        return owner[static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x)];
    };
    for (int cell : provinceCell) {
        const Box& b = boxes[static_cast<std::size_t>(cell)];
        const float tint = 0.88f + 0.24f * lattice(cell, 3, 99u);
        sf::Image image;
        const auto w = static_cast<unsigned>(b.right - b.left + 1), h = static_cast<unsigned>(b.bottom - b.top + 1);
        image.create(w, h, sf::Color::Transparent);
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x) {
                if (ownerAt(x, y) != cell) continue;
                sf::Color c = terrain(height[static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x)], tint);
                const bool border = ownerAt(x - BORDER, y) != cell || ownerAt(x + BORDER, y) != cell ||
                                    ownerAt(x, y - BORDER) != cell || ownerAt(x, y + BORDER) != cell;
                if (border) c = sf::Color(c.r * 45 / 100, c.g * 45 / 100, c.b * 45 / 100, 255);
                image.setPixel(static_cast<unsigned>(x - b.left), static_cast<unsigned>(y - b.top), c);
            }
        if (!saveRegionImage(image, out, entries.size())) return 1;
        entries.push_back({static_cast<std::uint32_t>(b.left), static_cast<std::uint32_t>(b.top)});
    }

    // Islets not yet placed on the map: their images exist, their positions don't.
    for (int islet = 0; islet < 4; ++islet) {
        sf::Image image;
        image.create(120 + 20 * static_cast<unsigned>(islet), 90, sf::Color(214, 200, 140));
        if (!saveRegionImage(image, out, entries.size())) return 1;
        entries.push_back({UNPLACED, UNPLACED});
    }
    // Two provinces whose images are still missing, as in a map being made.
    for (std::size_t missing : {entries.size() / 3, entries.size() * 2 / 3})
        std::filesystem::remove(out / regionImagePath(missing), error);

    if (const auto writeError = writeRegionList(out / REGION_LIST_FILE, MAP_W, MAP_H, entries)) {
        std::cerr << *writeError << std::endl;
        return 1;
    }
    std::filesystem::copy_file(font, out / LABEL_FONT_FILE, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::cerr << font.string() << ": cannot copy as " << LABEL_FONT_FILE << ": " << error.message() << std::endl;
        return 1;
    }
    std::cout << out.string() << ": " << entries.size() << " regions on a " << MAP_W << " x " << MAP_H << " map"
              << std::endl;
    return 0;
}
