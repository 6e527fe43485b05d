#pragma once
// Pixels as 32-bit words: the four RGBA bytes in memory order, so that two
// pixels compare in one step, and a table from such words to numbers.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using Rgba = std::array<std::uint8_t, 4>;

inline std::uint32_t wordAt(const std::uint8_t* pixel) {
    std::uint32_t word;
    std::memcpy(&word, pixel, 4);
    return word;
}

inline std::uint32_t colourWord(const Rgba& colour) { return wordAt(colour.data()); }

// Colour word -> index, open addressing. Masks hold few colours in long
// runs; a photo holds many, and the table grows with them.
class ColourIndex {
public:
    static constexpr std::uint32_t NOT_FOUND = 0xFFFFFFFFu;

    ColourIndex() : slots_(1024) {}

    // The index recorded for `word`, or `fresh` after recording it.
    std::uint32_t findOrAdd(std::uint32_t word, std::uint32_t fresh) {
        std::size_t at = hash(word) & (slots_.size() - 1);
        while (slots_[at].index != NOT_FOUND) {
            if (slots_[at].word == word) return slots_[at].index;
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = {word, fresh};
        if (++used_ * 2 > slots_.size()) grow();
        return fresh;
    }

    // The index recorded for `word`, or NOT_FOUND.
    std::uint32_t find(std::uint32_t word) const {
        for (std::size_t at = hash(word) & (slots_.size() - 1); slots_[at].index != NOT_FOUND;
             at = (at + 1) & (slots_.size() - 1))
            if (slots_[at].word == word) return slots_[at].index;
        return NOT_FOUND;
    }

private:
    struct Slot {
        std::uint32_t word = 0;
        std::uint32_t index = NOT_FOUND;
    };
    static std::size_t hash(std::uint32_t word) {
        word ^= word >> 16;
        word *= 0x85EBCA6Bu;
        word ^= word >> 13;
        word *= 0xC2B2AE35u;
        return word ^ (word >> 16);
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.index == NOT_FOUND) continue;
            std::size_t at = hash(slot.word) & (slots_.size() - 1);
            while (slots_[at].index != NOT_FOUND) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};
