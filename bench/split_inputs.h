#pragma once
// The split benchmark's inputs, which the vector and web benchmarks measure
// too: a Voronoi mask of flat colours (8192 x 8192 and 5,000 of them at full
// scale) and a picture of that size, made once in a work directory and reused
// by later runs. The page benchmark makes larger masks the same way.

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_scale.h"

// WORK_DIR/mask.png and WORK_DIR/picture.png at `scale`, written with the
// tool's encoder unless both are there already (saying so on standard
// output). Exits the program if they cannot be written: nothing can be
// measured without them.
void ensureSplitInputs(const std::filesystem::path& work, const BenchScale& scale);

// A `size` x `size` Voronoi mask of `regions` flat colours, each pixel that
// of its nearest seed (seeds jittered on a grid of as near square cells as
// `regions` divides into), written to `mask` with the tool's fast encoder
// settings. `regions` must be below 2^24, each colour being distinct. False
// with `reason` set.
bool writeVoronoiMask(const std::filesystem::path& mask, std::uint32_t size, std::uint32_t regions,
                      std::string& reason);
