/*
 * Matches the regions of a newly split mask with the numbers a table gives their colours, and
 * words the result for a summary. Slots for the listed numbers are made first; the regions found
 * then fill them or are appended after them, and listed slots still without a width are the gone
 * ones. The slots must come first because an appended region's number is the vector's size at that
 * moment.
 */
#include "regions/region_numbers.h"

#include <algorithm>
#include <unordered_map>

#include "cli/thousands.h"
#include "maskmap/colour_words.h"

namespace {

// How many numbers of each kind the summary lists.
constexpr std::size_t NUMBERS_SHOWN = 5;

// Five numbers give "5 kept (0, 1, 2, 3, 4)", six give "6 kept (0, 1, 2, 3, 4, ...)", and none
// gives just "0 kept".
std::string counts(const std::vector<std::uint32_t>& numbers, const char* kind) {
    std::string text = withThousands(numbers.size()) + " " + kind;
    if (numbers.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < numbers.size() && i < NUMBERS_SHOWN; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
    return text + (numbers.size() > NUMBERS_SHOWN ? ", ...)" : ")");
}

}  // namespace

Numbering numberRegions(const std::vector<MaskRegion>& inReadingOrder, const RegionTable* table) {
    Numbering numbering;
    if (!table) {
        numbering.byNumber = inReadingOrder;
        return numbering;
    }
    std::unordered_map<std::uint32_t, std::uint32_t> numberOfColour;
    numberOfColour.reserve(table->rows.size());
    // With rows 0 and 2 this makes three slots: number 1 stays a placeholder, and the first new
    // colour becomes 3.
    numbering.byNumber.resize(table->end(), MaskRegion{});
    for (const auto& [n, row] : table->rows) {
        numberOfColour.emplace(colourWord(row.colour), n);
        // Filled in ahead, so that a colour no longer in the mask still has its number and colour,
        // with width 0.
        numbering.byNumber[n].colour = row.colour;
    }
    for (const MaskRegion& region : inReadingOrder) {
        const auto listed = numberOfColour.find(colourWord(region.colour));
        if (listed != numberOfColour.end()) {
            numbering.byNumber[listed->second] = region;
            numbering.kept.push_back(listed->second);
        } else {
            numbering.added.push_back(static_cast<std::uint32_t>(numbering.byNumber.size()));
            numbering.byNumber.push_back(region);
        }
    }
    // Regions arrive in reading order, which need not be the order of their old numbers. `added`
    // grows with the vector and is ascending already.
    std::sort(numbering.kept.begin(), numbering.kept.end());
    numbering.unused = table->unlisted();
    for (const auto& listed : table->rows)
        if (!inMask(numbering.byNumber[listed.first])) numbering.gone.push_back(listed.first);
    return numbering;
}

std::string numberingSummary(const Numbering& numbering) {
    std::string text = "numbers: " + counts(numbering.kept, "kept") + ", " + counts(numbering.added, "new") + ", " +
                       counts(numbering.gone, "gone");
    if (numbering.unused > 0) text += ", " + withThousands(numbering.unused) + " unused below the highest";
    return text;
}
