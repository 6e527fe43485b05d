#pragma once
// regionlist.dat: three little-endian uint32 (count, width, height), then
// `count` records of two little-endian uint32 (x, y). No magic, no checksum.
// Reading, writing and the one-line messages about a list; no graphics.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mapdata/region_entry.h"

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

// Reads the file at `path`; nothing when it cannot be opened. Memory and work
// are bounded by the file's size, never by the count in its header.
std::optional<RegionList> readRegionList(const std::filesystem::path& path);

// Why a region list could not be opened.
enum class Unreadable { Missing, NotARegularFile, NoAccess };
Unreadable whyUnreadable(const std::filesystem::path& path);

// The messages about a list, each a whole "path: reason" line without its
// line end.
std::string unreadableLine(const std::filesystem::path& path, Unreadable why);
// How the file falls short of its header (cut inside the header, fewer
// records than the count, a count beyond the limit); nothing when it does not.
std::optional<std::string> shortfallLine(const RegionList& list, const std::filesystem::path& path);
// The bytes after the last entry the header asks for; nothing when there are none.
std::optional<std::string> trailingBytesLine(const RegionList& list, const std::filesystem::path& path);

// The bytes of a complete region list, the count taken from `entries`;
// nothing when there are more than MAX_REGION_ENTRIES. Writing them is the
// caller's: the tools replace files in one step.
std::optional<std::string> encodeRegionList(std::uint32_t resolutionX, std::uint32_t resolutionY,
                                            const std::vector<RegionEntry>& entries);
