#include "maskmap/outline_simplify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Each arc is simplified by Douglas-Peucker on its own, then every segment
// of the result is checked against what is near it: a segment that crosses
// or touches another, or whose shortcut passes over some other original
// point (so that point would end up on the other side of the border), gets
// back the farthest point of the run it replaced, and the check is repeated
// for the new segments until none is wrong. Keeping points only ever brings
// a border back towards the pixel border, which is valid, so this ends.
//
// Pixel corners lie within a few million of the origin (a mask's side is at
// most a million pixels), so the exact orientation tests fit in 64 bits.

namespace {

using Index = std::uint32_t;

std::int64_t cross(const OutlinePoint& a, const OutlinePoint& b, const OutlinePoint& c) {
    return (std::int64_t{b.x} - a.x) * (std::int64_t{c.y} - a.y) -
           (std::int64_t{b.y} - a.y) * (std::int64_t{c.x} - a.x);
}

int signOf(std::int64_t v) { return (v > 0) - (v < 0); }

// Whether segments ab and cd have any point in common other than one end
// that both share (where consecutive segments, and arcs at a corner, meet).
bool meetElsewhere(const OutlinePoint& a, const OutlinePoint& b, const OutlinePoint& c, const OutlinePoint& d) {
    const int o1 = signOf(cross(a, b, c)), o2 = signOf(cross(a, b, d));
    const int o3 = signOf(cross(c, d, a)), o4 = signOf(cross(c, d, b));
    if (o1 == 0 && o2 == 0) {
        // On one line: they meet elsewhere when they overlap by more than a
        // point (a single common point is an end of both, so shared).
        const bool alongX = a.x != b.x;
        const std::int64_t a1 = alongX ? a.x : a.y, b1 = alongX ? b.x : b.y;
        const std::int64_t c1 = alongX ? c.x : c.y, d1 = alongX ? d.x : d.y;
        return std::min(std::max(a1, b1), std::max(c1, d1)) > std::max(std::min(a1, b1), std::min(c1, d1));
    }
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    // Not on one line, so they meet at exactly one point: fine if it is a
    // shared end.
    return !(a == c || a == d || b == c || b == d);
}

// A uniform grid of cells, each listing the items (points or segments) that
// may lie in it, stored as one flat list.
class CellGrid {
public:
    CellGrid(double left, double top, double right, double bottom, double cell)
        : left_(left),
          top_(top),
          cell_(cell),
          columns_(static_cast<std::int64_t>((right - left) / cell) + 1),
          rows_(static_cast<std::int64_t>((bottom - top) / cell) + 1) {}

    // Calls visit(cell) for each cell within padX, padY of segment ab.
    template <typename Visit>
    void forCells(const OutlinePoint& a, const OutlinePoint& b, double padX, double padY, Visit&& visit) const {
        double ax = a.x, ay = a.y, bx = b.x, by = b.y;
        if (ax > bx) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const std::int64_t c0 = column(ax - padX), c1 = column(bx + padX);
        for (std::int64_t c = c0; c <= c1; ++c) {
            // The part of the segment that can come within padX of this
            // column, then the rows within padY of that part.
            double y0 = ay, y1 = by;
            if (bx > ax) {
                const double from = std::clamp(left_ + static_cast<double>(c) * cell_ - padX, ax, bx);
                const double to = std::clamp(left_ + static_cast<double>(c + 1) * cell_ + padX, ax, bx);
                y0 = ay + (by - ay) * (from - ax) / (bx - ax);
                y1 = ay + (by - ay) * (to - ax) / (bx - ax);
            }
            if (y0 > y1) std::swap(y0, y1);
            const std::int64_t r0 = row(y0 - padY), r1 = row(y1 + padY);
            for (std::int64_t r = r0; r <= r1; ++r) visit(static_cast<std::size_t>(r * columns_ + c));
        }
    }

    // Lists items 0 to count - 1, each in the cells that cellsOf(i, visit)
    // visits, as id(i).
    template <typename CellsOf, typename Id>
    void fill(std::size_t count, CellsOf&& cellsOf, Id&& id) {
        const std::size_t cells = static_cast<std::size_t>(columns_ * rows_);
        start_.assign(cells + 1, 0);
        for (std::size_t i = 0; i < count; ++i) cellsOf(i, [&](std::size_t cell) { ++start_[cell + 1]; });
        for (std::size_t cell = 0; cell < cells; ++cell) start_[cell + 1] += start_[cell];
        items_.resize(start_[cells]);
        std::vector<std::size_t> cursor(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < count; ++i) {
            const Index item = id(i);
            cellsOf(i, [&](std::size_t cell) { items_[cursor[cell]++] = item; });
        }
    }

    const Index* begin(std::size_t cell) const { return items_.data() + start_[cell]; }
    const Index* end(std::size_t cell) const { return items_.data() + start_[cell + 1]; }

private:
    std::int64_t column(double x) const {
        return static_cast<std::int64_t>(
            std::clamp(std::floor((x - left_) / cell_), 0.0, static_cast<double>(columns_ - 1)));
    }
    std::int64_t row(double y) const {
        return static_cast<std::int64_t>(
            std::clamp(std::floor((y - top_) / cell_), 0.0, static_cast<double>(rows_ - 1)));
    }

    double left_, top_, cell_;
    std::int64_t columns_, rows_;
    std::vector<std::size_t> start_;
    std::vector<Index> items_;
};

class Simplifier {
public:
    Simplifier(Outlines& outlines, double tolerance, double unitX, double unitY)
        : out_(outlines),
          p_(outlines.points),
          unitX_(unitX),
          unitY_(unitY),
          tolerance2_(tolerance * tolerance),
          grid_(makeGrid(outlines.points, std::min(tolerance / unitX, tolerance / unitY))),
          points_(grid_),
          segments_(grid_) {}

    void run() {
        const std::size_t n = p_.size();
        arcOfPoint_.resize(n);
        next_.assign(n, 0);
        seen_.assign(n, UINT32_MAX);
        coversPoint_.assign(n, UNCHECKED);
        for (Index a = 0; a < out_.arcs.size(); ++a) {
            const OutlineArc& arc = out_.arcs[a];
            std::fill(arcOfPoint_.begin() + arc.first, arcOfPoint_.begin() + arc.first + arc.count, a);
        }
        points_.fill(
            n, [&](std::size_t i, auto&& visit) { grid_.forCells(p_[i], p_[i], 0, 0, visit); },
            [](std::size_t i) { return static_cast<Index>(i); });
        const std::vector<std::int64_t> areasBefore = ringAreas(true);

        for (const OutlineArc& arc : out_.arcs) simplifyArc(arc);
        for (;;) {
            while (!fresh_.empty()) repairRound();
            // A backstop: the checks should already keep every ring the way
            // round it was, and so with an area. Should one turn all the
            // same, its arcs get points back a step at a time, as a crossing
            // segment's do, until it no longer has; its pixels are the right
            // way round.
            const std::vector<std::int64_t> areas = ringAreas(false);
            for (std::size_t r = 0; r < areas.size(); ++r)
                if (signOf(areas[r]) != signOf(areasBefore[r]))
                    for (Index i = out_.rings[r].first; i < out_.rings[r].first + out_.rings[r].count; ++i)
                        splitAll(out_.arcs[arcOf(out_.refs[i])]);
            if (fresh_.empty()) break;
        }
        compact();
    }

private:
    static CellGrid makeGrid(const std::vector<OutlinePoint>& points, double tolerance) {
        std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (const OutlinePoint& p : points) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
        const double width = static_cast<double>(right) - left + 1, height = static_cast<double>(bottom) - top + 1;
        // Cells about as wide as the tolerance in pixels, so that a query
        // looks at a band a few cells wide, but not so wide that a cell holds
        // far more than the few points a query near a border should look at;
        // never many more cells than points.
        double cell = std::max({4.0, std::ceil(std::min(tolerance, 32.0)),
                                std::ceil(std::sqrt(width * height / (2.0 * static_cast<double>(points.size()) + 1)))});
        cell = std::max(cell, std::ceil(std::max(width, height) / 65536.0));
        return CellGrid(left, top, right, bottom, cell);
    }

    Index lastOf(const OutlineArc& arc) const { return arc.first + arc.count - 1; }

    // Squared distance in map units from p to segment ab.
    double distance2(const OutlinePoint& p, const OutlinePoint& a, const OutlinePoint& b) const {
        const double px = (static_cast<double>(p.x) - a.x) * unitX_, py = (static_cast<double>(p.y) - a.y) * unitY_;
        const double vx = (static_cast<double>(b.x) - a.x) * unitX_, vy = (static_cast<double>(b.y) - a.y) * unitY_;
        const double length2 = vx * vx + vy * vy;
        const double t = length2 > 0 ? std::clamp((px * vx + py * vy) / length2, 0.0, 1.0) : 0.0;
        const double dx = px - t * vx, dy = py - t * vy;
        return dx * dx + dy * dy;
    }

    // The point strictly between s and e farthest from segment s-e.
    std::pair<Index, double> farthest(Index s, Index e) const {
        std::pair<Index, double> best{s, -1.0};
        for (Index i = s + 1; i < e; ++i) {
            const double d = distance2(p_[i], p_[s], p_[e]);
            if (d > best.second) best = {i, d};
        }
        return best;
    }

    // Douglas-Peucker from kept point s to kept point e, linking the points
    // it keeps through next_; without recursion, as arcs can have hundreds
    // of thousands of points.
    void keepWithin(Index s, Index e) {
        stack_.push_back({s, e});
        while (!stack_.empty()) {
            const auto [from, to] = stack_.back();
            stack_.pop_back();
            const auto [far, d] = farthest(from, to);
            if (d <= tolerance2_) {
                next_[from] = to;
                fresh_.push_back(from);
                continue;
            }
            stack_.push_back({far, to});
            stack_.push_back({from, far});
        }
    }

    // Keeps the farthest point between s and e, then simplifies either side.
    void split(Index s, Index e) {
        if (e == s + 1) return;
        const Index far = farthest(s, e).first;
        keepWithin(s, far);
        keepWithin(far, e);
    }

    void splitAll(const OutlineArc& arc) {
        for (Index s = arc.first; s != lastOf(arc);) {
            const Index e = next_[s];
            split(s, e);
            s = e;
        }
    }

    void simplifyArc(const OutlineArc& arc) {
        const Index first = arc.first, last = lastOf(arc);
        if (!(p_[first] == p_[last])) {
            keepWithin(first, last);
            return;
        }
        // A closed arc has no chord of its own: cut it at the point farthest
        // from its start, and keep a third point so that it still encloses
        // something.
        Index far = first + 1;
        for (Index i = first + 1; i < last; ++i)
            if (distance2(p_[i], p_[first], p_[first]) > distance2(p_[far], p_[first], p_[first])) far = i;
        keepWithin(first, far);
        keepWithin(far, last);
        if (next_[first] == far && next_[far] == last) {
            const auto before = farthest(first, far), after = farthest(far, last);
            if (before.second >= after.second)
                split(first, far);
            else
                split(far, last);
        }
    }

    // Whether the shortcut s-e passes over an original point other than
    // those it replaces, or through one, putting it on the other side.
    bool coversPoint(Index s, Index e) const {
        const Index arc = arcOfPoint_[s];
        const OutlinePoint& a = p_[s];
        const OutlinePoint& b = p_[e];
        // The sliver between the shortcut and the run lies within the run's
        // box and no farther from the shortcut than the run's farthest point.
        std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        double deviation2 = 0;
        for (Index i = s; i <= e; ++i) {
            left = std::min(left, p_[i].x);
            top = std::min(top, p_[i].y);
            right = std::max(right, p_[i].x);
            bottom = std::max(bottom, p_[i].y);
            deviation2 = std::max(deviation2, distance2(p_[i], a, b));
        }
        const double deviation = std::sqrt(deviation2);
        bool covers = false;
        grid_.forCells(a, b, deviation / unitX_ + 0.5, deviation / unitY_ + 0.5, [&](std::size_t cell) {
            for (const Index* i = points_.begin(cell); i != points_.end(cell) && !covers; ++i) {
                if (arcOfPoint_[*i] == arc && *i > s && *i < e) continue;
                const OutlinePoint& q = p_[*i];
                if (q.x < left || q.x > right || q.y < top || q.y > bottom || q == a || q == b) continue;
                if (distance2(q, a, b) > deviation2 * (1 + 1e-9) + 1e-12) continue;
                covers = onSegment(q, a, b) || inSliver(q, s, e);
            }
        });
        return covers;
    }

    static bool onSegment(const OutlinePoint& q, const OutlinePoint& a, const OutlinePoint& b) {
        return cross(a, b, q) == 0 && q.x >= std::min(a.x, b.x) && q.x <= std::max(a.x, b.x) &&
               q.y >= std::min(a.y, b.y) && q.y <= std::max(a.y, b.y);
    }

    // Whether q, on neither, is inside the polygon of points s to e closed by
    // the shortcut, counting crossings of a ray to the right.
    bool inSliver(const OutlinePoint& q, Index s, Index e) const {
        bool inside = false;
        const auto edge = [&](const OutlinePoint& u, const OutlinePoint& v) {
            if ((u.y > q.y) == (v.y > q.y)) return;
            const std::int64_t lhs = (std::int64_t{q.x} - u.x) * (std::int64_t{v.y} - u.y);
            const std::int64_t rhs = (std::int64_t{q.y} - u.y) * (std::int64_t{v.x} - u.x);
            if (v.y > u.y ? lhs < rhs : lhs > rhs) inside = !inside;
        };
        for (Index i = s; i < e; ++i) edge(p_[i], p_[i + 1]);
        edge(p_[e], p_[s]);
        return inside;
    }

    // Checks every segment made since the last round; each wrong one gets a
    // point back.
    void repairRound() {
        std::vector<Index> checking;
        checking.swap(fresh_);
        // With nothing left out yet (a tolerance under half a pixel) there is
        // nothing to check, and no index to keep whole: a first one is
        // filled from all segments.
        const bool shortcuts =
            std::any_of(checking.begin(), checking.end(), [&](Index s) { return next_[s] != s + 1; });
        if (!shortcuts && indexedCount_ == 0) return;
        indexSegments(checking);
        // A pixel edge is where it was.
        checking.erase(std::remove_if(checking.begin(), checking.end(), [&](Index s) { return next_[s] == s + 1; }),
                       checking.end());

        // First the points each new segment passes over: a segment that
        // does is split anyway. Segments from earlier rounds passed this.
        wrong_.clear();
        for (const Index s : checking) {
            const Index e = next_[s];
            coversPoint_[s] = coversPoint(s, e) ? COVERS : CLEAR;
            if (coversPoint_[s] == COVERS) wrong_.push_back(s);
        }
        // Then what each new segment meets. Where one of the two passes over
        // a point, splitting it undoes the crossing sooner or later (the
        // other's pixel border cannot cross a clear shortcut); only where
        // neither does are both split.
        for (const Index s : checking) {
            const Index e = next_[s];
            ++stamp_;
            const auto meet = [&](Index t) {
                if (t == s || seen_[t] == stamp_) return;
                seen_[t] = stamp_;
                if (coversPoint_[s] == COVERS || coversPoint_[t] == COVERS) return;
                if (meetElsewhere(p_[s], p_[e], p_[t], p_[next_[t]])) {
                    wrong_.push_back(s);
                    wrong_.push_back(t);
                }
            };
            grid_.forCells(p_[s], p_[e], 0.5, 0.5, [&](std::size_t cell) {
                for (const Index* t = segments_.begin(cell); t != segments_.end(cell); ++t) meet(*t);
                const auto from =
                    std::lower_bound(recent_.begin(), recent_.end(), std::pair<std::size_t, Index>{cell, 0});
                for (auto t = from; t != recent_.end() && t->first == cell; ++t) meet(t->second);
            });
        }
        for (const Index s : checking) coversPoint_[s] = UNCHECKED;
        // Each segment is split once, whatever found it wrong; splits of
        // different segments touch different points, so their order does not
        // matter.
        std::sort(wrong_.begin(), wrong_.end());
        wrong_.erase(std::unique(wrong_.begin(), wrong_.end()), wrong_.end());
        for (const Index s : wrong_) split(s, next_[s]);
    }

    // Every segment is either in segments_, as it was when that was filled
    // (a segment split since is listed by its first point, which now starts
    // the first part), or in recent_, made since. Filling segments_ again
    // only when recent_ has grown to a good part of it keeps the rounds
    // after the first, which check few segments, from costing as much.
    void indexSegments(const std::vector<Index>& checking) {
        if (recentCount_ + checking.size() <= indexedCount_ / 4) {
            recentCount_ += checking.size();
            for (const Index s : checking)
                grid_.forCells(p_[s], p_[next_[s]], 0.5, 0.5, [&](std::size_t cell) { recent_.push_back({cell, s}); });
            std::sort(recent_.begin(), recent_.end());
            return;
        }
        std::vector<Index> starts;
        for (const OutlineArc& arc : out_.arcs)
            for (Index s = arc.first; s != lastOf(arc); s = next_[s]) starts.push_back(s);
        segments_.fill(
            starts.size(),
            [&](std::size_t i, auto&& visit) { grid_.forCells(p_[starts[i]], p_[next_[starts[i]]], 0.5, 0.5, visit); },
            [&](std::size_t i) { return starts[i]; });
        indexedCount_ = starts.size();
        recent_.clear();
        recentCount_ = 0;
    }

    // Twice each ring's area, of its pixels or as the kept points now stand.
    std::vector<std::int64_t> ringAreas(bool before) const {
        std::vector<std::int64_t> arcArea(out_.arcs.size(), 0);
        for (std::size_t a = 0; a < out_.arcs.size(); ++a) {
            const OutlineArc& arc = out_.arcs[a];
            std::int64_t sum = 0;
            for (Index s = arc.first; s != lastOf(arc);) {
                const Index e = before ? s + 1 : next_[s];
                sum += std::int64_t{p_[s].x} * p_[e].y - std::int64_t{p_[e].x} * p_[s].y;
                s = e;
            }
            arcArea[a] = sum;
        }
        std::vector<std::int64_t> areas(out_.rings.size(), 0);
        for (std::size_t r = 0; r < out_.rings.size(); ++r)
            for (Index i = out_.rings[r].first; i < out_.rings[r].first + out_.rings[r].count; ++i) {
                const std::int32_t ref = out_.refs[i];
                areas[r] += ref < 0 ? -arcArea[arcOf(ref)] : arcArea[arcOf(ref)];
            }
        return areas;
    }

    void compact() {
        std::vector<OutlinePoint> points;
        for (OutlineArc& arc : out_.arcs) {
            const Index first = static_cast<Index>(points.size());
            for (Index s = arc.first;; s = next_[s]) {
                points.push_back(p_[s]);
                if (s == lastOf(arc)) break;
            }
            arc.first = first;
            arc.count = static_cast<Index>(points.size()) - first;
        }
        points.shrink_to_fit();
        out_.points = std::move(points);
    }

    Outlines& out_;
    const std::vector<OutlinePoint>& p_;
    double unitX_, unitY_, tolerance2_;
    CellGrid grid_;
    CellGrid points_;                                    // every original point, in the cell it is in
    CellGrid segments_;                                  // the segments as they were at some round
    std::vector<std::pair<std::size_t, Index>> recent_;  // (cell, segment) of those made since
    std::size_t indexedCount_ = 0, recentCount_ = 0;
    std::vector<Index> arcOfPoint_;
    std::vector<Index> next_;   // from a kept point, the next kept point of its arc
    std::vector<Index> fresh_;  // segments (by their first point) not yet checked
    std::vector<Index> wrong_;  // segments found wrong this round
    std::vector<Index> seen_;   // the check that last looked at each segment
    // Of each segment being checked, by its first point, whether its shortcut
    // passes over a point; UNCHECKED for all others, which passed.
    enum Covers : std::uint8_t { UNCHECKED, CLEAR, COVERS };
    std::vector<Covers> coversPoint_;
    Index stamp_ = 0;
    std::vector<std::pair<Index, Index>> stack_;
};

}  // namespace

void simplifyOutlines(Outlines& outlines, double tolerance, double unitX, double unitY) {
    if (outlines.tooMany || outlines.points.empty() || !(tolerance > 0) || !std::isfinite(tolerance)) return;
    if (!(unitX > 0) || !std::isfinite(unitX)) unitX = 1;
    if (!(unitY > 0) || !std::isfinite(unitY)) unitY = 1;
    Simplifier(outlines, tolerance, unitX, unitY).run();
}
