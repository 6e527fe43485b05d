#pragma once
// Splitting a region mask: every distinct RGBA colour of the mask is one
// region. Pure pixel work with no files and no graphics library, so the tool,
// the tests and the fuzzer all call the same code.

#include <cstdint>
#include <optional>
#include <vector>

#include "maskmap/colour_words.h"

// The most regions a split makes unless told otherwise.
inline constexpr std::uint64_t DEFAULT_MAX_REGIONS = 100000;

struct SplitRules {
    // Opaque pixels of this colour belong to no region (as transparent ones).
    std::optional<Rgba> background;
    // A colour with fewer pixels is dropped: its pixels belong to no region.
    std::uint64_t minPixels = 1;
    // More regions than this is a failed split (a photo or an anti-aliased mask).
    std::uint64_t maxRegions = DEFAULT_MAX_REGIONS;
};

// One region: its colour and bounding box in the mask and its pixel count.
struct MaskRegion {
    Rgba colour;
    std::uint32_t left, top, width, height;
    std::uint64_t pixels;
};

struct MaskSplit {
    // Region n is element n: numbered in the reading order (rows from the
    // top, each from the left) of each colour's first pixel.
    std::vector<MaskRegion> regions;
    std::uint64_t droppedColours = 0;  // colours under SplitRules::minPixels
    std::uint64_t droppedPixels = 0;   // their pixels
    // More than SplitRules::maxRegions regions; `regions` is then empty.
    bool tooManyRegions = false;
};

// Splits a width x height mask of RGBA bytes, row after row.
MaskSplit splitMask(const std::uint8_t* mask, std::uint32_t width, std::uint32_t height, const SplitRules& rules);

// Bytes of a region's image: width x height RGBA.
inline std::size_t regionImageBytes(const MaskRegion& region) { return std::size_t{region.width} * region.height * 4; }

// Fills `out` (regionImageBytes(region) bytes) with the region's image: the
// picture's pixel where the mask has the region's colour, transparent black
// elsewhere. `picture` has the mask's size; pass the mask itself to get the
// region in its own colour.
void extractRegionImage(const std::uint8_t* mask, const std::uint8_t* picture, std::uint32_t maskWidth,
                        const MaskRegion& region, std::uint8_t* out);
