/*
 * Turns a region table in CSV form into rows keyed by region number, and builds the text of such a
 * table from a list of regions. Reading goes record by record: the header fixes where the columns
 * are, and each later row is checked against it and against the numbers and colours already taken.
 * The first problem found is returned as the error line. The two functions at the end go through
 * the same reader, with the length of a region list as the limit for the numbers.
 */
#include "formats/region_table.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "cli/numbers.h"
#include "cli/thousands.h"
#include "formats/colours.h"
#include "formats/csv_table.h"
#include "maskmap/colour_words.h"

namespace {

// The columns split writes, in this order. A table may have them in any
// order, or only the first two (one made by hand); columns of other names
// are the user's.
const char* const COLUMNS[] = {"region", "colour", "x", "y", "width", "height", "pixels"};
constexpr std::size_t COLUMN_COUNT = sizeof COLUMNS / sizeof COLUMNS[0];

}  // namespace

namespace {

// Reads a region table record by record: the header first, then each row
// checked as it comes.
class RegionTableReader {
public:
    // The reader keeps references to its arguments, so they must outlive it.
    RegionTableReader(const std::filesystem::path& path, std::uint64_t numberLimit, const std::string& beyondLimit,
                      const std::optional<Rgba>& background, RegionTable& table)
        : path_(path), numberLimit_(numberLimit), beyondLimit_(beyondLimit), background_(background), table_(table) {
        // Emptied before anything is read: after a failed read the table holds the rows up to the
        // problem, never a mix with earlier contents.
        table_ = RegionTable{};
    }

    std::optional<std::string> take(CsvRecord& record) {
        if (!headerRead_) {
            headerRead_ = true;
            return readHeader(record);
        }
        return readRow(record);
    }
    bool headerRead() const { return headerRead_; }

private:
    std::string problem(std::size_t line, const std::string& what) const {
        return path_.string() + ":" + std::to_string(line) + ": " + what;
    }

    // The columns by their names: a spreadsheet may have moved them.
    std::optional<std::string> readHeader(const CsvRecord& record) {
        // Kept for the rows to come: its length is the most fields a row may have and the length
        // short rows are filled up to.
        header_ = record.fields;
        std::unordered_map<std::string, std::size_t> columnOf;
        for (std::size_t c = 0; c < header_.size(); ++c) {
            const std::string& name = header_[c];
            if (name.empty())
                return problem(record.line, "column " + std::to_string(c + 1) + " of the header has no name");
            // emplace leaves an earlier entry alone, so on a repeat `first` is the earlier column.
            // "region,colour,region" fails at c = 2 as columns 1 and 3, counted from 1 for the
            // reader.
            const auto [first, fresh] = columnOf.emplace(name, c);
            if (!fresh)
                return problem(record.line, "columns " + std::to_string(first->second + 1) + " and " +
                                                std::to_string(c + 1) + " are both named " + fieldForError(name));
            if (name == COLUMNS[0]) {
                regionAt_ = c;
            } else if (name == COLUMNS[1]) {
                colourAt_ = c;
            } else if (std::find(COLUMNS, COLUMNS + COLUMN_COUNT, name) == COLUMNS + COLUMN_COUNT) {
                // The remaining fixed columns (x to pixels) fall through all three branches: they
                // are accepted, but their values are not read back.
                userAt_.push_back(c);
            }
        }
        if (regionAt_ == NONE || colourAt_ == NONE)
            return problem(record.line, std::string("not a region table: the header has no '") +
                                            (regionAt_ == NONE ? COLUMNS[0] : COLUMNS[1]) + "' column");
        // Same order as userAt_, so element c of a row's extra fields belongs to element c of
        // extraHeader.
        for (const std::size_t c : userAt_) table_.extraHeader.push_back(header_[c]);
        return std::nullopt;
    }

    // Checks one row and stores it only when every check has passed. The order matters: the
    // lengths come before the indexing, and the number's range before it is narrowed to 32 bits.
    std::optional<std::string> readRow(CsvRecord& record) {
        std::vector<std::string>& fields = record.fields;
        if (fields.size() > header_.size())
            return problem(record.line, std::to_string(fields.size()) + " fields, more than the header's " +
                                            std::to_string(header_.size()));
        // A row may stop early once it has both needed fields. Under "region,colour,note", "5" is
        // refused (1 <= 1) while "5,#ff0000" passes with an empty note.
        if (fields.size() <= std::max(regionAt_, colourAt_))
            return problem(record.line, "expected a region and a colour, got " + fieldForError(fields[0]));
        // Gives each stored row one field per user column, which regionTableText relies on when it
        // indexes them. It must come before the references below, as growing the vector could
        // leave them dangling.
        fields.resize(header_.size());
        const std::string& numberField = fields[regionAt_];
        const std::string& colourField = fields[colourAt_];
        const auto number = parseDigits(numberField);
        if (!number) return problem(record.line, "region " + fieldForError(numberField) + " is not a whole number");
        // Whatever its length: a number a region list cannot hold (it counts
        // in 32 bits) is beyond any limit. Lines name it as a number,
        // leading zeros left out.
        if (*number >= numberLimit_ || *number >= UINT32_MAX)
            return problem(record.line,
                           "region " + (*number == UINT64_MAX ? fieldForError(numberField) : std::to_string(*number)) +
                               " " + beyondLimit_);
        const std::string numberText = std::to_string(*number);
        const auto colour = parseColour(colourField, true);
        if (!colour)
            return problem(record.line, "colour " + fieldForError(colourField) + " is not #rrggbb or #rrggbbaa");
        const auto index = static_cast<std::uint32_t>(*number);
        // Compared as numbers, so "7" and "007" are the same region.
        if (table_.rows.count(index)) return problem(record.line, "region " + numberText + " has a second row");
        if ((*colour)[3] == 0)
            return problem(record.line, "region " + numberText + "'s colour " + colourField + " is transparent");
        if (background_ && *colour == *background_)
            return problem(record.line,
                           "region " + numberText + "'s colour " + colourField + " is the --background colour");
        // Claims the colour for this region. If it was taken, `other` is the entry of the region
        // that had it first, which the message names.
        const auto [other, fresh] = numberOfColour_.emplace(colourWord(*colour), static_cast<std::uint32_t>(*number));
        if (!fresh)
            return problem(record.line, "region " + numberText + " has the colour " + colourField + " of region " +
                                            std::to_string(other->second));
        // Must run before the row is added, while end() still tells of the earlier rows only. For
        // regions 3, 9, 5 it is set at 3 (>= 0) and 9 (>= 4), but not at 5 (< 10).
        if (index >= table_.end()) table_.highestAt = path_.string() + ":" + std::to_string(record.line);
        RegionRow row{*colour, {}};
        // Moves the strings out of the caller's record, which is why the region and colour fields
        // are not in userAt_ and the messages come first.
        for (const std::size_t c : userAt_) row.extra.push_back(std::move(fields[c]));
        table_.rows.emplace(index, std::move(row));
        return std::nullopt;
    }

    // No column can have this index, so it stands for a column not found yet.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const std::filesystem::path& path_;
    std::uint64_t numberLimit_;
    const std::string& beyondLimit_;
    const std::optional<Rgba>& background_;
    RegionTable& table_;
    bool headerRead_ = false;
    std::vector<std::string> header_;
    std::size_t regionAt_ = NONE, colourAt_ = NONE;
    std::vector<std::size_t> userAt_;
    // Region number by colour word, to find a colour given twice without searching the rows.
    std::unordered_map<std::uint32_t, std::uint32_t> numberOfColour_;
};

}  // namespace

std::optional<std::string> readRegionTable(const std::filesystem::path& path, std::uint64_t numberLimit,
                                           const std::string& beyondLimit, const std::optional<Rgba>& background,
                                           RegionTable& table) {
    RegionTableReader reader(path, numberLimit, beyondLimit, background, table);
    if (auto problem = readCsvFile(path, [&](CsvRecord& record) { return reader.take(record); })) return problem;
    // A file with no record at all never reaches the checks of the header. A header without rows
    // is accepted and gives an empty table.
    if (!reader.headerRead()) return path.string() + ": empty, not a region table";
    return std::nullopt;
}

bool isFixedColumn(const std::string& name) {
    // An exact comparison, as in readHeader: "Region" with a capital is a user's column.
    return std::find(COLUMNS, COLUMNS + COLUMN_COUNT, name) != COLUMNS + COLUMN_COUNT;
}

std::string regionTableText(const std::vector<MaskRegion>& byNumber, const RegionTable* extra) {
    std::vector<std::string> fields(COLUMNS, COLUMNS + COLUMN_COUNT);
    if (extra) fields.insert(fields.end(), extra->extraHeader.begin(), extra->extraHeader.end());
    std::string text = csvLine(fields);
    const std::size_t extraCount = extra ? extra->extraHeader.size() : 0;
    for (std::size_t n = 0; n < byNumber.size(); ++n) {
        const MaskRegion& r = byNumber[n];
        const bool inMask = r.width > 0;
        // Skipped regions leave a gap, since n is the region's number and not a count of lines.
        if (!inMask && r.colour[3] == 0) continue;
        // Starts the line afresh; the fields pushed from here on must follow the order of COLUMNS.
        fields.assign({std::to_string(n), colourText(r.colour)});
        // A region outside the mask gets four empty cells rather than zeros, which would read as a
        // real box at the corner.
        for (const std::uint64_t value :
             {std::uint64_t{r.left}, std::uint64_t{r.top}, std::uint64_t{r.width}, std::uint64_t{r.height}})
            fields.push_back(inMask ? std::to_string(value) : "");
        fields.push_back(std::to_string(r.pixels));
        if (extraCount > 0) {
            const RegionRow* const row = extra->row(n);
            // A region without a row in `extra` gets empty cells, so that all lines have as many
            // fields as the header.
            for (std::size_t c = 0; c < extraCount; ++c) fields.push_back(row ? row->extra[c] : std::string());
        }
        text += csvLine(fields);
    }
    return text;
}

std::optional<std::string> readListTable(const std::filesystem::path& path, std::size_t regionCount,
                                         const std::optional<Rgba>& background, RegionTable& table) {
    // Regions count from 0, so with 10 in the list the highest number taken is 9.
    return readRegionTable(path, regionCount,
                           "is not in the region list (" + counted(regionCount, "region", "regions") + ")", background,
                           table);
}

std::optional<std::string> readRegionColours(const std::filesystem::path& path, std::size_t regionCount,
                                             const std::optional<Rgba>& background,
                                             std::vector<std::optional<Rgba>>& colours) {
    RegionTable table;
    if (auto problem = readListTable(path, regionCount, background, table)) return problem;
    // Only reached after a good read, so a failure leaves the caller's colours as they were. The
    // indexing below stays in range because readListTable refuses numbers from regionCount up.
    colours.assign(regionCount, std::nullopt);
    for (const auto& [n, row] : table.rows) colours[n] = row.colour;
    return std::nullopt;
}
