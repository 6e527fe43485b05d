#include "formats/csv_table.h"

#include <csv.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "cli/thousands.h"

namespace {

// How many bytes of a field an error line shows.
constexpr std::size_t FIELD_SHOWN_BYTES = 40;
// How much of the file is read at a time.
constexpr std::size_t BLOCK_BYTES = 1 << 16;
// libcsv's state between records.
constexpr int ROW_NOT_BEGUN = 0;

// Records as the bytes of a file arrive: each is handed on as soon as it
// ends, with the line it begins on, so that memory holds one record and
// the first bad line is found as soon as it is read.
class CsvStream {
public:
    CsvStream(std::string name, const CsvRecordSink& sink) : name_(std::move(name)), sink_(sink) {
        ok_ = csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) == 0;
        if (!ok_) problem_ = name_ + ": out of memory";
        // Nothing is trimmed: a field is what the file holds.
        if (ok_) csv_set_space_func(&parser_, [](unsigned char) { return 0; });
    }
    ~CsvStream() {
        if (ok_) csv_free(&parser_);
    }
    CsvStream(const CsvStream&) = delete;
    CsvStream& operator=(const CsvStream&) = delete;

    // Takes the next bytes of the file; false once something is wrong.
    bool feed(const char* data, std::size_t size) {
        if (problem_) return false;
        if (fedBytes_ == 0 && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            // The byte order mark spreadsheets put before UTF-8.
            data += 3;
            size -= 3;
        }
        fedBytes_ += size;
        std::size_t at = 0;
        // The "\n" of a "\r\n" that the last block cut in two.
        if (afterCR_ && size > 0 && data[0] == '\n') {
            if (!feedPiece(data, 1, false)) return false;
            at = 1;
        }
        afterCR_ = false;
        // One physical line at a time, so that every record knows its line.
        while (at < size) {
            const char* const stop =
                std::find_if(data + at, data + size, [](char c) { return c == '\n' || c == '\r'; });
            if (stop == data + size) return feedPiece(data + at, size - at, false);
            std::size_t end = static_cast<std::size_t>(stop - data) + 1;
            // "\r\n" is one line break; a "\r" that ends the block may be
            // the first half of one.
            if (*stop == '\r' && end < size && data[end] == '\n') {
                ++end;
            } else if (*stop == '\r' && end == size) {
                afterCR_ = true;
            }
            if (!feedPiece(data + at, end - at, true)) return false;
            at = end;
        }
        return true;
    }

    // The end of the file; false when something is wrong.
    bool finish() {
        if (problem_) return false;
        if (csv_fini(&parser_, endField, endRecord, this) != 0 && !problem_)
            problem_ = at(recordLine_) + "not CSV: a quoted field is not closed";
        if (!problem_) longFieldCheck();
        return !problem_;
    }

    const std::optional<std::string>& problem() const { return problem_; }

private:
    std::string at(std::size_t line) const { return name_ + ":" + std::to_string(line) + ": "; }

    bool feedPiece(const char* data, std::size_t size, bool endsLine) {
        bool blank = true;
        for (std::size_t i = 0; i < size && blank; ++i) blank = data[i] == '\n' || data[i] == '\r';
        // A record begins on the first line that is not blank after the last.
        if (parser_.pstate == ROW_NOT_BEGUN && !blank && fields_.empty()) recordLine_ = line_;
        if (csv_parse(&parser_, data, size, endField, endRecord, this) != size && !problem_)
            problem_ = at(recordLine_) + "not CSV: " +
                       (csv_error(&parser_) == CSV_EPARSE ? "a quote inside a field that is not quoted whole"
                                                          : csv_strerror(csv_error(&parser_)));
        if (!problem_) longFieldCheck();
        if (endsLine) ++line_;
        return !problem_;
    }

    // A field past the limit is refused as it grows, never held whole.
    void longFieldCheck() {
        if (parser_.entry_pos > MAX_CSV_FIELD_BYTES || longField_)
            problem_ = at(recordLine_) + "a field longer than " + withThousands(MAX_CSV_FIELD_BYTES) + " bytes";
    }

    static void endField(void* bytes, std::size_t size, void* data) {
        auto& self = *static_cast<CsvStream*>(data);
        if (self.problem_) return;
        if (size > MAX_CSV_FIELD_BYTES) {
            self.longField_ = true;
            return;
        }
        const char* text = static_cast<const char*>(bytes);
        self.fields_.emplace_back(text ? text : "", text ? size : 0);
    }

    static void endRecord(int, void* data) {
        auto& self = *static_cast<CsvStream*>(data);
        if (self.problem_ || self.longField_) return;
        CsvRecord record{self.recordLine_, std::move(self.fields_)};
        self.fields_.clear();
        if (auto problem = self.sink_(record)) self.problem_ = std::move(problem);
    }

    std::string name_;
    const CsvRecordSink& sink_;
    csv_parser parser_{};
    bool ok_ = false;
    std::vector<std::string> fields_;  // of the record being read
    std::size_t line_ = 1;             // the physical line being fed
    std::size_t recordLine_ = 1;       // where the record being read began
    std::uint64_t fedBytes_ = 0;
    bool afterCR_ = false;  // the last block ended in "\r"
    bool longField_ = false;
    std::optional<std::string> problem_;
};

}  // namespace

std::optional<std::string> parseCsv(const std::string& name, const std::string& text, const CsvRecordSink& sink) {
    CsvStream stream(name, sink);
    if (!stream.feed(text.data(), text.size()) || !stream.finish()) return stream.problem();
    return std::nullopt;
}

std::optional<std::string> readCsvFile(const std::filesystem::path& path, const CsvRecordSink& sink) {
    const std::string name = path.string();
    const std::string tooLarge = name + ": more than the " + withThousands(MAX_CSV_BYTES) + " bytes a table may have";
    std::uint64_t total = 0;
#ifdef _WIN32
    std::error_code error;
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        return name + ": not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return name + ": cannot be opened for reading";
    CsvStream stream(name, sink);
    std::vector<char> block(BLOCK_BYTES);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        if (total > MAX_CSV_BYTES) return tooLarge;
        if (!stream.feed(block.data(), got)) return stream.problem();
    }
    if (in.bad()) return name + ": read error";
#else
    // Opened without waiting: a pipe or a device given as a table is
    // refused at once, never waited on or read without end.
    const int file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return name + ": cannot be opened for reading: " + std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file};
    struct stat status;
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return name + ": not a regular file";
    if (static_cast<std::uint64_t>(status.st_size) > MAX_CSV_BYTES) return tooLarge;
    // A block at a time, each parsed as it comes, and no more than the
    // limit whatever the size said (a file may grow).
    CsvStream stream(name, sink);
    std::vector<char> block(BLOCK_BYTES);
    for (;;) {
        const ssize_t got = ::read(file, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return name + ": read error: " + std::strerror(errno);
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > MAX_CSV_BYTES) return tooLarge;
        if (!stream.feed(block.data(), static_cast<std::size_t>(got))) return stream.problem();
    }
#endif
    if (!stream.finish()) return stream.problem();
    return std::nullopt;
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
