#include "maskmap/mask_outlines.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "maskmap/band_threads.h"

namespace {

// Directions along pixel edges, turning right (seen with y downward) as the
// number grows.
enum Direction : unsigned { EAST = 0, SOUTH = 1, WEST = 2, NORTH = 3 };
constexpr int DX[4] = {1, 0, -1, 0};
constexpr int DY[4] = {0, 1, 0, -1};
unsigned rightOf(unsigned d) { return (d + 1) & 3; }
unsigned leftOf(unsigned d) { return (d + 3) & 3; }

unsigned directionBetween(const OutlinePoint& from, const OutlinePoint& to) {
    if (to.x > from.x) return EAST;
    if (to.x < from.x) return WEST;
    return to.y > from.y ? SOUTH : NORTH;
}

// The four pixels round a corner and the borders between them.
struct Corner {
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;

    // Whether the edge leaving the corner in direction d is a border.
    bool border(unsigned d) const {
        switch (d) {
            case EAST:
                return topRight != bottomRight;
            case SOUTH:
                return bottomLeft != bottomRight;
            case WEST:
                return topLeft != bottomLeft;
            default:
                return topLeft != topRight;
        }
    }
    unsigned degree() const { return border(EAST) + border(SOUTH) + border(WEST) + border(NORTH); }
    // The regions to the right and left of the edge leaving in direction d.
    std::uint32_t rightOfEdge(unsigned d) const {
        const std::uint32_t side[4] = {bottomRight, bottomLeft, topLeft, topRight};
        return side[d];
    }
    std::uint32_t leftOfEdge(unsigned d) const {
        const std::uint32_t side[4] = {topRight, bottomRight, bottomLeft, topLeft};
        return side[d];
    }
};

class Grid {
public:
    Grid(const std::uint8_t* labels, std::uint32_t width, std::uint32_t height)
        : labels_(labels),
          width_(width),
          height_(height),
          visited_((std::uint64_t{width} + 1) * (std::uint64_t{height} + 1) / 4 + 1) {}

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return NO_REGION;
        std::uint32_t word;
        std::memcpy(&word, labels_ + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4, 4);
        return word;
    }
    // Row y's words into `to` (width of them), NO_REGION off the map.
    void copyRow(std::int64_t y, std::uint32_t* to) const {
        if (y < 0 || y >= height_)
            std::fill(to, to + width_, NO_REGION);
        else
            std::memcpy(to, labels_ + static_cast<std::size_t>(y) * width_ * 4, std::size_t{width_} * 4);
    }
    Corner corner(std::int64_t x, std::int64_t y) const {
        return {at(x - 1, y - 1), at(x, y - 1), at(x - 1, y), at(x, y)};
    }
    std::uint64_t id(std::int64_t x, std::int64_t y) const {
        return static_cast<std::uint64_t>(y) * (std::uint64_t{width_} + 1) + static_cast<std::uint64_t>(x);
    }

    // Each corner owns the edges leaving it east and south; bit 0 and bit 1.
    bool visited(std::int64_t x, std::int64_t y, unsigned d) const {
        const auto [bit, owner] = edgeBit(x, y, d);
        return visited_[owner / 4] >> ((owner % 4) * 2 + bit) & 1;
    }
    void visit(std::int64_t x, std::int64_t y, unsigned d) {
        const auto [bit, owner] = edgeBit(x, y, d);
        visited_[owner / 4] |= static_cast<std::uint8_t>(1u << ((owner % 4) * 2 + bit));
    }

private:
    std::pair<unsigned, std::uint64_t> edgeBit(std::int64_t x, std::int64_t y, unsigned d) const {
        switch (d) {
            case EAST:
                return {0, id(x, y)};
            case SOUTH:
                return {1, id(x, y)};
            case WEST:
                return {0, id(x - 1, y)};
            default:
                return {1, id(x, y - 1)};
        }
    }

    const std::uint8_t* labels_;
    std::uint32_t width_, height_;
    std::vector<std::uint8_t> visited_;
};

class Tracer {
public:
    Tracer(Grid& grid, Outlines& out, std::uint64_t maxPoints) : grid_(grid), out_(out), maxPoints_(maxPoints) {}

    // Follows the border leaving (x, y) in direction d until a corner where
    // borders meet, or back to (x, y) round a closed border. False when the
    // points run out.
    bool traceArc(std::int32_t x, std::int32_t y, unsigned d) {
        const Corner start = grid_.corner(x, y);
        OutlineArc arc{static_cast<std::uint32_t>(out_.points.size()), 0, start.rightOfEdge(d), start.leftOfEdge(d)};
        if (!add({x, y})) return false;
        const std::int32_t startX = x, startY = y;
        for (;;) {
            grid_.visit(x, y, d);
            x += DX[d];
            y += DY[d];
            const Corner here = grid_.corner(x, y);
            if ((x == startX && y == startY) || here.degree() != 2) break;
            unsigned next = leftOf(d);
            if (!here.border(next)) next = here.border(d) ? d : rightOf(d);
            if (next != d && !add({x, y})) return false;
            d = next;
        }
        if (!add({x, y})) return false;
        arc.count = static_cast<std::uint32_t>(out_.points.size()) - arc.first;
        out_.arcs.push_back(arc);
        return true;
    }

private:
    bool add(const OutlinePoint& point) {
        if (out_.points.size() >= maxPoints_) return false;
        out_.points.push_back(point);
        return true;
    }

    Grid& grid_;
    Outlines& out_;
    std::uint64_t maxPoints_;
};

std::int64_t twiceArea(const Outlines& outlines, const OutlineRing& ring) {
    std::int64_t sum = 0;
    bool started = false;
    OutlinePoint last{};
    forEachRingPoint(outlines, ring, [&](const OutlinePoint& p) {
        if (started) sum += std::int64_t{last.x} * p.y - std::int64_t{p.x} * last.y;
        last = p;
        started = true;
    });
    return sum;
}

// Makes each region's rings from the arcs and groups them into polygons.
class RingMaker {
public:
    RingMaker(const Grid& grid, Outlines& out, std::size_t closedFrom)
        : grid_(grid), out_(out), closedFrom_(closedFrom) {
        // Where each arc starts and ends, by corner and the direction it
        // leaves the corner in: each border edge leaving a corner where
        // borders meet is the end of exactly one arc.
        for (std::size_t i = 0; i < closedFrom_; ++i) {
            const OutlineArc& arc = out_.arcs[i];
            const OutlinePoint* p = &out_.points[arc.first];
            const OutlinePoint& first = p[0];
            const OutlinePoint& last = p[arc.count - 1];
            leaving_.push_back({key(first, directionBetween(p[0], p[1])), static_cast<std::int32_t>(i)});
            leaving_.push_back(
                {key(last, directionBetween(p[arc.count - 1], p[arc.count - 2])), ~static_cast<std::int32_t>(i)});
        }
        std::sort(leaving_.begin(), leaving_.end());
        used_.assign(out_.arcs.size() * 2, false);
    }

    void make() {
        for (std::size_t i = 0; i < out_.arcs.size(); ++i) {
            const std::int32_t forward = static_cast<std::int32_t>(i);
            if (out_.arcs[i].right != NO_REGION && !used(forward)) ringsFrom(forward, out_.arcs[i].right);
            if (out_.arcs[i].left != NO_REGION && !used(~forward)) ringsFrom(~forward, out_.arcs[i].left);
        }
        groupIntoPolygons();
    }

private:
    struct Found {
        std::uint32_t region;
        std::uint32_t ring;
    };

    std::uint64_t key(const OutlinePoint& p, unsigned d) const { return grid_.id(p.x, p.y) << 2 | d; }
    bool used(std::int32_t ref) const { return used_[arcOf(ref) * 2 + (ref < 0)]; }
    void markUsed(std::int32_t ref) { used_[arcOf(ref) * 2 + (ref < 0)] = true; }

    const OutlinePoint& startOf(std::int32_t ref) const {
        const OutlineArc& arc = out_.arcs[arcOf(ref)];
        return out_.points[arc.first + (ref < 0 ? arc.count - 1 : 0)];
    }
    const OutlinePoint& endOf(std::int32_t ref) const {
        const OutlineArc& arc = out_.arcs[arcOf(ref)];
        return out_.points[arc.first + (ref < 0 ? 0 : arc.count - 1)];
    }
    // The direction the reference runs in as it reaches its end.
    unsigned arrivingOf(std::int32_t ref) const {
        const OutlineArc& arc = out_.arcs[arcOf(ref)];
        const OutlinePoint* p = &out_.points[arc.first];
        return ref < 0 ? directionBetween(p[1], p[0]) : directionBetween(p[arc.count - 2], p[arc.count - 1]);
    }

    // The reference that goes on round `region` (on the right) from a corner
    // reached in direction d: the region's pixels connect only through edges,
    // so at a corner where two of them meet diagonally the ring turns away.
    std::int32_t nextAt(const OutlinePoint& p, unsigned d, std::uint32_t region) const {
        const Corner c = grid_.corner(p.x, p.y);
        const std::uint32_t aheadRight[4] = {c.bottomRight, c.bottomLeft, c.topLeft, c.topRight};
        const std::uint32_t aheadLeft[4] = {c.topRight, c.bottomRight, c.bottomLeft, c.topLeft};
        const unsigned next = aheadRight[d] != region ? rightOf(d) : aheadLeft[d] == region ? leftOf(d) : d;
        const std::uint64_t k = key(p, next);
        const auto found =
            std::lower_bound(leaving_.begin(), leaving_.end(), std::pair<std::uint64_t, std::int32_t>{k, INT32_MIN});
        return found != leaving_.end() && found->first == k ? found->second : 0;
    }

    void closeRing(std::uint32_t region, std::vector<std::int32_t>& path, std::size_t from) {
        found_.push_back({region, static_cast<std::uint32_t>(out_.rings.size())});
        out_.rings.push_back(
            {static_cast<std::uint32_t>(out_.refs.size()), static_cast<std::uint32_t>(path.size() - from)});
        out_.refs.insert(out_.refs.end(), path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
        path.resize(from);
    }

    void ringsFrom(std::int32_t start, std::uint32_t region) {
        std::vector<std::int32_t> path;
        markUsed(start);
        path.push_back(start);
        if (arcOf(start) >= closedFrom_) {
            closeRing(region, path, 0);
            return;
        }
        // Where the path passes each corner, so that a ring that comes back
        // to one before its end is closed there as a ring of its own.
        std::unordered_map<std::uint64_t, std::size_t> startsAt{{grid_.id(startOf(start).x, startOf(start).y), 0}};
        std::int32_t current = start;
        for (;;) {
            const OutlinePoint& end = endOf(current);
            const unsigned arriving = arrivingOf(current);
            const std::uint64_t endId = grid_.id(end.x, end.y);
            if (const auto again = startsAt.find(endId); again != startsAt.end()) {
                const std::size_t from = again->second;
                for (std::size_t i = from + 1; i < path.size(); ++i)
                    startsAt.erase(grid_.id(startOf(path[i]).x, startOf(path[i]).y));
                startsAt.erase(again);
                closeRing(region, path, from);
            }
            const std::int32_t next = nextAt(end, arriving, region);
            if (used(next)) break;  // round to the start: every ring closed
            startsAt.emplace(endId, path.size());
            markUsed(next);
            path.push_back(next);
            current = next;
        }
    }

    // Shells (positive area) and holes (negative), each hole in the smallest
    // shell of its region round it.
    // Shells (positive area) and holes (negative), each hole with the shell
    // of its patch.
    void groupIntoPolygons() {
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found& a, const Found& b) { return a.region < b.region; });
        std::vector<OutlineRing> rings;
        for (std::size_t from = 0; from < found_.size();) {
            std::size_t to = from;
            while (to < found_.size() && found_[to].region == found_[from].region) ++to;
            const std::uint32_t region = found_[from].region;
            std::vector<std::uint32_t> ringsHere;
            std::vector<bool> shell;
            for (std::size_t i = from; i < to; ++i) {
                ringsHere.push_back(found_[i].ring);
                shell.push_back(twiceArea(out_, out_.rings[found_[i].ring]) > 0);
            }
            const std::vector<std::size_t> owner = holeOwners(region, ringsHere, shell);
            RegionOutline outline{region, static_cast<std::uint32_t>(out_.polygons.size()), 0};
            for (std::size_t s = 0; s < ringsHere.size(); ++s) {
                if (!shell[s]) continue;
                const auto first = static_cast<std::uint32_t>(rings.size());
                rings.push_back(out_.rings[ringsHere[s]]);
                for (std::size_t h = 0; h < ringsHere.size(); ++h)
                    if (!shell[h] && owner[h] == s) rings.push_back(out_.rings[ringsHere[h]]);
                out_.polygons.push_back({first, static_cast<std::uint32_t>(rings.size()) - first});
                ++outline.count;
            }
            out_.regions.push_back(outline);
            from = to;
        }
        out_.rings = std::move(rings);
    }

    // For each hole of `region` (its rings `ringsHere`, `shell` telling
    // which are shells), the index of its patch's shell. With one shell that
    // is all; otherwise from a pixel of the patch beside the hole, walking
    // west along its row through the region's pixels reaches a border of the
    // same patch: its shell, or another of its holes, from whose westmost
    // edge the walk goes on. Each walk crosses only pixels of the patch.
    std::vector<std::size_t> holeOwners(std::uint32_t region, const std::vector<std::uint32_t>& ringsHere,
                                        const std::vector<bool>& shell) const {
        const std::size_t none = ringsHere.size();
        std::vector<std::size_t> owner(ringsHere.size(), none);
        const auto shells = static_cast<std::size_t>(std::count(shell.begin(), shell.end(), true));
        if (shells == 1) {
            std::fill(owner.begin(), owner.end(), std::find(shell.begin(), shell.end(), true) - shell.begin());
            return owner;
        }
        if (shells == ringsHere.size()) return owner;
        // The rings' edges with the region to their east (those run north),
        // by x then top; and each hole's westmost edge, with a pixel of the
        // patch to its west.
        struct Edge {
            std::int32_t x, top, bottom;
            std::uint32_t ring;  // index into ringsHere
            bool operator<(const Edge& other) const { return x != other.x ? x < other.x : top < other.top; }
        };
        std::vector<Edge> edges;
        std::vector<OutlinePoint> westOf(ringsHere.size(), OutlinePoint{INT32_MAX, 0});
        for (std::size_t r = 0; r < ringsHere.size(); ++r) {
            bool started = false;
            OutlinePoint last{};
            forEachRingPoint(out_, out_.rings[ringsHere[r]], [&](const OutlinePoint& p) {
                if (started && p.x == last.x && p.y < last.y)
                    edges.push_back({p.x, p.y, last.y, static_cast<std::uint32_t>(r)});
                // Run south, an edge has the region to its west.
                if (started && p.x == last.x && p.y > last.y && !shell[r] && p.x < westOf[r].x)
                    westOf[r] = {p.x, last.y};
                last = p;
                started = true;
            });
        }
        std::sort(edges.begin(), edges.end());
        const auto ringAt = [&](std::int32_t x, std::int32_t y) {
            auto at = std::upper_bound(edges.begin(), edges.end(), Edge{x, y, 0, 0});
            // The edge at x whose rows hold y: the last starting at or above it.
            while (at != edges.begin()) {
                --at;
                if (at->x == x && at->top <= y && y < at->bottom) return static_cast<std::size_t>(at->ring);
                break;
            }
            return none;
        };
        std::vector<std::size_t> chain;
        for (std::size_t h = 0; h < ringsHere.size(); ++h) {
            if (shell[h] || owner[h] != none) continue;
            chain.assign(1, h);
            // The hole's own westmost edge: the pixel west of it is the patch's.
            std::int32_t x = westOf[h].x - 1, y = westOf[h].y;
            std::size_t found = none;
            while (found == none) {
                while (x > 0 && grid_.at(x - 1, y) == region) --x;
                const std::size_t ring = ringAt(x, y);
                if (ring == none) break;  // cannot be: every such edge is a ring's
                if (shell[ring]) {
                    found = ring;
                } else if (owner[ring] != none) {
                    found = owner[ring];
                } else {
                    chain.push_back(ring);
                    x = westOf[ring].x - 1;
                    y = westOf[ring].y;
                }
            }
            for (const std::size_t hole : chain) owner[hole] = found;
        }
        return owner;
    }

    const Grid& grid_;
    Outlines& out_;
    std::size_t closedFrom_;  // arcs from this index on are closed borders with no corner where borders meet
    std::vector<std::pair<std::uint64_t, std::int32_t>> leaving_;
    std::vector<bool> used_;
    std::vector<Found> found_;
};

// The corners of rows [top, bottom) where tracing starts, in reading order:
// where borders meet (`nodes`), and where a border turns from east to south
// (`turns`), the top-left corner of every closed border among others.
struct Starts {
    std::vector<OutlinePoint> nodes, turns;
};

// Scans the corners of rows [top, bottom); false once all bands together
// have found more than `limit` starts (each is a point of the outlines).
bool findStarts(const Grid& grid, std::int32_t top, std::int32_t bottom, std::atomic<std::uint64_t>& found,
                std::uint64_t limit, Starts& starts) {
    const std::int32_t width = static_cast<std::int32_t>(grid.width());
    std::vector<std::uint32_t> above(grid.width() + 2, NO_REGION), below(grid.width() + 2, NO_REGION);
    std::size_t counted = 0;
    for (std::int32_t y = top; y < bottom; ++y) {
        // Rows with a word of no region on each side, so that every corner
        // reads four words.
        // Each row below is the next one's row above.
        if (y == top)
            grid.copyRow(y - 1, above.data() + 1);
        else
            above.swap(below);
        grid.copyRow(y, below.data() + 1);
        for (std::int32_t x = 0; x <= width; ++x) {
            const Corner c{above[x], above[x + 1], below[x], below[x + 1]};
            if (c.topLeft == c.topRight && c.bottomLeft == c.bottomRight && c.topLeft == c.bottomLeft) continue;
            const unsigned degree = c.degree();
            if (degree >= 3)
                starts.nodes.push_back({x, y});
            else if (c.border(EAST) && c.border(SOUTH))
                starts.turns.push_back({x, y});
        }
        const std::size_t now = starts.nodes.size() + starts.turns.size();
        if ((found += now - counted) > limit) return false;
        counted = now;
    }
    return true;
}

}  // namespace

Outlines traceOutlines(const std::uint8_t* labels, std::uint32_t width, std::uint32_t height, std::uint64_t maxPoints,
                       unsigned threads) {
    Outlines out;
    Grid grid(labels, width, height);
    const auto tooMany = [&] {
        Outlines none;
        none.tooMany = true;
        return none;
    };
    // Finding where to start reads every corner, and is done in bands on all
    // the threads; following the borders from there touches only them.
    const std::uint32_t cornerRows = height + 1;
    // Bands of at least 64 rows: thinner ones cost more to start than they save.
    const unsigned bands = std::max(1u, std::min(threads, cornerRows / 64));
    std::vector<Starts> starts(bands);
    std::vector<char> ok(bands, 0);
    std::atomic<std::uint64_t> found{0};
    forEachBand(bands, [&](unsigned band) {
        const auto top = static_cast<std::int32_t>(std::uint64_t{cornerRows} * band / bands);
        const auto bottom = static_cast<std::int32_t>(std::uint64_t{cornerRows} * (band + 1) / bands);
        ok[band] = findStarts(grid, top, bottom, found, maxPoints, starts[band]);
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return tooMany();

    // First every arc that starts where borders meet, then the closed borders
    // that meet none, each from its top-left corner: the first of its turns
    // in reading order.
    Tracer tracer(grid, out, maxPoints);
    for (const Starts& band : starts)
        for (const OutlinePoint& p : band.nodes) {
            const Corner c = grid.corner(p.x, p.y);
            for (unsigned d = 0; d < 4; ++d)
                if (c.border(d) && !grid.visited(p.x, p.y, d) && !tracer.traceArc(p.x, p.y, d)) return tooMany();
        }
    const std::size_t closedFrom = out.arcs.size();
    for (const Starts& band : starts)
        for (const OutlinePoint& p : band.turns)
            if (!grid.visited(p.x, p.y, EAST) && !tracer.traceArc(p.x, p.y, EAST)) return tooMany();
    starts.clear();
    RingMaker(grid, out, closedFrom).make();
    return out;
}
