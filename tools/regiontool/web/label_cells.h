#pragma once
// The regions' labels as the page loads them: by cell, a level of cells for
// each doubling of the zoom, so that a view loads the few cells it covers
// and draws only the labels that can show there, at any size of map.
//
// Label level j's cells are TILE_SIZE << (count - j) map pixels square,
// from one cell for the whole map down to cells of two 1:1 tiles' side.
// Each label is written once, in the cell of its place at the first level
// j whose zoom 2^j it shows by (the finest: all the rest that ever show).
// At a relative zoom r (1: the whole map in view) the page reads the cells
// of levels 0 to ceil(log2 r), clamped, that its view reaches: a few of each,
// each holding about a screen's worth of labels that do not overlap. The
// finest level's cells also hold the info box's fields of the regions
// anchored in them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "web/label_levels.h"
#include "web/web_site.h"

// Writes every cell of every written label level of `data`, whose regions
// have their final sizes, into the staged `site` (`siteName` to the user).
// The error line when a file cannot be written; nothing more is written
// once interrupted.
std::optional<std::string> writeLabelCells(const std::filesystem::path& site, const std::string& siteName,
                                           const SiteData& data);
