#pragma once
// CSV as RFC 4180 has it (quoted fields holding commas, quotes and line
// breaks), read through libcsv; and fields made safe to quote in an error
// line.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The largest CSV file read: far beyond any region table, and a bound on
// the time a hostile one can take.
inline constexpr std::uintmax_t MAX_CSV_BYTES = 256u << 20;
// The longest field read: a region's name or notes, never a document.
inline constexpr std::size_t MAX_CSV_FIELD_BYTES = 65536;

struct CsvRecord {
    std::size_t line;  // where it begins, from 1
    std::vector<std::string> fields;
};

// Takes each record as it is read; an error line stops the reading there.
using CsvRecordSink = std::function<std::optional<std::string>(CsvRecord& record)>;

// Reads the CSV file at `path` a block at a time, handing each record to
// `sink` as soon as it ends: blank lines skipped, fields exactly as written
// (nothing trimmed), lines ending in "\r\n", "\n" or a lone "\r", a UTF-8
// byte order mark at the start ignored. Memory holds one record. The error
// line "path: what" or "path:line: what" when it cannot be read, is not CSV,
// goes past the limits above (a field as soon as it grows past its limit),
// or as `sink` says.
std::optional<std::string> readCsvFile(const std::filesystem::path& path, const CsvRecordSink& sink);

// The same, of CSV text already in memory (`name` for error lines).
std::optional<std::string> parseCsv(const std::string& name, const std::string& text, const CsvRecordSink& sink);

// One record as a CSV line ending in "\n": fields quoted only where they must
// be (a comma, quote, line break, or space at either end).
std::string csvLine(const std::vector<std::string>& fields);

// `field` as an error line may show it, inside quotes: cut to a few dozen
// characters (at a whole UTF-8 character, "..." after) and every control
// character escaped (\n, \t, \xNN), so that a hostile table cannot forge
// lines or drive the terminal.
std::string fieldForError(const std::string& field);
