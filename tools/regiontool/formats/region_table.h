#pragma once
// regions.csv, the table split writes beside a map: the header
// "region,colour,x,y,width,height,pixels" and any columns of the user's own
// after those, then one row per region number that has a colour. Read back,
// its columns are found by name, wherever a spreadsheet has moved them. A region
// that is no longer in the mask keeps its row with its colour, no box and 0
// pixels. join finds each region's colour in it again, and a later split its
// numbers and the user's columns.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maskmap/mask_split.h"

// A row as read: the colour and the user's fields (one per extra column).
struct RegionRow {
    Rgba colour;
    std::vector<std::string> extra;
};

// Held by number, only the numbers listed: a table of a few lines that
// lists region 500,000,000 takes a few lines' memory.
struct RegionTable {
    std::vector<std::string> extraHeader;     // the user's columns
    std::map<std::uint32_t, RegionRow> rows;  // by number
    std::string highestAt;                    // "path:line" of the highest number's row

    // One past the highest number listed; 0 for none.
    std::uint64_t end() const { return rows.empty() ? 0 : std::uint64_t{rows.rbegin()->first} + 1; }
    // How many numbers below the highest have no row.
    std::uint64_t unlisted() const { return end() - rows.size(); }
    // Region `number`'s row, or null.
    const RegionRow* row(std::uint64_t number) const {
        const auto found = number < end() ? rows.find(static_cast<std::uint32_t>(number)) : rows.end();
        return found == rows.end() ? nullptr : &found->second;
    }
};

// Whether `name` is one of split's seven columns, which no user's column
// may be called.
bool isFixedColumn(const std::string& name);

// Reads the table at `path` into `table`, its columns found by their names
// in any order; columns of names other than split's seven are the user's,
// in their order. Numbers must be below `numberLimit` (`beyondLimit` says
// why, after "region N "). The error line "path:line: what" for a header
// without a 'region' or a 'colour' column, with a name twice or a column
// without one, a row that is not a number and a colour, a number given
// twice, a colour given to two numbers, a transparent colour or the
// `background`, or more fields than the header.
std::optional<std::string> readRegionTable(const std::filesystem::path& path, std::uint64_t numberLimit,
                                           const std::string& beyondLimit, const std::optional<Rgba>& background,
                                           RegionTable& table);

// The whole table for the regions `byNumber` (region n being element n): a
// region of width 0 is in no mask, with a row only when its colour is not
// transparent. `extra`, when given, holds the user's columns: its header and
// the fields of its rows by number (none for a number it has no row for).
std::string regionTableText(const std::vector<MaskRegion>& byNumber, const RegionTable* extra = nullptr);

// Reads the table of a map whose list holds `regionCount` regions: a number
// the list does not have is an error. Errors as readRegionTable's.
std::optional<std::string> readListTable(const std::filesystem::path& path, std::size_t regionCount,
                                         const std::optional<Rgba>& background, RegionTable& table);

// Fills `colours` (one per region of a list of `regionCount`) from the table
// at `path`; a region without a row keeps no colour. Errors as
// readRegionTable's.
std::optional<std::string> readRegionColours(const std::filesystem::path& path, std::size_t regionCount,
                                             const std::optional<Rgba>& background,
                                             std::vector<std::optional<Rgba>>& colours);
