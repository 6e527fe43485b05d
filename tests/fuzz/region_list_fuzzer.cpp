// libFuzzer target for the region list reader: every input becomes
// regionlist.dat in a private directory, and what loadRegionList makes of it
// must match the bytes exactly, within memory bounded by the input's size.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mapdata/map_state.h"
#include "mapdata/region_list.h"

namespace {

std::ostringstream swallowed;  // the reader's stderr lines, not wanted here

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
    std::string pattern = (std::filesystem::temp_directory_path() / "region-list-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    std::cerr.rdbuf(swallowed.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out("regionlist.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    regionEntries = {};
    nregs = resolutionX = resolutionY = 0;
    swallowed.str({});

    loadRegionList();

    require(nregs == valueAt(data, size, 0), "count as the bytes give it");
    require(resolutionX == valueAt(data, size, 4), "width as the bytes give it");
    require(resolutionY == valueAt(data, size, 8), "height as the bytes give it");
    const std::size_t records = size >= 12 ? (size - 12) / 8 : 0;
    const std::size_t expected = std::min<std::size_t>({nregs, MAX_REGION_ENTRIES, records});
    require(regionEntries.size() == expected, "one entry per complete record the header asks for");
    require(regionEntries.capacity() <= records, "capacity bounded by the input's size");
    for (std::size_t i = 0; i < regionEntries.size(); ++i) {
        require(regionEntries[i].x == valueAt(data, size, 12 + 8 * i), "entry x equals its bytes");
        require(regionEntries[i].y == valueAt(data, size, 16 + 8 * i), "entry y equals its bytes");
    }
    const bool complaint = !swallowed.str().empty();
    require(complaint == (size < 12 || expected < nregs), "a line on stderr exactly when the file falls short");
    return 0;
}
