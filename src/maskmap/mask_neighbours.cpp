#include "maskmap/mask_neighbours.h"

#include <algorithm>
#include <cstring>

#include "maskmap/band_threads.h"

namespace {

// (region, neighbour) -> pixel edges, open addressing. Only where two
// neighbouring pixels differ is it asked, and mostly for the same pair as
// the time before.
class PairCounts {
public:
    explicit PairCounts(std::uint64_t limit) : slots_(1024), limit_(limit) {}

    // False once there are more pairs than the limit.
    bool add(std::uint32_t region, std::uint32_t neighbour) {
        const std::uint64_t key = std::uint64_t{region} << 32 | neighbour;
        if (key == lastKey_) {
            ++*lastCount_;
            return true;
        }
        std::size_t at = hash(key) & (slots_.size() - 1);
        while (slots_[at].key != EMPTY && slots_[at].key != key) at = (at + 1) & (slots_.size() - 1);
        if (slots_[at].key == EMPTY) {
            if (used_ == limit_) return false;
            slots_[at].key = key;
            if (++used_ * 2 > slots_.size()) {
                grow();
                return add(region, neighbour);  // count it in its new slot
            }
        }
        ++slots_[at].count;
        lastKey_ = key;
        lastCount_ = &slots_[at].count;
        return true;
    }

    void appendTo(std::vector<NeighbourRow>& rows) const {
        for (const Slot& slot : slots_)
            if (slot.key != EMPTY && slot.count > 0)
                rows.push_back(
                    {static_cast<std::uint32_t>(slot.key >> 32), static_cast<std::uint32_t>(slot.key), slot.count});
    }

private:
    // No pair has it: a region is never NEIGHBOUR_NONE.
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
    struct Slot {
        std::uint64_t key = EMPTY;
        std::uint64_t count = 0;
    };
    static std::size_t hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.key == EMPTY) continue;
            std::size_t at = hash(slot.key) & (slots_.size() - 1);
            while (slots_[at].key != EMPTY) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
        lastKey_ = EMPTY;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::uint64_t limit_;
    std::uint64_t lastKey_ = EMPTY;
    std::uint64_t* lastCount_ = nullptr;
};

// One thread's share: rows [top, bottom) and the edges below them.
class Band {
public:
    // Pixels compared at a time before looking closer.
    static constexpr std::uint32_t BLOCK = 16;

    Band(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, const RegionOfWord& regionOf,
         std::uint64_t limit)
        : pixels_(pixels), width_(width), height_(height), regionOf_(regionOf), counts_(limit) {}

    bool count(std::uint32_t top, std::uint32_t bottom) {
        const std::size_t rowBytes = std::size_t{width_} * 4;
        for (std::uint32_t y = top; y < bottom; ++y) {
            const std::uint8_t* row = pixels_ + y * rowBytes;
            const std::uint8_t* below = y + 1 < height_ ? row + rowBytes : nullptr;
            // The map's left and right border, and its top and bottom.
            if (!onEdge(wordAt(row)) || !onEdge(wordAt(row + rowBytes - 4))) return false;
            for (const bool border : {y == 0, y + 1 == height_})
                for (std::uint32_t x = 0; border && x < width_; ++x)
                    if (!onEdge(wordAt(row + std::size_t{x} * 4))) return false;
            // Masks are flat colour: whole blocks of pixels equal their right
            // and lower neighbours, which memcmp finds fast; only the other
            // blocks are looked at pixel by pixel.
            for (std::uint32_t x0 = 0; x0 < width_; x0 += BLOCK) {
                const std::uint32_t count = std::min(BLOCK, width_ - x0), pairs = std::min(count, width_ - 1 - x0);
                const std::uint8_t* at = row + std::size_t{x0} * 4;
                if (pairs > 0 && std::memcmp(at, at + 4, std::size_t{pairs} * 4) != 0)
                    for (std::uint32_t i = 0; i < pairs; ++i)
                        if (!differing(wordAt(at + i * 4), wordAt(at + i * 4 + 4))) return false;
                if (below && std::memcmp(at, below + std::size_t{x0} * 4, std::size_t{count} * 4) != 0)
                    for (std::uint32_t i = 0; i < count; ++i)
                        if (!differing(wordAt(at + i * 4), wordAt(below + (std::size_t{x0} + i) * 4))) return false;
            }
        }
        return true;
    }

    void appendTo(std::vector<NeighbourRow>& rows) const { counts_.appendTo(rows); }

private:
    // The last word looked up, and its region: runs of one colour ask again
    // and again.
    std::uint32_t regionOf(std::uint32_t word) {
        if (word != lastWord_ || !looked_) {
            lastWord_ = word;
            lastRegion_ = regionOf_(word);
            looked_ = true;
        }
        return lastRegion_;
    }

    bool onEdge(std::uint32_t word) {
        const std::uint32_t region = regionOf(word);
        return region == NO_REGION || counts_.add(region, NEIGHBOUR_EDGE);
    }

    // Two pixels that share an edge; nothing to count when they are equal.
    bool differing(std::uint32_t a, std::uint32_t b) {
        if (a == b) return true;
        const std::uint32_t first = regionOf(a), second = regionOf(b);
        if (first == second) return true;  // two kinds of nothing, such as transparent and background
        if (first == NO_REGION) return counts_.add(second, NEIGHBOUR_NONE);
        if (second == NO_REGION) return counts_.add(first, NEIGHBOUR_NONE);
        return counts_.add(std::min(first, second), std::max(first, second));
    }

    const std::uint8_t* pixels_;
    std::uint32_t width_, height_;
    const RegionOfWord& regionOf_;
    PairCounts counts_;
    std::uint32_t lastWord_ = 0, lastRegion_ = NO_REGION;
    bool looked_ = false;
};

}  // namespace

RegionOfWord::RegionOfWord(const std::vector<Rgba>& colours) : byColour_(true) {
    for (std::size_t n = 0; n < colours.size(); ++n)
        index_.findOrAdd(colourWord(colours[n]), static_cast<std::uint32_t>(n));
}

RegionOfWord::RegionOfWord(const std::vector<std::pair<Rgba, std::uint32_t>>& numbered) : byColour_(true) {
    for (const auto& [colour, number] : numbered) index_.findOrAdd(colourWord(colour), number);
}

Neighbours findNeighbours(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          const RegionOfWord& regionOf, unsigned threads) {
    Neighbours found;
    if (width == 0 || height == 0) return found;
    // Bands of at least 64 rows: thinner ones cost more to start than they save.
    const unsigned bands = std::max(1u, std::min(threads, height / 64));
    std::vector<Band> counted(bands, Band(pixels, width, height, regionOf, MAX_NEIGHBOUR_ROWS / bands));
    std::vector<char> ok(bands, 0);
    forEachBand(bands, [&](unsigned band) {
        const auto top = static_cast<std::uint32_t>(std::uint64_t{height} * band / bands);
        const auto bottom = static_cast<std::uint32_t>(std::uint64_t{height} * (band + 1) / bands);
        ok[band] = counted[band].count(top, bottom);
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        found.tooMany = true;
        return found;
    }

    // The bands' counts together: the same pair from two bands becomes one row.
    std::vector<NeighbourRow> all;
    for (const Band& band : counted) band.appendTo(all);
    std::sort(all.begin(), all.end(), [](const NeighbourRow& a, const NeighbourRow& b) {
        return a.region != b.region ? a.region < b.region : a.neighbour < b.neighbour;
    });
    for (const NeighbourRow& row : all) {
        if (!found.rows.empty() && found.rows.back().region == row.region &&
            found.rows.back().neighbour == row.neighbour)
            found.rows.back().border += row.border;
        else
            found.rows.push_back(row);
    }
    return found;
}
