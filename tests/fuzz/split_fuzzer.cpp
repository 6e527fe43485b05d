// libFuzzer target for splitting a region mask: the input becomes a small
// mask (and the rules), and what splitMask and extractRegionImage make of it
// must match a plain count of the pixels; painting the region images back
// (paintRegion) must give the mask again, and findNeighbours, on several
// bands, must match a look at each pixel's four sides. sieveMask, on one
// thread and on several, must match GDAL's sieve done the slow way, pixel by
// pixel. traceOutlines of the labels must cover each pixel's centre by its
// own region's rings alone, never pass a point twice in a ring, and use
// each side of each arc once.
//
// Input: byte 0 width, byte 1 min-pixels, byte 2 max-regions, byte 3
// background, bytes 4-35 a palette of eight RGBA colours, then one palette
// index per pixel, row after row.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "maskmap/mask_join.h"
#include "maskmap/mask_neighbours.h"
#include "maskmap/mask_outlines.h"
#include "maskmap/mask_sieve.h"
#include "maskmap/mask_split.h"

namespace {

constexpr std::size_t HEADER = 4 + 8 * 4;

// Aborting is what makes libFuzzer report the input as a failure and keep it.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// What the plain count learns of one colour: the index of its first pixel in reading order, its
// box with right and bottom inclusive, and its number of pixels.
struct Expected {
    std::size_t first;
    std::uint32_t left, top, right, bottom;
    std::uint64_t pixels;
};

// GDAL's sieve, pixel by pixel: patches by flood fill, each one's largest
// neighbour met in GDAL's scan order, chains followed to a large patch.
std::vector<std::uint8_t> slowSieve(std::vector<std::uint8_t> mask, long w, long h, const SieveRules& rules) {
    auto word = [&](long i) { return wordAt(&mask[static_cast<std::size_t>(i) * 4]); };
    auto outside = [&](long i) {
        // Pixels that are fully transparent or of the background colour join no patch, so they are
        // neither merged nor merged into.
        return mask[static_cast<std::size_t>(i) * 4 + 3] == 0 ||
               (rules.background && word(i) == colourWord(*rules.background));
    };
    // A patch of -1 marks a pixel outside or not reached yet; size is indexed by patch number.
    // Coordinates are signed so that a step off the top or left shows as negative.
    std::vector<long> patch(static_cast<std::size_t>(w * h), -1), size;
    std::vector<std::pair<long, long>> steps = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    if (rules.diagonal) steps.insert(steps.end(), {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}});
    for (long start = 0; start < w * h; ++start) {
        if (outside(start) || patch[static_cast<std::size_t>(start)] >= 0) continue;
        const long id = static_cast<long>(size.size());
        size.push_back(0);
        std::vector<long> todo = {start};
        // A pixel is labelled when it is pushed, not when it is popped; otherwise several
        // neighbours could push it and it would be counted more than once.
        patch[static_cast<std::size_t>(start)] = id;
        while (!todo.empty()) {
            const long i = todo.back();
            todo.pop_back();
            ++size[static_cast<std::size_t>(id)];
            for (const auto& [dx, dy] : steps) {
                // The column is tested on its own because j alone would wrap: one step right from
                // a row's end is the next row's first pixel. The range tests come before
                // outside(j), which reads the mask at j.
                const long x = i % w + dx, y = i / w + dy, j = y * w + x;
                if (x < 0 || y < 0 || x >= w || y >= h || outside(j) || patch[static_cast<std::size_t>(j)] >= 0 ||
                    word(j) != word(i))
                    continue;
                patch[static_cast<std::size_t>(j)] = id;
                todo.push_back(j);
            }
        }
    }
    std::vector<long> biggest(size.size(), -1);
    // Updates both patches of a touching pair. The comparison is strict, so of two equally large
    // neighbours the one met first stays, which makes the order of the calls below part of the
    // result. Sizes are those before any merging.
    auto compare = [&](long i, long j) {
        const long p = patch[static_cast<std::size_t>(i)], q = patch[static_cast<std::size_t>(j)];
        if (p < 0 || q < 0 || p == q) return;
        for (const auto& [a, b] : {std::pair{p, q}, std::pair{q, p}})
            if (biggest[a] < 0 || size[biggest[a]] < size[b]) biggest[a] = b;
    };
    // Each pixel looks only at neighbours already scanned, which meets every touching pair of
    // pixels once. The order above, above left, above right, left settles ties and must not be
    // changed.
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const long i = y * w + x;
            if (y > 0) {
                compare(i, i - w);
                if (x > 0 && rules.diagonal) compare(i, i - w - 1);
                if (x < w - 1 && rules.diagonal) compare(i, i - w + 1);
            }
            if (x > 0) compare(i, i - 1);
        }
    const auto threshold = static_cast<long>(rules.minPixels);
    std::vector<long> target(size.size(), -1);
    // Large patches keep a target of -1 and so their own colour. A small one follows its largest
    // neighbours until a large patch turns up: with a threshold of 4 and a chain of sizes 1, 2, 9,
    // both small patches go to the one of 9.
    for (std::size_t p = 0; p < size.size(); ++p) {
        if (size[p] >= threshold) continue;
        std::vector<long> seen = {static_cast<long>(p)};
        for (long at = biggest[p]; at >= 0; at = biggest[static_cast<std::size_t>(at)]) {
            if (size[static_cast<std::size_t>(at)] >= threshold) {
                target[p] = at;
                break;
            }
            // Small patches can point at each other, as when two of them are each other's largest
            // neighbour. Coming back to one already seen ends the walk without a target, and the
            // patch stays as it is.
            if (std::find(seen.begin(), seen.end(), at) != seen.end()) break;
            seen.push_back(at);
        }
    }
    std::vector<std::uint8_t> out = mask;
    std::vector<std::uint32_t> wordOf(size.size());
    // A patch has a single colour, so it does not matter which of its pixels writes last.
    for (long i = 0; i < w * h; ++i)
        if (patch[static_cast<std::size_t>(i)] >= 0) wordOf[static_cast<std::size_t>(patch[static_cast<std::size_t>(i)])] = word(i);
    // A target is a large patch, which is never recoloured itself, so its colour in the input mask
    // is also its final one.
    for (long i = 0; i < w * h; ++i) {
        const long p = patch[static_cast<std::size_t>(i)];
        if (p >= 0 && target[static_cast<std::size_t>(p)] >= 0)
            std::memcpy(&out[static_cast<std::size_t>(i) * 4], &wordOf[static_cast<std::size_t>(target[static_cast<std::size_t>(p)])], 4);
    }
    return out;
}

}  // namespace

// Turns the bytes into a mask and rules, then checks one stage after another. The plain count
// gives kept, the expected regions in order; label is derived from it and serves as the reference
// for the neighbours and outlines. The region numbers used there are therefore valid only once the
// split has been found equal to kept.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < HEADER) return 0;
    const std::uint32_t width = data[0] % 24 + 1;
    // Only whole rows count: 100 index bytes at width 24 make 4 rows, and the last 4 bytes go
    // unused.
    const std::size_t height = (size - HEADER) / width;
    if (height == 0) return 0;
    SplitRules rules;
    rules.minPixels = data[1] % 6 + 1;
    // Bytes from 240 up select the default limit, the others a limit of 1 to 20: 45 gives 6.
    rules.maxRegions = data[2] >= 240 ? DEFAULT_MAX_REGIONS : data[2] % 20 + 1;
    const std::uint8_t* palette = data + 4;
    // Bit 0 switches the background on, bits 1 to 3 pick its palette entry, and bit 4 is read
    // further down for the sieve's diagonal rule. A value of 21 means entry 2 as background, with
    // diagonals.
    if (data[3] & 1) {
        const std::uint8_t* c = palette + 4 * ((data[3] >> 1) % 8);
        // The alpha is forced to 255, so a palette entry that is partly transparent does not match
        // the background made from it and still forms a region.
        rules.background = Rgba{c[0], c[1], c[2], 255};
    }
    std::vector<std::uint8_t> mask(width * height * 4), picture(mask.size());
    for (std::size_t i = 0; i < width * height; ++i) {
        std::memcpy(&mask[i * 4], palette + 4 * (data[HEADER + i] % 8), 4);
        // Pixel 0 gets 1, 2, 3, 4 and pixel 1 gets 8, 9, 10, 11. Pixels fewer than 256 apart
        // differ, so a copy from the wrong place shows.
        for (std::size_t b = 0; b < 4; ++b) picture[i * 4 + b] = static_cast<std::uint8_t>(i * 7 + b + 1);
    }

    // The plain count: every colour that belongs to a region, by its first pixel.
    std::map<std::vector<std::uint8_t>, Expected> colours;
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < width * height; ++i) {
        // Keyed by the colour's bytes rather than the palette index, since two palette entries may
        // hold the same colour and then form one region.
        const std::vector<std::uint8_t> colour(&mask[i * 4], &mask[i * 4] + 4);
        const bool background = rules.background && std::equal(colour.begin(), colour.end(), rules.background->begin());
        if (colour[3] == 0 || background) {
            ++outside;
            continue;
        }
        const auto x = static_cast<std::uint32_t>(i % width), y = static_cast<std::uint32_t>(i / width);
        // Inserts only at a colour's first pixel, with a box of that one pixel and a count of 0;
        // the lines below then count every pixel alike, the first included.
        auto [at, fresh] = colours.try_emplace(colour, Expected{i, x, y, x, y, 0});
        Expected& e = at->second;
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        ++e.pixels;
    }
    std::vector<std::pair<Expected, std::vector<std::uint8_t>>> kept;
    std::uint64_t droppedColours = 0, droppedPixels = 0;
    for (const auto& [colour, e] : colours) {
        if (e.pixels >= rules.minPixels)
            kept.push_back({e, colour});
        else
            ++droppedColours, droppedPixels += e.pixels;
    }
    // The map yields colours in byte order, while regions are numbered by first pixel. No two
    // colours share a first pixel, so the order has no ties.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first.first < b.first.first; });

    SieveRules sieve;
    // The same byte as for the split but with another modulus, so the two limits vary apart: 6
    // gives 1 for the split and 7 here.
    sieve.minPixels = data[1] % 7 + 1;
    sieve.diagonal = (data[3] >> 4) & 1;
    sieve.background = rules.background;
    const std::vector<std::uint8_t> sieved =
        slowSieve(mask, static_cast<long>(width), static_cast<long>(height), sieve);
    for (const unsigned threads : {1u, 3u}) {
        // The sieve works in place, so each run needs a fresh copy; the split below still gets the
        // unsieved mask.
        std::vector<std::uint8_t> fast = mask;
        sieveMask(fast.data(), width, static_cast<std::uint32_t>(height), sieve, threads);
        require(fast == sieved, "the sieve is GDAL's, on one thread or several");
    }

    const MaskSplit split = splitMask(mask.data(), width, static_cast<std::uint32_t>(height), rules);
    // Past the limit no regions come back, so there is nothing left to compare with.
    if (kept.size() > rules.maxRegions) {
        require(split.tooManyRegions && split.regions.empty(), "too many regions reported and none returned");
        return 0;
    }
    require(!split.tooManyRegions, "no complaint within the region limit");
    require(split.regions.size() == kept.size(), "one region per colour of at least min-pixels");
    require(split.droppedColours == droppedColours, "dropped colours counted");
    require(split.droppedPixels == droppedPixels, "dropped pixels counted");
    std::uint64_t inRegions = 0;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const MaskRegion& r = split.regions[n];
        const Expected& e = kept[n].first;
        require(std::equal(r.colour.begin(), r.colour.end(), kept[n].second.begin()),
                "numbered in the reading order of each colour's first pixel");
        require(
            r.left == e.left && r.top == e.top && r.width == e.right - e.left + 1 && r.height == e.bottom - e.top + 1,
            "box is the tightest around the region's pixels");
        require(r.pixels == e.pixels, "pixel count of the region");
        inRegions += r.pixels;

        // Filled with a value other than 0, so that pixels outside the region which are never
        // written do not pass for transparent.
        std::vector<std::uint8_t> image(regionImageBytes(r), 0xAB);
        extractRegionImage(mask.data(), picture.data(), width, r, image.data());
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x) {
                const std::size_t from = ((r.top + y) * std::size_t{width} + r.left + x) * 4;
                const std::uint8_t* got = &image[(std::size_t{y} * r.width + x) * 4];
                const bool inside = std::memcmp(&mask[from], r.colour.data(), 4) == 0;
                const std::uint8_t none[4] = {0, 0, 0, 0};
                require(std::memcmp(got, inside ? &picture[from] : none, 4) == 0,
                        "region image: the picture inside the region, transparent outside");
            }
    }
    // Ties the three tallies together: a pixel missed or counted twice by any of them breaks the
    // sum.
    require(inRegions + droppedPixels + outside == std::uint64_t{width} * height,
            "every pixel in a region, dropped, or transparent/background");

    // Each pixel's region, the slow way, and the regions painted back.
    std::vector<std::uint32_t> label(width * height, NO_REGION);
    // Dropped colours are not in kept, so their pixels keep NO_REGION just like transparent and
    // background ones.
    for (std::size_t i = 0; i < width * height; ++i)
        for (std::size_t n = 0; n < kept.size(); ++n)
            if (std::memcmp(&mask[i * 4], kept[n].second.data(), 4) == 0) label[i] = static_cast<std::uint32_t>(n);
    std::vector<std::uint8_t> joined(mask.size(), 0);
    std::vector<Rgba> regionColours;
    for (const MaskRegion& r : split.regions) {
        std::vector<std::uint8_t> image(regionImageBytes(r));
        // The mask serves as its own picture here, so each image carries its region's colour, the
        // colour that is then painted back.
        extractRegionImage(mask.data(), mask.data(), width, r, image.data());
        paintRegion(joined.data(), nullptr, width, {image.data(), r.width, r.height, r.left, r.top},
                    colourWord(r.colour));
        regionColours.push_back(r.colour);
    }
    for (std::size_t i = 0; i < width * height; ++i) {
        const std::uint8_t none[4] = {0, 0, 0, 0};
        require(std::memcmp(&joined[i * 4], label[i] == NO_REGION ? none : &mask[i * 4], 4) == 0,
                "the regions painted back give the mask's regions, transparent elsewhere");
    }

    // Expected border lengths by region and neighbour. The map's order, region first and then
    // neighbour, is the one the found rows are checked against.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> sides;
    const auto h = static_cast<long>(height), w = static_cast<long>(width);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const std::uint32_t a = label[static_cast<std::size_t>(y * w + x)];
            if (a == NO_REGION) continue;
            // A side between two regions is met from both of its pixels and counted only from the
            // lower number; sides on the mask's edge or next to no region are met once. Two
            // regions of one pixel side by side give 1 for the pair and 3 edge sides each.
            for (const auto& [dx, dy] : {std::pair{1L, 0L}, {-1L, 0L}, {0L, 1L}, {0L, -1L}}) {
                if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) {
                    ++sides[{a, NEIGHBOUR_EDGE}];
                    continue;
                }
                const std::uint32_t b = label[static_cast<std::size_t>((y + dy) * w + x + dx)];
                if (b == NO_REGION) ++sides[{a, NEIGHBOUR_NONE}];
                if (b != NO_REGION && a < b) ++sides[{a, b}];
            }
        }
    const Neighbours found =
        findNeighbours(mask.data(), width, static_cast<std::uint32_t>(height), RegionOfWord(regionColours), 3);
    require(!found.tooMany, "a small mask has few neighbours");
    require(found.rows.size() == sides.size(), "one row per pair that touches, edge or none");
    // Walks the rows in step with the map; the equal sizes checked just before keep it from
    // running past the end.
    auto row = found.rows.begin();
    for (const auto& [pair, count] : sides) {
        require(row->region == pair.first && row->neighbour == pair.second, "rows sorted by region, then neighbour");
        require(row->border == count, "pixel edges counted");
        ++row;
    }

    std::vector<std::uint8_t> labels(label.size() * 4);
    // The labels are handed over as raw bytes, four to a pixel, in the layout of a mask.
    std::memcpy(labels.data(), label.data(), labels.size());
    const Outlines outlines = traceOutlines(labels.data(), width, static_cast<std::uint32_t>(height), 1u << 20, 3);
    require(!outlines.tooMany && outlines.regions.size() == kept.size(), "an outline for every region");
    // Counts by signed reference: i is arc i taken forwards and ~i the same arc backwards. The
    // complement keeps arc 0 apart, as ~0 is -1.
    std::map<std::int32_t, int> uses;
    std::vector<int> crossings(width * height);
    for (const RegionOutline& region : outlines.regions) {
        // Parity for each pixel centre: it ends at 1 when an odd number of vertical edges lie to
        // its right, so the edges of a hole flip its pixels back to 0.
        std::vector<int> inside(width * height, 0);
        std::int64_t area = 0;
        // The rings of a region's polygons lie one after another, so a single range runs from the
        // first polygon's first ring to the end of the last polygon's. The region needs at least
        // one polygon for this.
        for (std::uint32_t r = outlines.polygons[region.first].first,
                           end = outlines.polygons[region.first + region.count - 1].first +
                                 outlines.polygons[region.first + region.count - 1].count;
             r < end; ++r) {
            std::vector<OutlinePoint> ring;
            forEachRingPoint(outlines, outlines.rings[r], [&](const OutlinePoint& p) { ring.push_back(p); });
            std::vector<std::pair<int, int>> seen;
            // The ring is taken as closed, its last point repeating the first, so that last point
            // is left out of the search for duplicates.
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) seen.push_back({ring[i].x, ring[i].y});
            std::sort(seen.begin(), seen.end());
            require(std::adjacent_find(seen.begin(), seen.end()) == seen.end(), "a ring passes no point twice");
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                const OutlinePoint a = ring[i], b = ring[i + 1];
                // The shoelace sum, twice the signed area: the square (0,0), (1,0), (1,1), (0,1)
                // adds up to 2 for its one pixel. Holes run the other way and subtract.
                area += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
                // A vertical edge flips every pixel centre to its left.
                if (a.x == b.x)
                    for (long y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y)
                        for (long x = 0; x < a.x; ++x) inside[static_cast<std::size_t>(y * w + x)] ^= 1;
            }
            for (std::uint32_t i = outlines.rings[r].first; i < outlines.rings[r].first + outlines.rings[r].count; ++i)
                ++uses[outlines.refs[i]];
        }
        // Compared only after the region's last ring, when its holes have been taken off too.
        require(area == 2 * static_cast<std::int64_t>(split.regions[region.region].pixels), "the rings' area");
        for (std::size_t i = 0; i < label.size(); ++i)
            require(inside[i] == (label[i] == region.region), "a pixel's centre inside its own region's rings alone");
    }
    for (std::size_t i = 0; i < outlines.arcs.size(); ++i) {
        const auto ref = static_cast<std::int32_t>(i);
        // Looking up a reference that no ring used gives 0, which is what an arc with no region on
        // that side must have.
        require(uses[ref] == (outlines.arcs[i].right != NO_REGION), "an arc used once by the region on its right");
        require(uses[~ref] == (outlines.arcs[i].left != NO_REGION), "an arc used once by the region on its left");
    }
    return 0;
}
