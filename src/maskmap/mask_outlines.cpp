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

struct Box {
    std::int32_t left, top, right, bottom;
    bool contains(std::int64_t x2, std::int64_t y2) const {  // doubled coordinates
        return x2 > 2 * std::int64_t{left} && x2 < 2 * std::int64_t{right} && y2 > 2 * std::int64_t{top} &&
               y2 < 2 * std::int64_t{bottom};
    }
};

Box boxOf(const Outlines& outlines, const OutlineRing& ring) {
    Box box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    forEachRingPoint(outlines, ring, [&](const OutlinePoint& p) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    });
    return box;
}

// Whether the point (x2 / 2, y2 / 2), never on a pixel edge, lies inside
// `ring`, whose edges all run along pixel edges before any simplification.
bool ringContains(const Outlines& outlines, const OutlineRing& ring, std::int64_t x2, std::int64_t y2) {
    bool inside = false, started = false;
    OutlinePoint last{};
    forEachRingPoint(outlines, ring, [&](const OutlinePoint& p) {
        if (started && p.x == last.x && p.x * std::int64_t{2} > x2 &&
            ((2 * std::int64_t{p.y} > y2) != (2 * std::int64_t{last.y} > y2)))
            inside = !inside;
        last = p;
        started = true;
    });
    return inside;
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
    void groupIntoPolygons() {
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found& a, const Found& b) { return a.region < b.region; });
        std::vector<OutlineRing> rings;
        for (std::size_t from = 0; from < found_.size();) {
            std::size_t to = from;
            while (to < found_.size() && found_[to].region == found_[from].region) ++to;
            struct Shell {
                std::uint32_t ring;
                std::int64_t area;
                Box box;
                std::vector<std::uint32_t> holes;
            };
            std::vector<Shell> shells;
            std::vector<std::uint32_t> holes;
            for (std::size_t i = from; i < to; ++i) {
                const OutlineRing& ring = out_.rings[found_[i].ring];
                const std::int64_t area = twiceArea(out_, ring);
                if (area > 0)
                    shells.push_back({found_[i].ring, area, boxOf(out_, ring), {}});
                else
                    holes.push_back(found_[i].ring);
            }
            if (shells.size() == 1) {
                shells[0].holes = holes;
            } else {
                std::vector<std::size_t> bySize(shells.size());
                for (std::size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
                std::stable_sort(bySize.begin(), bySize.end(),
                                 [&](std::size_t a, std::size_t b) { return shells[a].area < shells[b].area; });
                for (const std::uint32_t hole : holes) {
                    // A pixel of the region beside the hole: the one to the
                    // right of its first edge. Its centre is on no edge.
                    const std::int32_t ref = out_.refs[out_.rings[hole].first];
                    const OutlinePoint& from = startOf(ref);
                    const unsigned d = [&] {
                        const OutlineArc& arc = out_.arcs[arcOf(ref)];
                        const OutlinePoint* p = &out_.points[arc.first];
                        return ref < 0 ? directionBetween(p[arc.count - 1], p[arc.count - 2])
                                       : directionBetween(p[0], p[1]);
                    }();
                    const std::int64_t px[4] = {from.x, from.x - 1, from.x - 1, from.x};
                    const std::int64_t py[4] = {from.y, from.y, from.y - 1, from.y - 1};
                    const std::int64_t x2 = 2 * px[d] + 1, y2 = 2 * py[d] + 1;
                    for (const std::size_t s : bySize)
                        if (shells[s].box.contains(x2, y2) && ringContains(out_, out_.rings[shells[s].ring], x2, y2)) {
                            shells[s].holes.push_back(hole);
                            break;
                        }
                }
            }
            RegionOutline region{found_[from].region, static_cast<std::uint32_t>(out_.polygons.size()), 0};
            for (const Shell& shell : shells) {
                out_.polygons.push_back(
                    {static_cast<std::uint32_t>(rings.size()), static_cast<std::uint32_t>(1 + shell.holes.size())});
                rings.push_back(out_.rings[shell.ring]);
                for (const std::uint32_t hole : shell.holes) rings.push_back(out_.rings[hole]);
                ++region.count;
            }
            out_.regions.push_back(region);
            from = to;
        }
        out_.rings = std::move(rings);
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
        for (std::int32_t x = 0; x < width; ++x) {
            above[x + 1] = grid.at(x, y - 1);
            below[x + 1] = grid.at(x, y);
        }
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
