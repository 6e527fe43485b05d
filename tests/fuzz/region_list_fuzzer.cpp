// libFuzzer target for the region list reader: every input becomes a region
// list file in a private directory, and what readRegionList makes of it must
// match the bytes exactly, within memory bounded by the input's size.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "test_support.h"

namespace {

std::uint32_t valueAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    // A value cut short keeps the bytes present as its low bytes; the rest are 0.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < size; ++i) value |= std::uint32_t{data[offset + i]} << (8 * i);
    return value;
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The working directory for the whole run; libFuzzer ends the process
    // without unwinding, so it is never removed.
    static ScratchDir* const dir = new ScratchDir;
    (void)dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(REGION_LIST_FILE, std::string(reinterpret_cast<const char*>(data), size));
    const std::optional<RegionList> list = readRegionList(REGION_LIST_FILE);
    require(list.has_value(), "a regular file always opens");

    require(list->nregs == valueAt(data, size, 0), "count as the bytes give it");
    require(list->resolutionX == valueAt(data, size, 4), "width as the bytes give it");
    require(list->resolutionY == valueAt(data, size, 8), "height as the bytes give it");
    const std::size_t records = size >= 12 ? (size - 12) / 8 : 0;
    const std::size_t expected = std::min<std::size_t>({list->nregs, MAX_REGION_ENTRIES, records});
    require(list->entries.size() == expected, "one entry per complete record the header asks for");
    require(list->entries.capacity() <= records, "capacity bounded by the input's size");
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
        require(list->entries[i].x == valueAt(data, size, 12 + 8 * i), "entry x equals its bytes");
        require(list->entries[i].y == valueAt(data, size, 16 + 8 * i), "entry y equals its bytes");
    }
    const bool complaint = shortfallLine(*list, REGION_LIST_FILE).has_value();
    require(complaint == (size < 12 || expected < list->nregs), "a complaint exactly when the file falls short");
    const std::size_t used =
        12 + 8 * static_cast<std::size_t>(std::min<std::uint32_t>(list->nregs, MAX_REGION_ENTRIES));
    require(list->trailingBytes() == (size > used ? size - used : 0),
            "trailing bytes counted past the header's entries");
    return 0;
}
