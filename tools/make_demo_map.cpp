// Paints the demo map as a map maker would: a region mask (every province a
// flat colour of its own, the sea one background colour) and a picture of the
// same size (terrain with dark province borders, water at sea). The landmass
// is about 4096 x 3072 units, cut into provinces by a Voronoi partition of the
// land; `regiontool split` turns the two into the map directory (see
// scripts/demo). The same images every run.
//
// usage: make_demo_map OUTPUT_DIR      (writes OUTPUT_DIR/mask.png and picture.png)

#include <SFML/Graphics/Image.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int MAP_W = 4096;
constexpr int MAP_H = 3072;
constexpr int CELL = 176;  // one province seed per cell of the jittered grid
constexpr int BORDER = 3;  // border half-width in map units
constexpr int SEA = -1;
// The sea's colour in the mask: split with --background #1e4a78.
const sf::Color SEA_COLOUR(0x1e, 0x4a, 0x78);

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_demo_map OUTPUT_DIR" << std::endl;
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::cerr << out.string() << ": cannot create: " << error.message() << std::endl;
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

    auto ownerAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= MAP_W || y >= MAP_H) return SEA;
        return owner[static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x)];
    };
    // A distinct mask colour per cell: multiplying by an odd number is one to
    // one on 24 bits.
    auto maskColour = [](int cell) {
        const std::uint32_t rgb = (static_cast<std::uint32_t>(cell) + 1) * 2654435761u & 0xFFFFFFu;
        return sf::Color(static_cast<sf::Uint8>(rgb >> 16), static_cast<sf::Uint8>(rgb >> 8),
                         static_cast<sf::Uint8>(rgb), 255);
    };
    sf::Image mask, picture;
    mask.create(MAP_W, MAP_H, SEA_COLOUR);
    picture.create(MAP_W, MAP_H);
    for (int y = 0; y < MAP_H; ++y)
        for (int x = 0; x < MAP_W; ++x) {
            const float h = height[static_cast<std::size_t>(y) * MAP_W + static_cast<std::size_t>(x)];
            const int cell = ownerAt(x, y);
            const auto ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
            if (cell == SEA) {
                const auto depth = static_cast<sf::Uint8>(std::clamp(-h * 260.f, 0.f, 90.f));
                picture.setPixel(
                    ux, uy,
                    sf::Color(40, static_cast<sf::Uint8>(110 - depth / 2), static_cast<sf::Uint8>(190 - depth), 255));
                continue;
            }
            const sf::Color cellColour = maskColour(cell);
            mask.setPixel(ux, uy, cellColour);
            sf::Color c = terrain(h, 0.88f + 0.24f * lattice(cell, 3, 99u));
            const bool border = ownerAt(x - BORDER, y) != cell || ownerAt(x + BORDER, y) != cell ||
                                ownerAt(x, y - BORDER) != cell || ownerAt(x, y + BORDER) != cell;
            if (border) c = sf::Color(c.r * 45 / 100, c.g * 45 / 100, c.b * 45 / 100, 255);
            picture.setPixel(ux, uy, c);
        }
    for (const auto& [image, name] :
         {std::pair<const sf::Image*, const char*>{&mask, "mask.png"}, {&picture, "picture.png"}}) {
        const std::string path = (out / name).string();
        if (!image->saveToFile(path)) {
            std::cerr << path << ": cannot write" << std::endl;
            return 1;
        }
    }
    std::cout << out.string() << ": mask.png and picture.png, " << MAP_W << " x " << MAP_H << std::endl;
    return 0;
}
