// A build without GDAL (the Windows ones): split reads painted masks only.
#include "regions/gis_source.h"

bool gisSupported() { return false; }

std::optional<std::string> readGisSource(const std::string& path, const GisOptions&, GisMap&) {
    return path +
           ": this build of regiontool reads PNG masks only; rasterise GIS data with GDAL into one "
           "(gdal_rasterize -a ID -ot UInt32 -ts W H SOURCE labels.tif, then gdaldem color-relief "
           "-exact_color_entry -alpha -of PNG labels.tif colours.txt mask.png) and split that";
}
