/*
 * Turns a region list file into a RegionList, and entries back into file bytes, with the messages
 * that explain a bad file. Reading takes the header first, then as many whole records as both the
 * header and the file size allow, and keeps the header's own count next to what was really read.
 * The message functions work from that difference and don't open the file again. The encoder
 * writes the same layout as the reader expects, so a change to one needs the other.
 */
#include "mapdata/region_list.h"

#include <algorithm>

#include "varnfile/varn_file.h"

namespace {

// "1 region", "2 regions".
std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
std::string regionCount(std::uint64_t count) { return counted(count, "region", "regions"); }

}  // namespace

std::uint32_t RegionList::expectedEntries() const { return std::min(nregs, MAX_REGION_ENTRIES); }

// The sum is done in 64 bits because at the limit 12 + 8 * 536870911 = 4294967300 no longer fits
// in 32. A file shorter than needed gives 0, where a plain subtraction would wrap to a huge
// number.
std::uint64_t RegionList::trailingBytes() const {
    const std::uint64_t needed = REGION_LIST_HEADER_BYTES + std::uint64_t{REGION_ENTRY_BYTES} * expectedEntries();
    return fileSize > needed ? fileSize - needed : 0;
}

std::optional<RegionList> readRegionList(const std::filesystem::path& path) {
    VarnFile file;
    if (!file.Open(path.wstring(), EVarnFOpenMode::Read)) return std::nullopt;

    RegionList read;
    read.fileSize = file.Size();
    file.Read(read.nregs);
    file.Read(read.resolutionX);
    file.Read(read.resolutionY);

    // Trust the header only as far as the file's size backs it.
    const std::uint64_t recordsInFile =
        read.fileSize > REGION_LIST_HEADER_BYTES ? (read.fileSize - REGION_LIST_HEADER_BYTES) / REGION_ENTRY_BYTES : 0;
    // With a header count of 10 and a 40-byte file, (40 - 12) / 8 = 3 records are read and the 4
    // bytes left over are dropped. The cast loses nothing, as the minimum never exceeds
    // MAX_REGION_ENTRIES.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(read.expectedEntries(), recordsInFile));
    read.entries.reserve(count);

    RegionEntry entry{};
    for (std::uint32_t i = 0; i < count; ++i) {
        file.Read(entry.x);
        file.Read(entry.y);
        if (!file.Good()) break;  // the file shrank under us: keep only whole records
        read.entries.push_back(entry);
    }
    file.Close();
    return read;
}

// Existence is tested first, since a missing path is not a regular file either. The error_code
// overload of status reports a failure without throwing.
Unreadable whyUnreadable(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return Unreadable::Missing;
    if (!std::filesystem::is_regular_file(status)) return Unreadable::NotARegularFile;
    return Unreadable::NoAccess;
}

std::string unreadableLine(const std::filesystem::path& path, Unreadable why) {
    switch (why) {
        case Unreadable::Missing:
            return path.string() + ": no such file";
        case Unreadable::NotARegularFile:
            return path.string() + ": not a regular file";
        case Unreadable::NoAccess:
            break;
    }
    return path.string() + ": cannot be opened for reading";
}

// The order of the tests matters: a count over the limit also exceeds the entries held, so the
// last test would report it as a short file.
std::optional<std::string> shortfallLine(const RegionList& list, const std::filesystem::path& path) {
    if (list.fileSize < REGION_LIST_HEADER_BYTES) {
        return path.string() + ": header is cut short: the file has " + std::to_string(list.fileSize) + " of its " +
               std::to_string(REGION_LIST_HEADER_BYTES) + " bytes";
    }
    const std::string held = std::to_string(list.entries.size());
    if (list.nregs > MAX_REGION_ENTRIES) {
        return path.string() + ": header lists " + regionCount(list.nregs) + ", more than the limit of " +
               std::to_string(MAX_REGION_ENTRIES) + "; read " + held;
    }
    if (list.entries.size() < list.nregs) {
        return path.string() + ": header lists " + regionCount(list.nregs) + " but the file holds " + held;
    }
    return std::nullopt;
}

std::optional<std::string> trailingBytesLine(const RegionList& list, const std::filesystem::path& path) {
    if (list.trailingBytes() == 0) return std::nullopt;
    return path.string() + ": " + counted(list.trailingBytes(), "byte", "bytes") + " after the last of its " +
           regionCount(list.nregs) + " (ignored)";
}

namespace {

// Shifting, not copying memory, fixes the byte order on every host: 258 becomes 2, 1, 0, 0.
void appendLittleEndian(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

}  // namespace

std::optional<std::string> encodeRegionList(std::uint32_t width, std::uint32_t height,
                                            const std::vector<RegionEntry>& entries) {
    // Checked before the count is narrowed to 32 bits below.
    if (entries.size() > MAX_REGION_ENTRIES) return std::nullopt;
    std::string bytes;
    bytes.reserve(REGION_LIST_HEADER_BYTES + REGION_ENTRY_BYTES * entries.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(entries.size()));
    appendLittleEndian(bytes, width);
    appendLittleEndian(bytes, height);
    for (const RegionEntry& entry : entries) {
        appendLittleEndian(bytes, entry.x);
        appendLittleEndian(bytes, entry.y);
    }
    return bytes;
}
