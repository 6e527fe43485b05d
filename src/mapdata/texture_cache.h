#pragma once

#include <cstddef>
#include <string>

// "region/region<n>.png" relative to the working directory (backslash on
// Windows). The number is plain decimal, never padded.
std::string regionImagePath(std::size_t regionNumber);

// Start-up stage: one texture per entry of regionEntries, placed or not, in
// entry order. An image that fails to load leaves an empty texture at its
// index (the graphics library says why on stderr), so no later index shifts.
// The list is reserved up front and never changes afterwards: sprites point
// into it.
void cacheRegionTextures();
