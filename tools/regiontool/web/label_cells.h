#pragma once
// The regions' labels as the page loads them: by cell, a level of cells for
// each doubling of the zoom, so that a view loads the few cells it covers
// and draws only the labels that can show there, at any size of map.
//
// Label level j's cells are TILE_SIZE << (count - j) map pixels square,
// from one cell for the whole map down to cells of two 1:1 tiles' side. At
// a relative zoom r (1: the whole map in view) the page reads level
// ceil(log2 r), clamped to the levels there are: each of its cells holds
// the labels anchored in it that show by zoom 2^j, the finest all of them
// that ever show, and the info box's fields of the regions anchored there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "web/web_site.h"

struct LabelLevels {
    std::size_t count = 1;  // levels 0 .. count - 1
    std::size_t first = 0;  // the first written: with every label, only the finest
};

// The label levels of a site of `pyramidLevels` levels of tiles.
LabelLevels labelLevels(std::size_t pyramidLevels, bool allLabels);

// The zoom as written for the page, rounded up to a thousandth so that
// comparing the written value gives the same answer on both sides; -1 for a
// label that never shows.
double writtenLabelZoom(double from);

// Writes every cell of every written label level of `data`, whose regions
// have their final sizes, into the staged `site` (`siteName` to the user).
// The error line when a file cannot be written; nothing more is written
// once interrupted.
std::optional<std::string> writeLabelCells(const std::filesystem::path& site, const std::string& siteName,
                                           const SiteData& data);
