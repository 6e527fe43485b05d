#pragma once
// The split benchmark's inputs, which the vector benchmark measures too: an
// 8192 x 8192 Voronoi mask of 5,000 flat colours and a picture of that size,
// made once in a work directory and reused by later runs.

#include <cstdint>
#include <filesystem>

inline constexpr std::uint32_t SPLIT_SIZE = 8192;

// WORK_DIR/mask.png and WORK_DIR/picture.png, written with the tool's encoder
// unless both are there already (saying so on standard output). Exits the
// program if they cannot be written: nothing can be measured without them.
void ensureSplitInputs(const std::filesystem::path& work);
