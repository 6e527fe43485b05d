#include "maskmap/mask_sieve.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Masks are flat colour: the work is done on runs of equal pixels in a row,
// far fewer than pixels, and each run is one node of the patches' union-find.
struct Run {
    std::uint32_t start, end;  // [start, end) in its row
    std::uint32_t word;
};

constexpr std::uint32_t NONE = 0xFFFFFFFFu;

struct Runs {
    std::vector<Run> runs;
    std::vector<std::size_t> rowStart;  // runs of row y: [rowStart[y], rowStart[y + 1])
};

// Splits rows [from, to) into runs, leaving out transparent and background
// pixels; false, as soon as there are more than `limit`.
bool rowRuns(const std::uint8_t* mask, std::uint32_t width, std::uint32_t from, std::uint32_t to, bool hasBackground,
             std::uint32_t background, std::size_t limit, std::vector<Run>& runs, std::vector<std::size_t>& rowEnds) {
    for (std::uint32_t y = from; y < to; ++y) {
        if (runs.size() > limit) return false;
        const std::uint8_t* row = mask + std::size_t{y} * width * 4;
        std::uint32_t x = 0;
        while (x < width) {
            const std::uint32_t word = wordAt(row + std::size_t{x} * 4);
            const std::uint32_t start = x++;
            while (x < width && wordAt(row + std::size_t{x} * 4) == word) ++x;
            if (row[std::size_t{start} * 4 + 3] == 0 || (hasBackground && word == background)) continue;
            runs.push_back({start, x, word});
        }
        rowEnds.push_back(runs.size());
    }
    return runs.size() <= limit;
}

// Calls `touch(above, here, x, order)` for every pair of runs of rows y - 1
// and y that touch, and `touch(left, here, x, 3)` for runs side by side in
// row y, where x is the first pixel of `here` that meets the other run and
// order the order GDAL looks (0 above, 1 above-left, 2 above-right, 3 left).
template <typename Touch>
void forTouching(const Runs& r, std::uint32_t y, bool diagonal, Touch&& touch) {
    const std::size_t begin = r.rowStart[y], end = r.rowStart[y + 1];
    if (y > 0) {
        std::size_t a = r.rowStart[y - 1];
        const std::size_t aEnd = r.rowStart[y];
        const std::uint32_t reach = diagonal ? 1 : 0;
        for (std::size_t h = begin; h < end; ++h) {
            const Run& here = r.runs[h];
            // Runs above that end before this one can touch it are done with.
            while (a < aEnd && r.runs[a].end + reach <= here.start) ++a;
            for (std::size_t b = a; b < aEnd && r.runs[b].start < here.end + reach; ++b) {
                const Run& above = r.runs[b];
                const std::uint32_t lo = std::max(here.start, above.start), hi = std::min(here.end, above.end);
                if (lo < hi) touch(b, h, lo, 0);
                if (diagonal) {
                    // x - 1 in the run above, x in this one.
                    const std::uint32_t l0 = std::max(here.start, above.start + 1),
                                        l1 = std::min(here.end, above.end + 1);
                    if (l0 < l1) touch(b, h, l0, 1);
                    // x + 1 in the run above.
                    const std::uint32_t r0 = std::max<std::int64_t>(here.start, std::int64_t{above.start} - 1);
                    const std::uint32_t r1 = std::min<std::int64_t>(here.end, std::int64_t{above.end} - 1);
                    if (r0 < r1) touch(b, h, r0, 2);
                }
            }
        }
    }
    for (std::size_t h = begin + 1; h < end; ++h)
        if (r.runs[h - 1].end == r.runs[h].start) touch(h - 1, h, r.runs[h].start, 3);
}

// Union-find over runs; the smaller index is always the root, so that one
// pass in index order resolves every run to its patch.
std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void unite(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// The first row of band b of `bands`.
std::uint32_t bandStart(std::uint32_t height, unsigned bands, unsigned b) {
    return static_cast<std::uint32_t>(std::uint64_t{height} * b / bands);
}

// Runs `work(band, from, to)` on bands of rows [from, to), one per thread.
template <typename Work>
void inBands(std::uint32_t height, unsigned bands, Work&& work) {
    std::vector<std::thread> threads;
    for (unsigned b = 1; b < bands; ++b)
        threads.emplace_back([&, b] { work(b, bandStart(height, bands, b), bandStart(height, bands, b + 1)); });
    work(0u, 0u, bandStart(height, bands, 1));
    for (std::thread& t : threads) t.join();
}

}  // namespace

SieveResult sieveMask(std::uint8_t* mask, std::uint32_t width, std::uint32_t height, const SieveRules& rules,
                      unsigned threads) {
    SieveResult result;
    if (width == 0 || height == 0) return result;
    const bool hasBackground = rules.background.has_value();
    const std::uint32_t background = hasBackground ? colourWord(*rules.background) : 0;
    // Bands of at least 64 rows: thinner ones cost more to start than they save.
    const unsigned bands = std::max(1u, std::min(threads, height / 64));

    // The runs of every row, bands of rows side by side.
    Runs r;
    {
        std::vector<std::vector<Run>> bandRuns(bands);
        std::vector<std::vector<std::size_t>> bandEnds(bands);
        std::vector<char> fits(bands, 0);
        inBands(height, bands, [&](unsigned band, std::uint32_t from, std::uint32_t to) {
            fits[band] = rowRuns(mask, width, from, to, hasBackground, background, MAX_SIEVE_RUNS / bands,
                                 bandRuns[band], bandEnds[band]);
        });
        if (std::find(fits.begin(), fits.end(), 0) != fits.end()) {
            result.tooFragmented = true;
            return result;
        }
        std::size_t total = 0;
        for (const auto& runs : bandRuns) total += runs.size();
        r.runs.reserve(total);
        r.rowStart.reserve(std::size_t{height} + 1);
        r.rowStart.push_back(0);
        for (unsigned b = 0; b < bands; ++b) {
            const std::size_t offset = r.runs.size();
            r.runs.insert(r.runs.end(), bandRuns[b].begin(), bandRuns[b].end());
            for (const std::size_t end : bandEnds[b]) r.rowStart.push_back(offset + end);
            std::vector<Run>().swap(bandRuns[b]);
        }
    }
    const auto runCount = static_cast<std::uint32_t>(r.runs.size());

    // Patches: runs of one colour that touch, each band on its own, then
    // across the bands' first rows.
    std::vector<std::uint32_t> parent(runCount);
    for (std::uint32_t i = 0; i < runCount; ++i) parent[i] = i;
    auto joinSame = [&](std::uint32_t y) {
        forTouching(r, y, rules.diagonal, [&](std::size_t a, std::size_t b, std::uint32_t, int) {
            if (r.runs[a].word == r.runs[b].word)
                unite(parent, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
        });
    };
    inBands(height, bands, [&](unsigned, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t y = from; y < to; ++y) {
            // The band's first row is joined to the row above it afterwards.
            if (y == from && y > 0) {
                for (std::size_t h = r.rowStart[y] + 1; h < r.rowStart[y + 1]; ++h)
                    if (r.runs[h - 1].end == r.runs[h].start && r.runs[h - 1].word == r.runs[h].word)
                        unite(parent, static_cast<std::uint32_t>(h - 1), static_cast<std::uint32_t>(h));
                continue;
            }
            joinSame(y);
        }
    });
    for (unsigned b = 1; b < bands; ++b) {
        const std::uint32_t y = bandStart(height, bands, b);
        forTouching(r, y, rules.diagonal, [&](std::size_t a, std::size_t h, std::uint32_t, int order) {
            if (order != 3 && r.runs[a].word == r.runs[h].word)
                unite(parent, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(h));
        });
    }
    // Each run's patch, numbered densely in the order of the patches' first runs.
    std::vector<std::uint32_t> patchOf(runCount);
    std::vector<std::uint64_t> size;
    std::vector<std::uint32_t> wordOf;
    for (std::uint32_t i = 0; i < runCount; ++i) {
        if (parent[i] == i) {
            patchOf[i] = static_cast<std::uint32_t>(size.size());
            size.push_back(0);
            wordOf.push_back(r.runs[i].word);
        } else {
            patchOf[i] = patchOf[parent[i]];  // parent[i] < i: already resolved
        }
        size[patchOf[i]] += r.runs[i].end - r.runs[i].start;
    }
    std::vector<std::uint32_t>().swap(parent);
    const auto patches = static_cast<std::uint32_t>(size.size());
    const std::uint64_t threshold = rules.minPixels;

    // Each small patch's largest neighbour, met in GDAL's order.
    std::vector<std::uint32_t> biggest(patches, NONE);
    struct Meeting {
        std::uint64_t at;  // x * 4 + order: the order GDAL compares in within a row
        std::uint32_t a, b;
    };
    std::vector<Meeting> meetings;
    auto compare = [&](std::uint32_t p, std::uint32_t q) {
        if (size[p] < threshold && (biggest[p] == NONE || size[biggest[p]] < size[q])) biggest[p] = q;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        meetings.clear();
        forTouching(r, y, rules.diagonal, [&](std::size_t a, std::size_t h, std::uint32_t x, int order) {
            const std::uint32_t p = patchOf[a], q = patchOf[h];
            if (p != q && (size[p] < threshold || size[q] < threshold))
                meetings.push_back({std::uint64_t{x} * 4 + static_cast<std::uint64_t>(order), p, q});
        });
        std::sort(meetings.begin(), meetings.end(), [](const Meeting& m, const Meeting& n) { return m.at < n.at; });
        for (const Meeting& m : meetings) {
            compare(m.b, m.a);
            compare(m.a, m.b);
        }
    }

    // Where each small patch ends up: along its chain of largest neighbours
    // to the first that is large enough, or nowhere (NONE).
    std::vector<std::uint32_t> target(patches, NONE);
    std::vector<char> state(patches, 0);  // 0 not yet, 1 on the current chain, 2 resolved
    std::vector<std::uint32_t> chain;
    for (std::uint32_t p = 0; p < patches; ++p) {
        if (size[p] >= threshold || state[p] == 2) continue;
        chain.clear();
        std::uint32_t at = p, found = NONE;
        while (true) {
            if (at == NONE || state[at] == 1) break;  // no neighbour, or a loop of small patches
            if (size[at] >= threshold) {
                found = at;
                break;
            }
            if (state[at] == 2) {
                found = target[at];
                break;
            }
            state[at] = 1;
            chain.push_back(at);
            at = biggest[at];
        }
        for (const std::uint32_t c : chain) {
            target[c] = found;
            state[c] = 2;
        }
    }
    std::vector<char>().swap(state);
    std::vector<std::uint32_t>().swap(biggest);
    for (std::uint32_t p = 0; p < patches; ++p)
        if (target[p] != NONE) {
            ++result.patches;
            result.pixels += size[p];
        }

    // Paint the merged runs.
    if (result.patches > 0)
        inBands(height, bands, [&](unsigned, std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t y = from; y < to; ++y) {
                std::uint8_t* row = mask + std::size_t{y} * width * 4;
                for (std::size_t i = r.rowStart[y]; i < r.rowStart[y + 1]; ++i) {
                    const std::uint32_t t = target[patchOf[i]];
                    if (t == NONE) continue;
                    const std::uint32_t word = wordOf[t];
                    for (std::uint32_t x = r.runs[i].start; x < r.runs[i].end; ++x)
                        std::memcpy(row + std::size_t{x} * 4, &word, 4);
                }
            }
        });

    // Patches after the sieve: the ones left, with those now of one colour
    // joined where they touch.
    std::vector<std::uint32_t> group(patches);
    for (std::uint32_t p = 0; p < patches; ++p) group[p] = target[p] == NONE ? p : target[p];
    auto groupRoot = [&](std::uint32_t p) {
        p = group[p];
        while (group[p] != p) p = group[p] = group[group[p]];
        return p;
    };
    for (std::uint32_t y = 0; y < height; ++y)
        forTouching(r, y, rules.diagonal, [&](std::size_t a, std::size_t h, std::uint32_t, int) {
            const std::uint32_t p = groupRoot(patchOf[a]), q = groupRoot(patchOf[h]);
            if (p != q && wordOf[p] == wordOf[q]) group[std::max(p, q)] = std::min(p, q);
        });
    ColourIndex indexOf;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> partsOf;  // word, parts
    for (std::uint32_t p = 0; p < patches; ++p) {
        if (groupRoot(p) != p) continue;
        const auto fresh = static_cast<std::uint32_t>(partsOf.size());
        const std::uint32_t i = indexOf.findOrAdd(wordOf[p], fresh);
        if (i == fresh) partsOf.push_back({wordOf[p], 0});
        ++partsOf[i].second;
    }
    for (const auto& [word, parts] : partsOf)
        if (parts > 1) {
            Rgba colour;
            std::memcpy(colour.data(), &word, 4);
            result.severalParts.push_back({colour, parts});
        }
    return result;
}
