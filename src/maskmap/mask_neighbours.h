#pragma once
// Which regions of a map touch, and along how many pixel edges: two pixels
// that share an edge (not only a corner) and belong to different regions
// make their regions neighbours. Also each region's pixel edges on the map's
// border and against pixels of no region. Pure pixel work, like splitting.

#include <cstdint>
#include <utility>
#include <vector>

#include "maskmap/colour_words.h"

// The region of a pixel that belongs to none.
inline constexpr std::uint32_t NO_REGION = 0xFFFFFFFFu;
// The neighbours that are not regions. They are larger than every region
// number, so that sorting puts them after a region's numbered neighbours.
inline constexpr std::uint32_t NEIGHBOUR_EDGE = 0xFFFFFFFEu;  // the map's border
inline constexpr std::uint32_t NEIGHBOUR_NONE = 0xFFFFFFFFu;  // pixels of no region

// The most rows a count may make, all threads together; beyond it the map
// is noise rather than regions, and the table would only eat memory.
inline constexpr std::uint64_t MAX_NEIGHBOUR_ROWS = 16777216;

// Which region a pixel's 32-bit word is.
class RegionOfWord {
public:
    // The words are region numbers themselves, NO_REGION for none.
    RegionOfWord() = default;
    // The words are colours: region n has colours[n]; any other colour is
    // no region.
    explicit RegionOfWord(const std::vector<Rgba>& colours);
    // The words are colours, each with its region number; any other colour
    // is no region.
    explicit RegionOfWord(const std::vector<std::pair<Rgba, std::uint32_t>>& numbered);

    std::uint32_t operator()(std::uint32_t word) const {
        if (!byColour_) return word;
        const std::uint32_t region = index_.find(word);
        return region == ColourIndex::NOT_FOUND ? NO_REGION : region;
    }

private:
    bool byColour_ = false;
    ColourIndex index_;
};

struct NeighbourRow {
    std::uint32_t region;
    std::uint32_t neighbour;  // a larger region number, NEIGHBOUR_EDGE or NEIGHBOUR_NONE
    std::uint64_t border;     // pixel edges shared
};

struct Neighbours {
    // Sorted by region, then neighbour; each pair once.
    std::vector<NeighbourRow> rows;
    // More than MAX_NEIGHBOUR_ROWS; `rows` is then empty.
    bool tooMany = false;
};

// Counts over a width x height map of 4-byte pixels (row after row), in one
// pass, the rows split among `threads` threads.
Neighbours findNeighbours(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          const RegionOfWord& regionOf, unsigned threads);
