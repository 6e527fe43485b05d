// Writes a Voronoi mask for the page benchmark (page_bench.js), which splits
// it into a map with regiontool split: SIZE x SIZE pixels of REGIONS flat
// colours.
//
// usage: page_mask MASK.png SIZE REGIONS

#include <cstdlib>
#include <iostream>
#include <string>

#include "split_inputs.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: page_mask MASK.png SIZE REGIONS" << std::endl;
        return 2;
    }
    char* end = nullptr;
    const unsigned long size = std::strtoul(argv[2], &end, 10);
    if (*end || size == 0 || size > 65536) {
        std::cerr << "page_mask: '" << argv[2] << "' is not a side to draw" << std::endl;
        return 2;
    }
    const unsigned long regions = std::strtoul(argv[3], &end, 10);
    if (*end || regions == 0 || regions > 0xFFFFFFFFul) {
        std::cerr << "page_mask: '" << argv[3] << "' is not a number of regions" << std::endl;
        return 2;
    }
    std::string reason;
    if (!writeVoronoiMask(argv[1], static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(regions), reason)) {
        std::cerr << "page_mask: " << argv[1] << ": " << reason << std::endl;
        return 1;
    }
    return 0;
}
