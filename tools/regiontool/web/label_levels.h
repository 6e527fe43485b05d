#pragma once
// The levels of the page's label cells: label level j's cells are TILE_SIZE
// << (count - j) map pixels square, from one cell for the whole map down to
// cells of two 1:1 tiles' side, and a label is written at the first level j
// whose zoom 2^j (relative to the whole map's view) it shows by. The site's
// writers and the data the page starts from share these rules.

#include <cstddef>

struct LabelLevels {
    std::size_t count = 1;  // levels 0 .. count - 1
    std::size_t first = 0;  // the first written: with every label, only the finest
};

// The label levels of a site of `pyramidLevels` levels of tiles.
LabelLevels labelLevels(std::size_t pyramidLevels, bool allLabels);

// The level a label that shows from relative zoom `zoom` is written in.
std::size_t labelLevelOf(double zoom, const LabelLevels& levels);

// The zoom as written for the page, rounded up to a thousandth so that
// comparing the written value gives the same answer on both sides; -1 for a
// label that never shows.
double writtenLabelZoom(double from);
