#pragma once
// A map's CRS as WKT, in a .prj file beside it as GIS programs keep one:
// regions.prj in a map directory, MASK.prj beside a mask.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr const char* MAP_CRS_FILE = "regions.prj";

// The most bytes of a .prj: a CRS in WKT is a few kilobytes.
inline constexpr std::uintmax_t MAX_CRS_FILE_BYTES = 64 << 10;

// IMAGE.prj for IMAGE.png, when there is one.
std::optional<std::filesystem::path> crsFileBeside(const std::filesystem::path& image);

// Reads the .prj at `path` into `text`. The error line "path: what" when it
// cannot be read, is too large or is not text.
std::optional<std::string> readCrsFile(const std::filesystem::path& path, std::string& text);
