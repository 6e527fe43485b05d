/*
 * Tallies the bounding box and pixel count of each colour in one pass over the mask, then turns
 * the tallies that reach the minimum into regions, in order of first appearance. A region holds no
 * pixels, so its image is cut out afterwards from the same mask, by comparing colours again inside
 * its box.
 */
#include "maskmap/mask_split.h"

#include <algorithm>
#include <cstring>

#include "maskmap/colour_words.h"

namespace {

struct ColourTally {
    std::uint32_t word;
    std::uint32_t left, top, right, bottom;  // inclusive
    std::uint64_t pixels;
};

}  // namespace

MaskSplit splitMask(const std::uint8_t* mask, std::uint32_t width, std::uint32_t height, const SplitRules& rules) {
    MaskSplit split;
    // A minimum of 0 acts as 1, which also lets the early stop below test for 1 alone.
    const std::uint64_t minPixels = std::max<std::uint64_t>(rules.minPixels, 1);
    const bool hasBackground = rules.background.has_value();
    const std::uint32_t background = hasBackground ? colourWord(*rules.background) : 0;
    // Every colour seen so far, in the order of its first pixel.
    std::vector<ColourTally> tallies;
    ColourIndex index;

    std::uint32_t lastWord = 0;
    std::size_t lastIndex = SIZE_MAX;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = mask + std::size_t{y} * width * 4;
        std::uint32_t x = 0;
        while (x < width) {
            // One run of equal pixels at a time: masks are flat colour.
            const std::uint32_t word = wordAt(row + std::size_t{x} * 4);
            const std::uint32_t start = x++;
            while (x < width && wordAt(row + std::size_t{x} * 4) == word) ++x;
            // Skipped runs leave lastWord alone, so a colour that resumes after a background gap
            // needs no new lookup.
            if (row[std::size_t{start} * 4 + 3] == 0 || (hasBackground && word == background)) continue;

            if (lastIndex == SIZE_MAX || word != lastWord) {
                const auto fresh = static_cast<std::uint32_t>(tallies.size());
                lastIndex = index.findOrAdd(word, fresh);
                lastWord = word;
                // Earlier colours have indexes below tallies.size(), so getting `fresh` back means
                // the colour is new. With maxRegions 2, the third colour stops the split here.
                if (lastIndex == fresh) {
                    // Every colour is a region when none can be dropped: stop
                    // early rather than tally a photo's millions of colours.
                    if (minPixels == 1 && tallies.size() >= rules.maxRegions) {
                        split.tooManyRegions = true;
                        return split;
                    }
                    // The top is final here, as rows only go down; the count starts at 0 because
                    // the run is added below.
                    tallies.push_back({word, start, y, x - 1, y, 0});
                }
            }
            ColourTally& tally = tallies[lastIndex];
            tally.left = std::min(tally.left, start);
            tally.right = std::max(tally.right, x - 1);
            tally.bottom = y;
            // A run from 4 that stops at x = 9 covers pixels 4 to 8: 5 pixels, right edge 8.
            tally.pixels += x - start;
        }
    }

    std::size_t kept = 0;
    for (const ColourTally& tally : tallies) kept += tally.pixels >= minPixels;
    // Counted before any region is built, so a failed split returns none.
    if (kept > rules.maxRegions) {
        split.tooManyRegions = true;
        return split;
    }
    split.regions.reserve(kept);
    for (const ColourTally& tally : tallies) {
        if (tally.pixels < minPixels) {
            ++split.droppedColours;
            split.droppedPixels += tally.pixels;
            continue;
        }
        MaskRegion region{};
        std::memcpy(region.colour.data(), &tally.word, 4);
        region.left = tally.left;
        region.top = tally.top;
        // Both edges are inclusive: left 3 and right 7 make a width of 5.
        region.width = tally.right - tally.left + 1;
        region.height = tally.bottom - tally.top + 1;
        region.pixels = tally.pixels;
        split.regions.push_back(region);
    }
    return split;
}

void extractRegionImage(const std::uint8_t* mask, const std::uint8_t* picture, std::uint32_t maskWidth,
                        const MaskRegion& region, std::uint8_t* out) {
    const std::uint32_t word = colourWord(region.colour);
    for (std::uint32_t y = 0; y < region.height; ++y) {
        // Widened before multiplying, as byte offsets in a large mask can exceed 32 bits. With top
        // 2, y 1, left 3 and maskWidth 10 this is 120 + 12 = 132.
        const std::size_t from = (std::size_t{region.top} + y) * maskWidth * 4 + std::size_t{region.left} * 4;
        const std::uint8_t* maskRow = mask + from;
        const std::uint8_t* pictureRow = picture + from;
        std::uint8_t* outRow = out + std::size_t{y} * region.width * 4;
        for (std::uint32_t x = 0; x < region.width; ++x) {
            const std::size_t at = std::size_t{x} * 4;
            // Boxes of different colours may overlap, so the mask decides each pixel; the rest are
            // cleared so that `out` needs no initialising.
            if (wordAt(maskRow + at) == word)
                std::memcpy(outRow + at, pictureRow + at, 4);
            else
                std::memset(outRow + at, 0, 4);
        }
    }
}
