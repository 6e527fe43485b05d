#include "formats/csv_table.h"

#include <csv.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/thousands.h"

namespace {

// How many bytes of a field an error line shows.
constexpr std::size_t FIELD_SHOWN_BYTES = 40;

struct Reading {
    std::vector<CsvRecord>* records = nullptr;
    std::vector<std::string> fields;
    std::size_t line = 1;            // the physical line being fed to the parser
    std::size_t chunkEnd = 0;         // where that line ends in the text
    std::size_t breaksInRecord = 0;   // line breaks inside the record's quoted fields
    std::size_t longFieldLine = 0;    // the record of the first field past the limit
    std::size_t lineAfterRecord = 1;  // the line after the last whole record
    std::size_t endOfRecord = 0;      // where that line begins in the text
};

// Where the line that begins at `at` ends, after its line break: "\r\n",
// "\n", or a lone "\r" as classic Mac files end lines. The end of the text
// when it has none.
std::size_t lineEnd(const std::string& text, std::size_t at) {
    const std::size_t found = text.find_first_of("\r\n", at);
    if (found == std::string::npos) return text.size();
    return found + (text.compare(found, 2, "\r\n") == 0 ? 2 : 1);
}

// How many line breaks `text` holds, counted as lineEnd() ends lines.
std::size_t lineBreaks(const std::string& text) {
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        breaks += text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
    return breaks;
}

// The line where the record being read begins: after the last whole one
// and the blank lines the parser skips.
std::size_t recordStartLine(const Reading& reading, const std::string& text) {
    std::size_t at = reading.endOfRecord, line = reading.lineAfterRecord;
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) {
        at = lineEnd(text, at);
        ++line;
    }
    return line;
}

void endField(void* bytes, std::size_t size, void* data) {
    auto& reading = *static_cast<Reading*>(data);
    if (size > MAX_CSV_FIELD_BYTES && reading.longFieldLine == 0) reading.longFieldLine = reading.line;
    const char* text = static_cast<const char*>(bytes);
    reading.fields.emplace_back(text ? text : "", text ? size : 0);
    reading.breaksInRecord += lineBreaks(reading.fields.back());
}

void endRecord(int, void* data) {
    auto& reading = *static_cast<Reading*>(data);
    // A record that ends on a line break has been fed that line already.
    reading.records->push_back({reading.line - reading.breaksInRecord, std::move(reading.fields)});
    reading.fields.clear();
    reading.breaksInRecord = 0;
    reading.lineAfterRecord = reading.line + 1;
    reading.endOfRecord = reading.chunkEnd;
}

// Nothing is trimmed: a field is what the file holds.
int noSpace(unsigned char) { return 0; }

}  // namespace

std::optional<std::string> parseCsv(const std::string& name, const std::string& text,
                                    std::vector<CsvRecord>& records) {
    records.clear();
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) return name + ": out of memory";
    csv_set_space_func(&parser, noSpace);
    Reading reading;
    reading.records = &records;
    std::optional<std::string> problem;
    // One physical line at a time, so that every record knows its line;
    // past the byte order mark spreadsheets put before UTF-8.
    std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (at < text.size() && !problem) {
        const std::size_t end = lineEnd(text, at);
        const bool broken = end > at && (text[end - 1] == '\n' || text[end - 1] == '\r');
        reading.chunkEnd = end;
        if (csv_parse(&parser, text.data() + at, end - at, endField, endRecord, &reading) != end - at)
            problem = name + ":" + std::to_string(recordStartLine(reading, text)) + ": not CSV: " +
                      (csv_error(&parser) == CSV_EPARSE ? "a quote inside a field that is not quoted whole"
                                                        : csv_strerror(csv_error(&parser)));
        if (!problem && reading.longFieldLine != 0)
            problem = name + ":" + std::to_string(reading.longFieldLine) + ": a field longer than " +
                      withThousands(MAX_CSV_FIELD_BYTES) + " bytes";
        at = end;
        if (broken) ++reading.line;
    }
    if (!problem && csv_fini(&parser, endField, endRecord, &reading) != 0)
        problem = name + ":" + std::to_string(recordStartLine(reading, text)) +
                  ": not CSV: a quoted field is not closed";
    if (!problem && reading.longFieldLine != 0)
        problem = name + ":" + std::to_string(reading.longFieldLine) + ": a field longer than " +
                  withThousands(MAX_CSV_FIELD_BYTES) + " bytes";
    csv_free(&parser);
    if (problem) records.clear();
    return problem;
}

std::optional<std::string> readCsvFile(const std::filesystem::path& path, std::vector<CsvRecord>& records) {
    const std::string name = path.string();
    const std::string tooLarge = name + ": more than the " + withThousands(MAX_CSV_BYTES) + " bytes a table may have";
    std::string text;
#ifdef _WIN32
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        return name + ": not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return name + ": cannot be opened for reading";
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        text.append(block.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > MAX_CSV_BYTES) return tooLarge;
    }
    if (in.bad()) return name + ": read error";
#else
    // Opened without waiting: a pipe or a device given as a table is
    // refused at once, never waited on or read without end.
    const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return name + ": cannot be opened for reading: " + std::strerror(errno);
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return name + ": not a regular file";
    }
    if (static_cast<std::uint64_t>(status.st_size) > MAX_CSV_BYTES) {
        ::close(file);
        return tooLarge;
    }
    // A block at a time and no more than the limit, whatever the size said
    // (a file may grow): memory follows the table, not the limit.
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(file, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(file);
            return name + ": read error: " + std::strerror(error);
        }
        if (got == 0) break;
        text.append(block.data(), static_cast<std::size_t>(got));
        if (text.size() > MAX_CSV_BYTES) {
            ::close(file);
            return tooLarge;
        }
    }
    ::close(file);
#endif
    return parseCsv(name, text, records);
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        const std::string& field = fields[i];
        const bool quoted = field.find_first_of(",\"\r\n") != std::string::npos ||
                            (!field.empty() && (field.front() == ' ' || field.back() == ' ' ||
                                                field.front() == '\t' || field.back() == '\t'));
        if (!quoted) {
            line += field;
            continue;
        }
        // libcsv's writer quotes and doubles the quotes: at most twice the
        // field and its two quotes.
        std::string written(field.size() * 2 + 2, '\0');
        written.resize(csv_write(written.data(), written.size(), field.data(), field.size()));
        line += written;
    }
    return line + '\n';
}

std::string fieldForError(const std::string& field) {
    std::size_t keep = field.size();
    if (keep > FIELD_SHOWN_BYTES) {
        keep = FIELD_SHOWN_BYTES;
        // Back to the start of a UTF-8 character.
        while (keep > 0 && (static_cast<unsigned char>(field[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string shown;
    for (std::size_t i = 0; i < keep; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    if (keep < field.size()) shown += "...";
    return "'" + shown + "'";
}
