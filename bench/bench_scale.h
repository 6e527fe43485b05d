#pragma once
// How big a benchmark's inputs are and how often each side runs: the full
// scale that the README's figures come from, or --smoke's tiny inputs run
// once, which shows only that every figure can still be measured (CI runs
// it, so that a benchmark cannot rot unseen between releases).

#include <cstdint>
#include <cstring>

struct BenchScale {
    bool smoke = false;
    // Each side of a ratio is timed this many times, the sides taking turns,
    // and the medians compared: on a shared machine one run of either can be
    // far off.
    int rounds = 3;
    // The split, vector and web benchmarks' Voronoi mask and picture.
    std::uint32_t splitSide = 8192;
    std::uint32_t splitRegions = 5000;
};

inline BenchScale smokeScale() {
    BenchScale scale;
    scale.smoke = true;
    scale.rounds = 1;
    scale.splitSide = 512;
    scale.splitRegions = 300;
    return scale;
}

// Takes a leading --smoke off the arguments: the scale it asks for.
inline BenchScale takeScale(int& argc, char**& argv) {
    if (argc < 2 || std::strcmp(argv[1], "--smoke") != 0) return BenchScale{};
    argv[1] = argv[0];
    ++argv;
    --argc;
    return smokeScale();
}
