#pragma once
// regionlist.dat: three little-endian uint32 (count, width, height), then
// `count` records of two little-endian uint32 (x, y). No magic, no checksum.

#include <cstdint>
#include <string>
#include <vector>

#include "mapdata/map_state.h"

inline constexpr std::uint32_t REGION_LIST_HEADER_BYTES = 12;
inline constexpr std::uint32_t REGION_ENTRY_BYTES = 8;
// The most entries a list may hold: their size in bytes stays below 2^32.
inline constexpr std::uint32_t MAX_REGION_ENTRIES = 536870911;

// What one region list file holds, read without trusting its header.
struct RegionList {
    std::uint32_t nregs = 0;
    std::uint32_t resolutionX = 0;
    std::uint32_t resolutionY = 0;
    std::vector<RegionEntry> entries;  // only complete records, in file order
    std::uint64_t fileSize = 0;

    // The number of entries the header asks for that the list can take.
    std::uint32_t expectedEntries() const;
    // Bytes after the last entry the header asks for (never read).
    std::uint64_t trailingBytes() const;
};

// Reads the file at `path`. False, with `list` untouched, when it cannot be
// opened. Memory and work are bounded by the file's size, never by the count
// in its header.
bool readRegionList(const std::wstring& path, RegionList& list);

// Why `path` could not be opened: "no such file", "not a regular file" or
// "cannot be opened for reading".
std::string whyUnreadable(const std::string& path);

// One line saying how the file falls short of its header (cut inside the
// header, fewer records than the count, a count beyond the limit), or an
// empty string when it does not. `fileName` starts the line.
std::string describeShortfall(const RegionList& list, const std::string& fileName);

// Start-up stage: fills regionEntries, nregs, resolutionX and resolutionY
// from "regionlist.dat" in the working directory. A missing file leaves them
// empty and 0 without a word; one that exists but cannot be read, or falls
// short of its header, gets one line on stderr.
void loadRegionList();

// Writes a complete region list (count from `entries`) to `path` through a
// temporary file in the same directory and a rename, so a failed run never
// leaves a half-written list. False with `error` set on failure.
bool writeRegionList(const std::string& path, std::uint32_t resolutionX, std::uint32_t resolutionY,
                     const std::vector<RegionEntry>& entries, std::string& error);
