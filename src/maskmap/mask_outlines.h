#pragma once
// The regions of a map as polygons whose borders are shared. From a grid of
// region numbers, every border between two regions, or between a region and
// pixels of no region, is one arc of pixel corners. Arcs run between the
// corners where three or more regions meet (the map's outside and pixels of
// no region count as one "no region" there), or round a closed border with
// no such corner. Each region's shape is rings of those arcs. Pure pixel
// work, like splitting.
//
// Coordinates are pixel corners, x to the right and y downward, (0, 0) the
// map's top-left corner. A point is kept only where a border turns or where
// borders meet: never on a straight run.
//
// A region's patches are its pixels connected by their edges: two pixels of
// a region that meet only at a corner are in two patches, which touch at that
// point, and a hole that reaches the outside through such a corner is a hole
// touching its shell at that point. Rings never pass a point twice, so every
// polygon is valid by the OGC Simple Features rules.

#include <cstdint>
#include <vector>

#include "maskmap/mask_neighbours.h"

struct OutlinePoint {
    std::int32_t x, y;
    bool operator==(const OutlinePoint& other) const { return x == other.x && y == other.y; }
};

struct OutlineArc {
    std::uint32_t first, count;  // its points in Outlines::points; a closed arc ends where it starts
    // The region on each side as the arc runs, seen with y downward (NO_REGION
    // for none). Run forward, the arc goes round its right region's shells
    // with a positive shoelace area in pixel coordinates, and round its holes
    // with a negative one.
    std::uint32_t right, left;
};

// An arc as a ring uses it: arc i forward is i, backward ~i (-1 - i), so
// that the ring's region is always on the right. As TopoJSON writes them.
inline std::uint32_t arcOf(std::int32_t ref) { return static_cast<std::uint32_t>(ref < 0 ? ~ref : ref); }

struct OutlineRing {
    std::uint32_t first, count;  // arc references in Outlines::refs
};

struct OutlinePolygon {
    std::uint32_t first, count;  // rings in Outlines::rings: the shell, then its holes
};

struct RegionOutline {
    std::uint32_t region;
    std::uint32_t first, count;  // polygons in Outlines::polygons
};

struct Outlines {
    std::vector<OutlinePoint> points;
    std::vector<OutlineArc> arcs;
    std::vector<std::int32_t> refs;
    std::vector<OutlineRing> rings;
    std::vector<OutlinePolygon> polygons;
    // Every region with pixels, by number.
    std::vector<RegionOutline> regions;
    // More points than asked for; everything else is then empty.
    bool tooMany = false;
};

// The outlines of a width x height grid of 4-byte region numbers (row after
// row; NO_REGION for a pixel of no region), with at most `maxPoints` points,
// reading the grid on up to `threads` threads.
Outlines traceOutlines(const std::uint8_t* labels, std::uint32_t width, std::uint32_t height, std::uint64_t maxPoints,
                       unsigned threads = 1);

// Calls `visit(point)` for each point of `ring`, the first again at the end.
template <typename Visit>
void forEachRingPoint(const Outlines& outlines, const OutlineRing& ring, Visit&& visit) {
    bool firstPoint = true;
    for (std::uint32_t r = ring.first; r < ring.first + ring.count; ++r) {
        const std::int32_t ref = outlines.refs[r];
        const OutlineArc& arc = outlines.arcs[arcOf(ref)];
        // The arcs of a ring meet end to start: each arc's first point is
        // the one before's last.
        for (std::uint32_t i = firstPoint ? 0 : 1; i < arc.count; ++i)
            visit(outlines.points[arc.first + (ref < 0 ? arc.count - 1 - i : i)]);
        firstPoint = false;
    }
}
