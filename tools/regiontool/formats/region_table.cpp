#include "formats/region_table.h"

#include <cstdint>
#include <unordered_map>

#include "cli/numbers.h"
#include "cli/thousands.h"
#include "formats/colours.h"
#include "formats/csv_table.h"
#include "maskmap/colour_words.h"

namespace {

// The columns split writes, in order. A table may have fewer of them after
// the first two (one made by hand); whatever follows them is the user's.
const char* const COLUMNS[] = {"region", "colour", "x", "y", "width", "height", "pixels"};
constexpr std::size_t COLUMN_COUNT = sizeof COLUMNS / sizeof COLUMNS[0];

}  // namespace

std::optional<std::string> readRegionTable(const std::filesystem::path& path, std::uint64_t numberLimit,
                                           const std::string& beyondLimit, const std::optional<Rgba>& background,
                                           RegionTable& table) {
    std::vector<CsvRecord> records;
    if (auto problem = readCsvFile(path, records)) return problem;
    if (records.empty()) return path.string() + ": empty, not a region table";
    auto problem = [&](std::size_t line, const std::string& what) {
        return path.string() + ":" + std::to_string(line) + ": " + what;
    };
    const std::vector<std::string>& header = records.front().fields;
    if (header.size() < 2 || header[0] != COLUMNS[0] || header[1] != COLUMNS[1])
        return problem(records.front().line, "not a region table: the header does not begin with 'region,colour'");
    std::size_t own = 2;
    while (own < COLUMN_COUNT && own < header.size() && header[own] == COLUMNS[own]) ++own;
    table.extraHeader.assign(header.begin() + static_cast<std::ptrdiff_t>(own), header.end());
    table.rows.clear();
    table.listed = 0;
    table.highestAt.clear();
    std::unordered_map<std::uint32_t, std::uint32_t> numberOfColour;
    for (std::size_t r = 1; r < records.size(); ++r) {
        CsvRecord& record = records[r];
        std::vector<std::string>& fields = record.fields;
        if (fields.size() > header.size())
            return problem(record.line, std::to_string(fields.size()) + " fields, more than the header's " +
                                            std::to_string(header.size()));
        if (fields.size() < 2)
            return problem(record.line, "expected 'region,colour,...', got " + fieldForError(fields[0]));
        const auto number = parseDigits(fields[0]);
        if (!number) return problem(record.line, "region " + fieldForError(fields[0]) + " is not a whole number");
        // Whatever its length: a number a region list cannot hold (it counts
        // in 32 bits) is beyond any limit. Lines name it as a number,
        // leading zeros left out.
        if (*number >= numberLimit || *number >= UINT32_MAX)
            return problem(record.line,
                           "region " + (*number == UINT64_MAX ? fieldForError(fields[0]) : std::to_string(*number)) +
                               " " + beyondLimit);
        const std::string numberText = std::to_string(*number);
        const auto colour = parseColour(fields[1], true);
        if (!colour) return problem(record.line, "colour " + fieldForError(fields[1]) + " is not #rrggbb or #rrggbbaa");
        const auto index = static_cast<std::size_t>(*number);
        if (table.rows.size() <= index) table.rows.resize(index + 1);
        if (table.rows[index]) return problem(record.line, "region " + numberText + " has a second row");
        if ((*colour)[3] == 0)
            return problem(record.line, "region " + numberText + "'s colour " + fields[1] + " is transparent");
        if (background && *colour == *background)
            return problem(record.line,
                           "region " + numberText + "'s colour " + fields[1] + " is the --background colour");
        const auto [other, fresh] = numberOfColour.emplace(colourWord(*colour), static_cast<std::uint32_t>(*number));
        if (!fresh)
            return problem(record.line, "region " + numberText + " has the colour " + fields[1] + " of region " +
                                            std::to_string(other->second));
        if (index + 1 == table.rows.size()) table.highestAt = path.string() + ":" + std::to_string(record.line);
        ++table.listed;
        fields.resize(header.size());
        RegionRow row{*colour, {}};
        row.extra.assign(std::make_move_iterator(fields.begin() + static_cast<std::ptrdiff_t>(own)),
                         std::make_move_iterator(fields.end()));
        table.rows[index] = std::move(row);
    }
    return std::nullopt;
}

std::string regionTableText(const std::vector<MaskRegion>& byNumber, const RegionTable* extra) {
    std::vector<std::string> fields(COLUMNS, COLUMNS + COLUMN_COUNT);
    if (extra) fields.insert(fields.end(), extra->extraHeader.begin(), extra->extraHeader.end());
    std::string text = csvLine(fields);
    const std::size_t extraCount = extra ? extra->extraHeader.size() : 0;
    for (std::size_t n = 0; n < byNumber.size(); ++n) {
        const MaskRegion& r = byNumber[n];
        const bool inMask = r.width > 0;
        if (!inMask && r.colour[3] == 0) continue;
        fields.assign({std::to_string(n), colourText(r.colour)});
        for (const std::uint64_t value :
             {std::uint64_t{r.left}, std::uint64_t{r.top}, std::uint64_t{r.width}, std::uint64_t{r.height}})
            fields.push_back(inMask ? std::to_string(value) : "");
        fields.push_back(std::to_string(r.pixels));
        if (extraCount > 0) {
            const bool listed = n < extra->rows.size() && extra->rows[n];
            for (std::size_t c = 0; c < extraCount; ++c)
                fields.push_back(listed ? extra->rows[n]->extra[c] : std::string());
        }
        text += csvLine(fields);
    }
    return text;
}

std::optional<std::string> readRegionColours(const std::filesystem::path& path, std::size_t regionCount,
                                             const std::optional<Rgba>& background,
                                             std::vector<std::optional<Rgba>>& colours) {
    RegionTable table;
    if (auto problem = readRegionTable(path, regionCount,
                                       "is not in the region list (" + counted(regionCount, "region", "regions") + ")",
                                       background, table))
        return problem;
    colours.assign(regionCount, std::nullopt);
    for (std::size_t n = 0; n < table.rows.size(); ++n)
        if (table.rows[n]) colours[n] = table.rows[n]->colour;
    return std::nullopt;
}
