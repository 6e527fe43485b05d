/*
 * Finds a colour for the regions of a map directory. regionColours takes the colours from the
 * map's table file where one exists and otherwise asks generatedColours, whose result depends only
 * on the region count and the background, so the same map gets the same colours each time. Both
 * fill a vector indexed by region number.
 */
#include "regions/region_colours.h"

#include <filesystem>

#include "cli/thousands.h"
#include "mapdata/map_files.h"

namespace fs = std::filesystem;

namespace {

// The generated colours: i x GOLDEN modulo 2^24 is a different colour for
// every i below 2^24 (GOLDEN is odd), and consecutive regions differ in all
// three channels.
constexpr std::uint32_t GOLDEN = 0x9E3779;
constexpr std::uint32_t COLOURS = 0x1000000;

}  // namespace

std::vector<std::optional<Rgba>> generatedColours(std::size_t count, const std::optional<Rgba>& background) {
    std::vector<std::optional<Rgba>> colours(count);
    std::uint32_t i = 0;
    for (auto& colour : colours) {
        Rgba next{};
        // A value equal to the background is passed over; as values do not repeat, that happens at
        // most once per call.
        do {
            // The 32-bit product may wrap, which does no harm because 2^24 divides 2^32. For i = 1
            // the value is 0x9E3779 (158, 55, 121), for i = 2 it is 0x3C6EF2.
            const std::uint32_t value = ++i * GOLDEN % COLOURS;
            next = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value), 255};
        } while (background && next == *background);
        colour = next;
    }
    return colours;
}

std::optional<std::string> regionColours(const std::string& dir, const RegionList& list,
                                         const std::optional<Rgba>& background,
                                         std::vector<std::optional<Rgba>>& colours, std::optional<RegionTable>* table) {
    const fs::path tablePath = fs::path(dir) / REGION_TABLE_FILE;
    std::error_code error;
    if (!fs::exists(fs::status(tablePath, error))) {
        // One colour is the background's and one (0) is never made.
        if (list.entries.size() > COLOURS - 2)
            return dir + ": " + withThousands(list.entries.size()) + " regions, more than the " +
                   withThousands(COLOURS - 2) + " colours join can give them; " + REGION_TABLE_FILE +
                   " can give colours of its own";
        colours = generatedColours(list.entries.size(), background);
        return std::nullopt;
    }
    RegionTable read;
    if (const auto problem = readListTable(tablePath, list.entries.size(), background, read)) return problem;
    // Regions the table does not list stay without a colour, which the loop below accepts only for
    // unplaced ones.
    colours.assign(list.entries.size(), std::nullopt);
    for (const auto& [n, row] : read.rows) colours[n] = row.colour;
    for (std::size_t n = 0; n < list.entries.size(); ++n)
        if (isPlaced(list.entries[n]) && !colours[n])
            return tablePath.string() + ": no row for region " + std::to_string(n) + ", so it has no colour";
    // Set only on success; without a table file the caller's object is left as it was.
    if (table) *table = std::move(read);
    return std::nullopt;
}
