#pragma once
// The sieve that merges the specks of anti-aliased or noisy masks, by the
// rule of GDAL's sieve filter (gdal_sieve): every connected patch of one
// colour of fewer than `minPixels` pixels takes the colour of its largest
// neighbouring patch. When that neighbour is itself under the threshold, the
// patch follows the neighbour's own largest neighbour, and so on, to the
// first patch of at least `minPixels`; a patch whose chain ends without one
// (no neighbour at all, or a loop of small patches) stays as it is.
//
// Ties: of neighbouring patches of the same size the one met first wins,
// reading the mask row by row from the top, each row from the left, each
// pixel looking at its neighbour above (then, 8-connected, above-left and
// above-right) and then at its neighbour on the left. That is GDAL's order,
// so the result is GDAL's.
//
// Transparent pixels and opaque pixels of the background are never changed,
// never counted and never a neighbour.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "maskmap/colour_words.h"

// The most runs of equal pixels (in a row) a mask may have for the sieve:
// some 20 bytes each. A mask of flat regions has far fewer; a photo or noise
// has nearly one per pixel, and is refused rather than eat gigabytes.
inline constexpr std::uint64_t MAX_SIEVE_RUNS = std::uint64_t{1} << 26;

struct SieveRules {
    std::uint64_t minPixels = 1;
    bool diagonal = false;  // 8-connected patches rather than 4-connected
    std::optional<Rgba> background;
};

struct SieveResult {
    std::uint64_t patches = 0;  // patches that took a neighbour's colour
    std::uint64_t pixels = 0;   // their pixels
    // Colours that form more than one patch after the sieve, with how many,
    // in the order of their first pixel.
    std::vector<std::pair<Rgba, std::uint32_t>> severalParts;
    // More than MAX_SIEVE_RUNS runs: nothing was done.
    bool tooFragmented = false;
};

// Sieves the width x height RGBA mask in place, on up to `threads` threads.
// Linear in the mask's area.
SieveResult sieveMask(std::uint8_t* mask, std::uint32_t width, std::uint32_t height, const SieveRules& rules,
                      unsigned threads);
