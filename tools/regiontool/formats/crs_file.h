#pragma once
// A map's CRS as WKT, in a .prj file beside it as GIS programs keep one:
// regions.prj in a map directory, MASK.prj beside a mask.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

inline constexpr const char* MAP_CRS_FILE = "regions.prj";

// EPSG:4326 in longitude and latitude, GeoJSON's own frame.
inline constexpr unsigned WGS84_LONGITUDE_LATITUDE = 4326;

// The most bytes of a .prj: a CRS in WKT is a few kilobytes.
inline constexpr std::uintmax_t MAX_CRS_FILE_BYTES = 64 << 10;

// IMAGE.prj for IMAGE.png, when there is one.
std::optional<std::filesystem::path> crsFileBeside(const std::filesystem::path& image);

// The EPSG code of the CRS itself in `wkt` (its outermost AUTHORITY or ID,
// WKT 1 or 2), or nothing when it has none.
std::optional<unsigned> epsgCodeOf(const std::string& wkt);

// Reads the .prj at `path` into `text`. The error line "path: what" when it
// cannot be read, is too large or is not text.
std::optional<std::string> readCrsFile(const std::filesystem::path& path, std::string& text);
