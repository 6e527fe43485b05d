#pragma once
// The split benchmark's inputs, which the vector benchmark measures too: an
// 8192 x 8192 Voronoi mask of 5,000 flat colours and a picture of that size,
// made once in a work directory and reused by later runs. The page benchmark
// makes larger masks the same way.

#include <cstdint>
#include <filesystem>
#include <string>

inline constexpr std::uint32_t SPLIT_SIZE = 8192;
inline constexpr std::uint32_t SPLIT_REGIONS = 5000;

// WORK_DIR/mask.png and WORK_DIR/picture.png, written with the tool's encoder
// unless both are there already (saying so on standard output). Exits the
// program if they cannot be written: nothing can be measured without them.
void ensureSplitInputs(const std::filesystem::path& work);

// A `size` x `size` Voronoi mask of `regions` flat colours, each pixel that
// of its nearest seed (seeds jittered on a grid of as near square cells as
// `regions` divides into), written to `mask` with the tool's fast encoder
// settings. `regions` must be below 2^24, each colour being distinct. False
// with `reason` set.
bool writeVoronoiMask(const std::filesystem::path& mask, std::uint32_t size, std::uint32_t regions,
                      std::string& reason);
