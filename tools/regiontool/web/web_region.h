#pragma once
// A placed region as regiontool web's page gets it.

#include <cstdint>

struct WebRegion {
    std::uint32_t number, x, y;
    std::uint32_t width = 0, height = 0;  // 0 x 0 when its image cannot be loaded
};
