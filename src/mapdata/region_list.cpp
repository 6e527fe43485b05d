#include "mapdata/region_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "mapdata/map_files.h"
#include "varnfile/varn_file.h"

std::uint32_t RegionList::expectedEntries() const { return std::min(nregs, MAX_REGION_ENTRIES); }

std::uint64_t RegionList::trailingBytes() const {
    const std::uint64_t needed =
        REGION_LIST_HEADER_BYTES + std::uint64_t{REGION_ENTRY_BYTES} * expectedEntries();
    return fileSize > needed ? fileSize - needed : 0;
}

bool readRegionList(const std::wstring& path, RegionList& list) {
    VarnFile file;
    if (!file.Open(path, EVarnFOpenMode::Read)) return false;

    RegionList read;
    read.fileSize = file.Size();
    file.Read(read.nregs);
    file.Read(read.resolutionX);
    file.Read(read.resolutionY);

    // Trust the header only as far as the file's size backs it.
    const std::uint64_t recordsInFile =
        read.fileSize > REGION_LIST_HEADER_BYTES
            ? (read.fileSize - REGION_LIST_HEADER_BYTES) / REGION_ENTRY_BYTES
            : 0;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(read.expectedEntries(), recordsInFile));
    read.entries.reserve(count);

    RegionEntry entry{};
    for (std::uint32_t i = 0; i < count; ++i) {
        file.Read(entry.x);
        file.Read(entry.y);
        if (!file.Good()) break;  // the file shrank under us: keep only whole records
        read.entries.push_back(entry);
    }
    file.Close();

    list = std::move(read);
    return true;
}

std::string whyUnreadable(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    return "cannot be opened for reading";
}

std::string describeShortfall(const RegionList& list, const std::string& fileName) {
    if (list.fileSize < REGION_LIST_HEADER_BYTES) {
        return fileName + ": header is cut short: the file has " + std::to_string(list.fileSize) +
               " of its " + std::to_string(REGION_LIST_HEADER_BYTES) + " bytes";
    }
    const std::string held = std::to_string(list.entries.size());
    if (list.nregs > MAX_REGION_ENTRIES) {
        return fileName + ": header lists " + std::to_string(list.nregs) +
               " regions, more than the limit of " + std::to_string(MAX_REGION_ENTRIES) +
               "; read " + held;
    }
    if (list.entries.size() < list.nregs) {
        return fileName + ": header lists " + std::to_string(list.nregs) +
               " regions but the file holds " + held;
    }
    return {};
}

void loadRegionList() {
    RegionList list;
    if (!readRegionList(std::filesystem::path(REGION_LIST_FILE).wstring(), list)) {
        // A map without a list is an empty map; a list that is there but
        // unreadable is a mistake worth a line.
        const std::string why = whyUnreadable(REGION_LIST_FILE);
        if (why != "no such file") std::cerr << REGION_LIST_FILE << ": " << why << std::endl;
        return;
    }

    const std::string shortfall = describeShortfall(list, REGION_LIST_FILE);
    if (!shortfall.empty()) std::cerr << shortfall << std::endl;

    nregs = list.nregs;
    resolutionX = list.resolutionX;
    resolutionY = list.resolutionY;
    regionEntries = std::move(list.entries);
}

namespace {

void appendLittleEndian(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

}  // namespace

bool writeRegionList(const std::string& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<RegionEntry>& entries, std::string& error) {
    if (entries.size() > MAX_REGION_ENTRIES) {
        error = path + ": " + std::to_string(entries.size()) + " regions, more than the limit of " +
                std::to_string(MAX_REGION_ENTRIES);
        return false;
    }
    std::string bytes;
    bytes.reserve(REGION_LIST_HEADER_BYTES + REGION_ENTRY_BYTES * entries.size());
    appendLittleEndian(bytes, static_cast<std::uint32_t>(entries.size()));
    appendLittleEndian(bytes, width);
    appendLittleEndian(bytes, height);
    for (const RegionEntry& entry : entries) {
        appendLittleEndian(bytes, entry.x);
        appendLittleEndian(bytes, entry.y);
    }

    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            error = temporary.string() + ": cannot write";
            return false;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, target, renameError);
    if (renameError) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = path + ": cannot replace: " + renameError.message();
        return false;
    }
    return true;
}
