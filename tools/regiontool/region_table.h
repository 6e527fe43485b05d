#pragma once
// regions.csv, the table split writes beside a map for joining its regions
// to other data, and where join finds each region's colour again: the header
// "region,colour,x,y,width,height,pixels", then one row per region.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "maskmap/mask_split.h"

// The whole table for `regions`, region n being element n.
std::string regionTableText(const std::vector<MaskRegion>& regions);

// Fills `colours` (one per region of a list of `regionCount`) from the table
// at `path`: only its first two columns are read, and a region without a row
// keeps no colour. The error line "path:line: what" for a row that is not a
// region number below `regionCount` and a colour, a region given twice, a
// colour given to two regions, a transparent one or the `background`.
std::optional<std::string> readRegionColours(const std::filesystem::path& path, std::size_t regionCount,
                                             const std::optional<Rgba>& background,
                                             std::vector<std::optional<Rgba>>& colours);
