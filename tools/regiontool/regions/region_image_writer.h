#pragma once
// Encoding every region's image of a split mask into a map directory, on
// several threads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "formats/png_file.h"
#include "maskmap/mask_split.h"

// Writes region/regionN.png into `dir` for each of `regions`, the pixels
// taken from `picture` (the mask's size) where `mask` has the region's
// colour (one transparent pixel for a region of width 0, in no place), on `jobs` threads taking regions from a shared
// counter. The first failure, or an interruption, stops the rest; the error line on failure, calling `dir` `dirName`.
std::optional<std::string> writeRegionImages(const std::filesystem::path& dir, const std::string& dirName,
                                             const RgbaImage& mask, const std::uint8_t* picture,
                                             const std::vector<MaskRegion>& regions, unsigned jobs, Progress& progress);
