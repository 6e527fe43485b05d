#pragma once
// The colour of each region of a map directory, as join paints its mask:
// from the table beside the map when there is one, generated otherwise.
#include <optional>
#include <string>
#include <vector>

#include "formats/region_table.h"
#include "mapdata/region_list.h"

// Fills `colours` with each placed region's colour of the map directory
// `dir` (`list` its region list) and, when the map has a table, `table`
// with it. Generated colours are never `background`. The error line when
// the table cannot be read or has no row for a placed region.
std::optional<std::string> regionColours(const std::string& dir, const RegionList& list,
                                         const std::optional<Rgba>& background,
                                         std::vector<std::optional<Rgba>>& colours,
                                         std::optional<RegionTable>* table = nullptr);

// Region n's colour without regions.csv, for `count` regions: what join
// paints, and what split gives the regions of GIS data.
std::vector<std::optional<Rgba>> generatedColours(std::size_t count, const std::optional<Rgba>& background);
