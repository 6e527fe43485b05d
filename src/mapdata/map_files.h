#pragma once
// The files of a map directory, named relative to the directory: the viewer
// reads them from its working directory, the tools from the one they are given.

#include <cstddef>
#include <string>

inline constexpr const char* REGION_LIST_FILE = "regionlist.dat";
inline constexpr const char* LABEL_FONT_FILE = "stdfont.ttf";
inline constexpr const char* REGION_IMAGE_DIR = "region";
// Not read by the viewer: the table of regions split writes beside a map.
inline constexpr const char* REGION_TABLE_FILE = "regions.csv";

// "region/region<n>.png" (backslash on Windows). The number is plain decimal,
// never padded.
std::string regionImagePath(std::size_t regionNumber);
