#pragma once
// Region numbers that survive edits of the mask: a colour listed in a
// region table keeps its number; a new colour gets the next number after the
// highest listed, in reading order; a listed colour gone from the mask keeps
// its number as a region in no place. Without a table, regions are numbered
// in reading order.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/region_table.h"
#include "maskmap/mask_split.h"

struct Numbering {
    // Region n is element n. Width 0: not in the mask, with the colour it
    // had (a gone region) or transparent (a number the table skips).
    std::vector<MaskRegion> byNumber;
    std::vector<std::uint32_t> kept, added, gone;  // numbers, ascending
    // Numbers below the table's highest that it skips: unplaced placeholders.
    std::uint64_t unused = 0;
};

// Numbers `inReadingOrder` (a split's regions) by `table`, or afresh without one.
Numbering numberRegions(const std::vector<MaskRegion>& inReadingOrder, const RegionTable* table);

// "numbers: 12 kept (0, 1, ...), 1 new (13), 2 gone (4, 7)", for split's
// summary, and ", 3 unused below the highest" when the table skips numbers.
std::string numberingSummary(const Numbering& numbering);

// Whether the region is somewhere in the mask.
inline bool inMask(const MaskRegion& region) { return region.width > 0; }
