#pragma once
// Region maps from GIS vector data: every polygon feature of one layer of a
// data source GDAL reads (a Shapefile, GeoPackage, GeoJSON, ...) becomes a
// region, rasterised by GDAL on a grid the user names, with the feature's
// attributes as the user's columns of regions.csv and the layer's CRS kept
// beside the map. Builds without GDAL (the Windows ones) only say so.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/png_file.h"
#include "formats/region_table.h"
#include "maskmap/mask_split.h"

struct GisOptions {
    std::optional<std::uint32_t> width, height;   // --width, --height
    std::optional<double> resolution;             // --resolution, map units per pixel
    std::optional<std::array<double, 4>> extent;  // --extent MINX,MINY,MAXX,MAXY
    std::string layer, where, targetCrs, numberField;
    bool allTouched = false;
    std::uint64_t maxRegions = 0;
};

struct GisMap {
    // Each region's pixels in its colour (join's colour for its number),
    // transparent where no feature is: what a mask split would have read.
    RgbaImage mask;
    // Region n is element n; width 0 for a feature that owns no pixel (its
    // colour kept, so that it has a row) and for an unused number
    // (transparent, no row).
    std::vector<MaskRegion> byNumber;
    RegionTable attributes;  // the layer's fields, rows by number
    std::string worldText;   // the grid's world file
    std::string crsWkt;      // the map's CRS; empty when the source has none
    std::string layerName;
    std::uint64_t features = 0;       // regions given by features
    std::uint64_t overlapPixels = 0;  // pixels more than one feature claimed
    std::vector<std::string> notes;   // lines for the summary, each whole
};

// Whether `path` is read as GIS data rather than as a painted mask: any
// existing file or folder that is not a PNG image.
bool isGisSource(const std::string& path);

// Whether this build reads GIS data at all.
bool gisSupported();

// Reads the layer of `path` that `options` choose and rasterises it into
// `map`. The error line on failure, naming the file (and the feature's FID
// where one is at fault); nothing is written either way.
std::optional<std::string> readGisSource(const std::string& path, const GisOptions& options, GisMap& map);

// GDAL's reader, in a module of its own that readGisSource loads when it is
// first asked: GIS_READER_ENTRY, looked up by name there, gives it.
using GisReader = std::optional<std::string> (*)(const std::string& path, const GisOptions& options, GisMap& map);
using GisReaderEntry = GisReader (*)();
inline constexpr const char* GIS_READER_ENTRY = "regiontoolGisReader";

// Parses --extent's "MINX,MINY,MAXX,MAXY" (four numbers, NaN and infinity
// included, so that they are refused as an extent, naming the source).
std::optional<std::array<double, 4>> parseExtent(const std::string& text);
