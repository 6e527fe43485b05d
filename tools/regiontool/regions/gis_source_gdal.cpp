/*
 * Turns one vector layer into a grid of labels, and that into a coloured mask, a box for each
 * region and a table of attributes. readWithGdal settles the layer, filter, fields, CRS and extent
 * first, because the grid's size depends on them, then hands each polygon to Rasteriser, which
 * burns batches into memory that readWithGdal owns. The mask's bytes hold labels until the grid is
 * closed and colours after the last scan, so that order is fixed. A failure returns at once with
 * one line, when `map` may already be partly filled.
 */
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/thousands.h"
#include "formats/csv_table.h"
#include "regions/gis_source.h"
#include "regions/region_colours.h"

namespace fs = std::filesystem;

namespace {

// Features rasterised in one call: few enough that their geometries stay a
// small part of the memory, many enough that the calls cost little.
constexpr std::size_t BATCH_FEATURES = 256;
// The second limit on a batch, in vertices: a few very detailed polygons fill it long before 256
// features have gathered.
constexpr std::size_t BATCH_POINTS = 1 << 20;
// Unplaced features named in the summary.
constexpr std::size_t NAMED_UNPLACED = 3;

// GDAL's messages are caught rather than printed: each failure becomes the
// one error line, with GDAL's own words for what it found.
class QuietGdal {
public:
    // The handler goes on a stack, so each push needs its pop, which the destructor gives on every
    // return. The reset keeps an error from before this object out of the first message.
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

// Reads GDAL's last error, which stays set until something resets it; callers therefore reset it
// before the call they want to report on. Line breaks become spaces to keep the error on one line,
// and with no message the result is empty, so it can be appended as it is.
std::string gdalMessage() {
    std::string message = CPLGetLastErrorMsg();
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return message.empty() ? std::string() : " (" + message + ")";
}

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;
struct FeatureDeleter {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};
using Feature = std::unique_ptr<OGRFeature, FeatureDeleter>;

// to_chars without a precision writes the fewest digits that read back as the same double,
// whatever the locale: 0.1 gives "0.1". The longest such text is well under 32 characters, so the
// result needs no check.
std::string shortestNumber(double value) {
    if (value == 0) value = 0;  // no "-0"
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Dates and times as ISO 8601: 2024-05-01, 13:45:07(.250), both with a 'T'
// between, and the zone GDAL knows (Z, +02:00), none when it knows none.
std::string isoDateTime(OGRFeature& feature, int field, OGRFieldType type) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0;
    feature.GetFieldAsDateTime(field, &year, &month, &day, &hour, &minute, &second, &zone);
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    std::string time = twoDigits(hour) + ":" + twoDigits(minute) + ":";
    const double whole = std::floor(second);
    time += twoDigits(static_cast<int>(whole));
    // Rounding could reach 1000, which would print as four digits. A second of 7.9996 has 999.6
    // thousandths left, rounds to 1000 and is held at .999; 7.25 gives .250.
    const int millis = std::min(999, static_cast<int>(std::lround((second - whole) * 1000)));
    if (millis > 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%03d", millis);
        time += fraction;
    }
    if (zone == 100) {
        time += "Z";
    } else if (zone > 1) {
        // GDAL counts zones in quarter hours around 100, which is UTC. 108 gives 120 minutes and
        // "+02:00"; 78 gives -330 minutes and "-05:30". The sign is taken off first so that the
        // division and remainder work on a positive number. 0 (unknown) and 1 (local time) get no
        // suffix.
        const int offset = (zone - 100) * 15;
        const int minutes = offset < 0 ? -offset : offset;
        time += (offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
    }
    if (type == OFTDate) return date;
    if (type == OFTTime) return time;
    return std::string(date) + "T" + time;
}

// A field as regions.csv holds it: text as it stands (GDAL gives UTF-8,
// transcoded from the source's encoding), numbers in their shortest exact
// form, dates and times in ISO 8601; nothing for null or unset.
std::string fieldText(OGRFeature& feature, int field) {
    if (!feature.IsFieldSetAndNotNull(field)) return std::string();
    const OGRFieldType type = feature.GetFieldDefnRef(field)->GetType();
    switch (type) {
        case OFTInteger:
        case OFTInteger64:
            return std::to_string(feature.GetFieldAsInteger64(field));
        case OFTReal:
            return shortestNumber(feature.GetFieldAsDouble(field));
        case OFTDate:
        case OFTTime:
        case OFTDateTime:
            return isoDateTime(feature, field, type);
        default:
            return feature.GetFieldAsString(field);
    }
}

// Flattening drops the Z and M variants, so a polygon with heights passes like a flat one. The
// subclass tests let in plain and curved polygons and their multi forms. A general geometry
// collection does not pass, even if it holds polygons.
bool isPolygonal(OGRwkbGeometryType type) {
    const OGRwkbGeometryType flat = wkbFlatten(type);
    return OGR_GT_IsSubClassOf(flat, wkbCurvePolygon) || OGR_GT_IsSubClassOf(flat, wkbMultiSurface) ||
           OGR_GT_IsSubClassOf(flat, wkbPolyhedralSurface);
}

// Adds up the vertices of every ring, going down into collections, so a multipolygon of two closed
// squares counts 10. Other kinds count as 1. The result only decides when a batch is full, so it
// need not be exact.
std::uint64_t pointCount(const OGRGeometry& geometry) {
    if (const auto* polygon = dynamic_cast<const OGRCurvePolygon*>(&geometry)) {
        std::uint64_t points = 0;
        for (const OGRCurve* ring : *polygon) points += static_cast<std::uint64_t>(ring->getNumPoints());
        return points;
    }
    if (const auto* collection = dynamic_cast<const OGRGeometryCollection*>(&geometry)) {
        std::uint64_t points = 0;
        for (const OGRGeometry* part : *collection) points += pointCount(*part);
        return points;
    }
    return 1;
}

// Prefers the short form such as EPSG:4326, then the CRS's own name. It is used only in messages,
// so a fixed phrase will do when there is neither.
std::string crsName(const OGRSpatialReference& crs) {
    const char* authority = crs.GetAuthorityName(nullptr);
    const char* code = crs.GetAuthorityCode(nullptr);
    if (authority && code) return std::string(authority) + ":" + code;
    const char* name = crs.GetName();
    return name ? name : "its CRS";
}

// The CRS as WKT for regions.prj: WKT 1 as most GIS programs read it, WKT 2
// for a CRS that WKT 1 cannot say.
std::string crsWkt(const OGRSpatialReference& crs) {
    // The order is the preference: the second format is tried only when the first fails. GDAL
    // allocates the text, so each way out of the body frees it with CPLFree, which takes null. If
    // both fail the result is empty.
    for (const char* format : {"FORMAT=WKT1_GDAL", "FORMAT=WKT2_2019"}) {
        const char* const options[] = {format, "MULTILINE=NO", nullptr};
        char* text = nullptr;
        if (crs.exportToWkt(&text, options) == OGRERR_NONE && text) {
            std::string wkt = text;
            CPLFree(text);
            return wkt + "\n";
        }
        CPLFree(text);
    }
    return std::string();
}

// A grid's side as the user would write it.
std::string sideText(double side) {
    // Converting a double that does not fit an integer is undefined, so only values from 0 to
    // below 1e15 are cast. Negative, huge and NaN sides are printed as doubles instead; NaN fails
    // the first comparison.
    return side >= 0 && side < 1e15 ? withThousands(static_cast<std::uint64_t>(side)) : shortestNumber(side);
}

std::string fidText(GIntBig fid) { return fid == OGRNullFID ? std::string("(no FID)") : std::to_string(fid); }

// The layer's features, rasterised a batch at a time. The first pass adds
// into both bands at once, scanning each geometry once: the label band sums
// feature number + 1, the count band counts the features that claim each
// pixel (GDAL's byte sums stop at 255). Where only one feature claims a
// pixel the sum is its label; when features overlap, a second pass burns
// the labels again, a later feature covering an earlier one.
class Rasteriser {
public:
    // Keeps a reference to the grid, which must outlive this object. The destructor burns nothing,
    // so the caller has to call flush() after the last add().
    Rasteriser(GDALDataset& grid, bool allTouched, bool counting)
        : grid_(grid), allTouched_(allTouched), counting_(counting) {}

    // Takes `geometry` to burn `value`.
    std::optional<std::string> add(std::unique_ptr<OGRGeometry> geometry, double value) {
        points_ += pointCount(*geometry);
        geometries_.push_back(std::move(geometry));
        values_.push_back(value);
        // GDAL wants one value for each band of each geometry, the bands of one geometry side by
        // side. Feature 4 adds 5 and 1 while counting, and only 5 in the second pass, which burns
        // a single band.
        if (counting_) values_.push_back(1.0);
        if (geometries_.size() >= BATCH_FEATURES || points_ >= BATCH_POINTS) return flush();
        return std::nullopt;
    }

    // Burns what has gathered and empties the batch; with nothing gathered it does nothing, so a
    // last call after a full batch is harmless. After a failure the batch is kept, and the caller
    // gives up.
    std::optional<std::string> flush() {
        if (geometries_.empty()) return std::nullopt;
        // The handles only borrow the geometries, which geometries_ must keep alive until GDAL
        // returns.
        std::vector<OGRGeometryH> handles;
        for (const auto& geometry : geometries_) handles.push_back(OGRGeometry::ToHandle(geometry.get()));
        int bands[] = {1, 2};
        // Suppose features 0 and 2 share a pixel. Adding gives 1 + 3 = 4, which looks like the
        // label of region 3; only the count of 2 shows that it is not. Replacing in the second
        // pass leaves 3, the label of feature 2, because it is burnt last.
        const char* const options[] = {allTouched_ ? "ALL_TOUCHED=TRUE" : "ALL_TOUCHED=FALSE",
                                       counting_ ? "MERGE_ALG=ADD" : "MERGE_ALG=REPLACE", nullptr};
        CPLErrorReset();
        if (GDALRasterizeGeometries(GDALDataset::ToHandle(&grid_), counting_ ? 2 : 1, bands,
                                    static_cast<int>(handles.size()), handles.data(), nullptr, nullptr, values_.data(),
                                    const_cast<char**>(options), nullptr, nullptr) != CE_None)
            return "GDAL could not rasterise the features" + gdalMessage();
        geometries_.clear();
        values_.clear();
        points_ = 0;
        return std::nullopt;
    }

private:
    GDALDataset& grid_;
    bool allTouched_, counting_;
    std::vector<std::unique_ptr<OGRGeometry>> geometries_;
    // One value for each geometry, or two when counting; cleared together with geometries_ so that
    // the two stay in step.
    std::vector<double> values_;
    std::uint64_t points_ = 0;
};

// A polygon feature in reading order with the region number it was given. The second pass walks
// these records beside the layer to find each number again.
struct FeatureRecord {
    GIntBig fid;
    std::uint64_t number;
};

}  // namespace

// Fills `map` in stages, each relying on the one before. Notes for the summary are gathered along
// the way and do not stop the work. `options` must give a resolution, a width or a height, because
// the grid's size is worked out from whichever of them is set.
std::optional<std::string> readWithGdal(const std::string& path, const GisOptions& options, GisMap& map) {
    GDALAllRegister();
    QuietGdal quiet;
    // Declared after `quiet`, so it is closed while messages are still caught. The layer, its
    // definition and its CRS used below are borrowed from this dataset and are valid only while it
    // is open.
    Dataset source(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!source) return path + ": not a vector data source GDAL can read" + gdalMessage();

    // The layer.
    OGRLayer* layer = nullptr;
    // A layer is chosen without a name only when there is exactly one. Otherwise the error lists
    // the names, so that the user can pick.
    if (!options.layer.empty()) {
        layer = source->GetLayerByName(options.layer.c_str());
        if (!layer) {
            std::string names;
            for (int i = 0; i < source->GetLayerCount(); ++i)
                names += (i ? ", " : "") + std::string(source->GetLayer(i)->GetName());
            return path + ": no layer '" + options.layer + "' (layers: " + names + ")";
        }
    } else if (source->GetLayerCount() == 0) {
        return path + ": no layers";
    } else if (source->GetLayerCount() > 1) {
        std::string names;
        for (int i = 0; i < source->GetLayerCount(); ++i)
            names += (i ? ", " : "") + std::string(source->GetLayer(i)->GetName());
        return path + ": " + std::to_string(source->GetLayerCount()) + " layers (" + names +
               "); --layer NAME chooses one";
    } else {
        layer = source->GetLayer(0);
    }
    map.layerName = layer->GetName();
    // GDAL reads a Shapefile without its .dbf as one without attributes:
    // here that is a file missing, not a layer without data.
    if (EQUAL(source->GetDriver()->GetDescription(), "ESRI Shapefile")) {
        std::error_code error;
        // A Shapefile source may be a folder, in which case the layer's name gives the file:
        // folder "data" with layer "roads" leads to data/roads.shp and so to roads.dbf. Both cases
        // of the extension are tried for file systems that tell them apart.
        fs::path shp = fs::is_directory(path, error) ? fs::path(path) / (map.layerName + ".shp") : fs::path(path);
        const fs::path lower = fs::path(shp).replace_extension(".dbf"), upper = fs::path(shp).replace_extension(".DBF");
        if (!fs::exists(lower, error) && !fs::exists(upper, error))
            return shp.string() + ": no " + lower.filename().string() +
                   " beside it: a Shapefile's attributes are in its .dbf";
    }
    if (!options.where.empty()) {
        CPLErrorReset();
        if (layer->SetAttributeFilter(options.where.c_str()) != OGRERR_NONE)
            return path + ": --where '" + options.where + "' is not a filter GDAL takes" + gdalMessage();
        // Some drivers (GeoPackage's) find a bad filter only when reading.
        CPLErrorReset();
        // The feature read here is thrown away; reading it only brings out a late error. The reset
        // after it puts the layer back at its first feature.
        Feature first(layer->GetNextFeature());
        if (CPLGetLastErrorType() >= CE_Failure)
            return path + ": --where '" + options.where + "' is not a filter GDAL takes" + gdalMessage();
        layer->ResetReading();
    }

    // The fields: all become columns; the number field must hold integers.
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    // Names are gathered in field order, and each row's values are later added in the same order,
    // so column i of a row belongs to header i. A field named like a fixed column would make the
    // header ambiguous, so it is refused.
    const int fieldCount = definition->GetFieldCount();
    int numberField = -1;
    for (int i = 0; i < fieldCount; ++i) {
        const std::string name = definition->GetFieldDefn(i)->GetNameRef();
        if (isFixedColumn(name))
            return path + ": field '" + name + "' has the name of one of regions.csv's own columns; rename it";
        map.attributes.extraHeader.push_back(name);
    }
    if (!options.numberField.empty()) {
        numberField = definition->GetFieldIndex(options.numberField.c_str());
        if (numberField < 0) {
            std::string names;
            for (const auto& name : map.attributes.extraHeader) names += (names.empty() ? "" : ", ") + name;
            return path + ": no field '" + options.numberField + "' for --number (fields: " + names + ")";
        }
        // The type is checked once for the whole layer. Numbers index vectors further down, so a
        // real or text field is refused rather than converted.
        const OGRFieldType type = definition->GetFieldDefn(numberField)->GetType();
        if (type != OFTInteger && type != OFTInteger64)
            return path + ": field '" + options.numberField + "' holds " + OGRFieldDefn::GetFieldTypeName(type) +
                   ", not integers, so it cannot give --number";
    }

    // The CRS: the source's, reprojected to --t-srs when given.
    const OGRSpatialReference* sourceCrs = layer->GetSpatialRef();
    // A GeoPackage says "no CRS" with a CRS named so.
    if (sourceCrs && !sourceCrs->GetAuthorityName(nullptr) && sourceCrs->GetName() &&
        std::strncmp(sourceCrs->GetName(), "Undefined ", 10) == 0)
        sourceCrs = nullptr;
    // Lives as long as the function because mapCrs may point to it.
    OGRSpatialReference target;
    std::unique_ptr<OGRCoordinateTransformation> transform;
    const OGRSpatialReference* mapCrs = sourceCrs;
    if (!options.targetCrs.empty()) {
        CPLErrorReset();
        if (target.SetFromUserInput(options.targetCrs.c_str()) != OGRERR_NONE)
            return path + ": --t-srs '" + options.targetCrs + "' is not a CRS PROJ can use" + gdalMessage();
        // EPSG defines some systems, EPSG:4326 among them, with latitude first. This order puts
        // longitude or easting first, which the grid needs as x; without it the map could come out
        // with its axes swapped.
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (!sourceCrs) {
            map.notes.push_back(path + ": has no CRS; its coordinates are used as they stand, not reprojected to " +
                                options.targetCrs);
        } else {
            // A copy, since the layer's own CRS is const and its axis order must be set as well.
            OGRSpatialReference from(*sourceCrs);
            from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            CPLErrorReset();
            transform.reset(OGRCreateCoordinateTransformation(&from, &target));
            if (!transform)
                return path + ": cannot reproject from " + crsName(from) + " to '" + options.targetCrs + "'" +
                       gdalMessage();
            mapCrs = &target;
        }
    }
    if (mapCrs) {
        map.crsWkt = crsWkt(*mapCrs);
        if (mapCrs->IsGeographic())
            map.notes.push_back(path + ": " + crsName(*mapCrs) +
                                " is geographic: rasterised as plain longitude and latitude (--t-srs reprojects)");
    }

    // The extent: given, or the layer's (after reprojection, found from
    // every feature as it will be drawn).
    OGREnvelope extent;
    if (options.extent) {
        extent.MinX = (*options.extent)[0];
        extent.MinY = (*options.extent)[1];
        extent.MaxX = (*options.extent)[2];
        extent.MaxY = (*options.extent)[3];
    } else if (transform) {
        layer->ResetReading();
        bool any = false;
        // A box reprojected by its corners need not contain the reprojected shapes, as straight
        // edges can bend. So each polygon is transformed and its own envelope merged. The
        // transform changes only this feature's geometry in memory; the drawing pass reads the
        // layer again and transforms it anew.
        for (Feature feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
            OGRGeometry* geometry = feature->GetGeometryRef();
            if (!geometry || geometry->IsEmpty() || !isPolygonal(geometry->getGeometryType())) continue;
            CPLErrorReset();
            if (geometry->transform(transform.get()) != OGRERR_NONE)
                return path + ": FID " + fidText(feature->GetFID()) + ": cannot be reprojected to '" +
                       options.targetCrs + "'" + gdalMessage();
            OGREnvelope envelope;
            geometry->getEnvelope(&envelope);
            extent.Merge(envelope);
            any = true;
        }
        if (CPLGetLastErrorType() >= CE_Failure) return path + ": cannot be read" + gdalMessage();
        if (!any) return path + ": layer '" + map.layerName + "' has no polygons to give an extent; --extent gives one";
    } else {
        CPLErrorReset();
        // TRUE lets GDAL scan the features when the source does not store an extent.
        if (layer->GetExtent(&extent, TRUE) != OGRERR_NONE)
            return path + ": layer '" + map.layerName + "' has no extent (no geometries?)" + gdalMessage() +
                   "; --extent gives one";
    }
    const std::string extentText = shortestNumber(extent.MinX) + "," + shortestNumber(extent.MinY) + "," +
                                   shortestNumber(extent.MaxX) + "," + shortestNumber(extent.MaxY);
    // Tested before any arithmetic, since an extent the user types may hold NaN or infinity.
    for (const double value : {extent.MinX, extent.MinY, extent.MaxX, extent.MaxY})
        if (!std::isfinite(value)) return path + ": the extent " + extentText + " is not finite";
    if (!(extent.MaxX > extent.MinX) || !(extent.MaxY > extent.MinY))
        return path + ": the extent " + extentText + " has no area (MINX,MINY,MAXX,MAXY, each MAX above its MIN)";

    // The grid, as gdal_rasterize makes it from -ts or -tr and -te.
    const double spanX = extent.MaxX - extent.MinX, spanY = extent.MaxY - extent.MinY;
    double columns = 0, rows = 0, pixelX = 0, pixelY = 0;
    if (options.resolution) {
        // Adding a half and taking the floor rounds to the nearest whole pixel. A span of 1005 at
        // resolution 100 gives floor(10.55) = 10 columns. The pixel size stays as asked, so the
        // grid, fixed at its top left corner, may end a little before or after the extent's right
        // and bottom edges.
        columns = std::floor(spanX / *options.resolution + 0.5);
        rows = std::floor(spanY / *options.resolution + 0.5);
        pixelX = pixelY = *options.resolution;
    } else {
        // A side that is not given follows from the other by the extent's proportions. For a span
        // of 200 by 100 and a width of 400, the rows are floor(100 * 400 / 200 + 0.5) = 200 and
        // each pixel is 0.5 by 0.5. With both sides given, pixels need not be square.
        columns = options.width ? *options.width : std::floor(spanX * *options.height / spanY + 0.5);
        rows = options.height ? *options.height : std::floor(spanY * *options.width / spanX + 0.5);
        pixelX = spanX / columns;
        pixelY = spanY / rows;
    }
    // Written as "not at least 1" so that NaN is refused too.
    if (!(columns >= 1) || !(rows >= 1))
        return path + ": a grid of " + sideText(columns) + " x " + sideText(rows) + " pixels over the extent " +
               extentText + "; a larger size or a finer --resolution gives pixels";
    // Checked while the sides are still doubles: the product cannot wrap, and the casts below get
    // only values that fit.
    if (columns * rows > static_cast<double>(MAX_DECODED_PIXELS) || columns > PNG_LONGEST_SIDE ||
        rows > PNG_LONGEST_SIDE)
        return path + ": a grid of " + sideText(columns) + " x " + sideText(rows) + " pixels is more than " +
               decodedPixelsLimit();
    const auto width = static_cast<std::uint32_t>(columns), height = static_cast<std::uint32_t>(rows);
    // GDAL's order: left edge, column step, 0, top edge, 0, row step. Rows run downwards while y
    // grows upwards, so the row step is negative. This places the corner of the top left pixel;
    // with a left edge of 100 and pixels of 10, the world file says 105.
    const double geoTransform[6] = {extent.MinX, pixelX, 0, extent.MaxY, 0, -pixelY};
    // A world file places the centre of the top left pixel.
    map.worldText = shortestNumber(pixelX) + "\n0\n0\n" + shortestNumber(-pixelY) + "\n" +
                    shortestNumber(extent.MinX + pixelX / 2) + "\n" + shortestNumber(extent.MaxY - pixelY / 2) + "\n";

    // The label band is the mask's own pixels, coloured in place at the end;
    // the count band is a byte a pixel (its sums stop at 255, or wrap, past
    // which no pixel is counted twice anyway).
    const std::size_t pixels = std::size_t{width} * height;
    map.mask.width = width;
    map.mask.height = height;
    // Must start at zero: the first pass adds to what is there, and 0 stands for no feature. Four
    // bytes a pixel serve as one 32-bit label now and as red, green, blue and alpha later.
    map.mask.pixels.reset(new std::uint8_t[pixels * 4]());
    std::unique_ptr<std::uint8_t[]> claims(new std::uint8_t[pixels]());
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!memory) return path + ": GDAL has no in-memory driver to rasterise into";
    // Made without bands, because the bands added next use our two buffers instead of memory of
    // GDAL's own. It is declared after both buffers, so on an early return it is closed before
    // they are freed.
    Dataset grid(memory->Create("", static_cast<int>(width), static_cast<int>(height), 0, GDT_UInt32, nullptr));
    if (!grid) return path + ": GDAL could not make the grid" + gdalMessage();
    // The order matters: labels become band 1 and counts band 2, the numbers that Rasteriser
    // passes to GDAL.
    for (const auto& [pointer, type] : {std::pair{static_cast<void*>(map.mask.pixels.get()), GDT_UInt32},
                                        std::pair{static_cast<void*>(claims.get()), GDT_Byte}}) {
        char option[64];
        std::snprintf(option, sizeof option, "DATAPOINTER=%p", pointer);
        const char* const bandOptions[] = {option, nullptr};
        if (grid->AddBand(type, const_cast<char**>(bandOptions)) != CE_None)
            return path + ": GDAL could not make the grid" + gdalMessage();
    }
    grid->SetGeoTransform(const_cast<double*>(geoTransform));

    // The features, one at a time; read again only when they overlap.
    std::vector<FeatureRecord> records;
    std::vector<GIntBig> fidOfNumber;  // with --number: which feature has each number, -2 for none
    std::uint64_t leftOut = 0, invalid = 0, nextNumber = 0;
    GIntBig firstInvalid = OGRNullFID;
    // IsValid needs GEOS to judge a geometry, so without it nothing is counted as invalid.
    const bool checkValidity = OGRGeometryFactory::haveGEOS();
    for (const bool counting : {true, false}) {
        // Without an overlap each sum is already a label and the second reading is skipped.
        // Otherwise the sums need no clearing: the second pass burns the same shapes with the same
        // settings, so it overwrites every pixel the first one touched.
        if (!counting && std::none_of(claims.get(), claims.get() + pixels, [](std::uint8_t n) { return n > 1; })) break;
        Rasteriser rasteriser(*grid, options.allTouched, counting);
        std::size_t index = 0;
        layer->ResetReading();
        CPLErrorReset();
        for (Feature feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
            const GIntBig fid = feature->GetFID();
            // Taken from the feature because it waits in a batch after the feature is destroyed.
            std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
            if (geometry && !geometry->IsEmpty() && !isPolygonal(geometry->getGeometryType())) {
                // Adds 1 in the first pass and 0 in the second, so nothing is counted twice.
                leftOut += counting;
                continue;
            }
            if (!counting) {
                // The same features in the same order, numbered in the first pass.
                if (index >= records.size() || records[index].fid != fid)
                    return path + ": changed while it was read (FID " + fidText(fid) + ")";
                // The index moves on before the test for an empty geometry, because such features
                // have a record too.
                const std::uint64_t number = records[index++].number;
                if (!geometry || geometry->IsEmpty()) continue;
                if (transform && geometry->transform(transform.get()) != OGRERR_NONE)
                    return path + ": FID " + fidText(fid) + ": cannot be reprojected to '" + options.targetCrs + "'" +
                           gdalMessage();
                if (geometry->hasCurveGeometry()) geometry.reset(geometry->getLinearGeometry());
                if (const auto problem = rasteriser.add(std::move(geometry), static_cast<double>(number + 1)))
                    return path + ": " + *problem;
                continue;
            }
            // Points and lines were skipped above, so they use up no number and the polygons count
            // 0, 1, 2 without gaps.
            std::uint64_t number = nextNumber++;
            if (numberField >= 0) {
                const std::string name = options.numberField;
                if (!feature->IsFieldSetAndNotNull(numberField))
                    return path + ": FID " + fidText(fid) + " has no " + name + " for --number";
                const GIntBig value = feature->GetFieldAsInteger64(numberField);
                if (value < 0)
                    return path + ": FID " + fidText(fid) + " has " + name + " " + std::to_string(value) +
                           ", below 0, so it cannot be a region number";
                if (static_cast<std::uint64_t>(value) >= options.maxRegions)
                    return path + ": FID " + fidText(fid) + " has " + name + " " + std::to_string(value) +
                           ", not below --max-regions (" + withThousands(options.maxRegions) + ")";
                number = static_cast<std::uint64_t>(value);
                // The limit was checked first, so a huge value cannot make this vector huge.
                // Number 5 in an empty vector grows it to six elements. The filler is -2 because
                // -1 is OGRNullFID, which a feature without a FID has.
                if (number >= fidOfNumber.size()) fidOfNumber.resize(number + 1, -2);
                if (fidOfNumber[number] != -2)
                    return path + ": FID " + fidText(fid) + " has " + name + " " + std::to_string(value) + ", as FID " +
                           fidText(fidOfNumber[number]) + " has; --number needs a different number for each feature";
                fidOfNumber[number] = fid;
            } else if (number >= options.maxRegions) {
                return path + ": more than " + counted(options.maxRegions, "polygon feature", "polygon features") +
                       ", more than --max-regions allows; --max-regions N allows more";
            }
            RegionRow& row = map.attributes.rows[static_cast<std::uint32_t>(number)];
            for (int i = 0; i < fieldCount; ++i) {
                row.extra.push_back(fieldText(*feature, i));
                if (row.extra.back().size() > MAX_CSV_FIELD_BYTES)
                    return path + ": FID " + fidText(fid) + ": field '" + map.attributes.extraHeader[i] + "' holds " +
                           withThousands(row.extra.back().size()) + " bytes, more than regions.csv takes (" +
                           withThousands(MAX_CSV_FIELD_BYTES) + ")";
            }
            // Recorded before the test for an empty geometry: a feature with nothing to draw still
            // keeps its number, its row and its colour, and is later listed among those without a
            // pixel.
            records.push_back({fid, number});
            if (!geometry || geometry->IsEmpty()) continue;
            // Judged in the source's coordinates, before reprojection. The geometry is drawn
            // either way; only the count and the first FID are kept for the summary.
            if (checkValidity && !geometry->IsValid()) {
                if (invalid++ == 0) firstInvalid = fid;
            }
            if (transform) {
                CPLErrorReset();
                if (geometry->transform(transform.get()) != OGRERR_NONE)
                    return path + ": FID " + fidText(fid) + ": cannot be reprojected to '" + options.targetCrs + "'" +
                           gdalMessage();
            }
            // Arcs are replaced by line segments before the batch counts vertices, so the count is
            // of what is really drawn.
            if (geometry->hasCurveGeometry()) geometry.reset(geometry->getLinearGeometry());
            if (const auto problem = rasteriser.add(std::move(geometry), static_cast<double>(number + 1)))
                return path + ": " + *problem;
        }
        // A null feature means the end or a failed read, and only the error state tells which. It
        // has to be looked at before flush(), which resets it.
        if (CPLGetLastErrorType() >= CE_Failure) return path + ": cannot be read" + gdalMessage();
        if (const auto problem = rasteriser.flush()) return path + ": " + *problem;
    }
    // Ends GDAL's use of the two buffers before the labels in them are turned into colours.
    grid.reset();
    if (records.empty())
        return path + ": no polygon features in layer '" + map.layerName + "'" +
               (options.where.empty() ? std::string() : " that --where '" + options.where + "' keeps") +
               (leftOut > 0 ? " (" + counted(leftOut, "point or line", "points or lines") + ")" : std::string());

    // Each region's box and pixels, then its colour in place of its number.
    std::uint64_t regionCount = 0;
    // The highest number plus one, not the number of features: with --number giving 3 and 7 there
    // are eight elements, six of them unused and left transparent with no pixels.
    for (const FeatureRecord& record : records) regionCount = std::max(regionCount, record.number + 1);
    const auto colours = generatedColours(regionCount, std::nullopt);
    map.byNumber.assign(regionCount, MaskRegion{{0, 0, 0, 0}, 0, 0, 0, 0, 0});
    for (const FeatureRecord& record : records) {
        map.byNumber[record.number].colour = *colours[record.number];
        map.attributes.rows[static_cast<std::uint32_t>(record.number)].colour = *colours[record.number];
    }
    // The last column and row of each region, both inclusive, kept here until the width and height
    // can be worked out.
    std::vector<std::uint32_t> right(regionCount, 0), bottom(regionCount, 0);
    std::uint8_t* const cells = map.mask.pixels.get();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = std::size_t{y} * width + x;
            std::uint32_t label;
            // Copied rather than read through a cast pointer, because the buffer is an array of
            // bytes. By now any label that is not 0 is one feature's number plus 1, so label - 1
            // is a valid index.
            std::memcpy(&label, cells + at * 4, 4);
            if (claims[at] > 1) ++map.overlapPixels;
            if (label == 0) continue;
            MaskRegion& region = map.byNumber[label - 1];
            // Rows are scanned from the top, so the first pixel fixes `top` and the latest one
            // gives `bottom`. The left side can still move: pixels (5,2), (3,3) and (6,3) give
            // left 3, right 6, top 2 and bottom 3, hence a box 4 wide and 2 high.
            if (region.pixels++ == 0) {
                region.left = x;
                region.top = y;
                right[label - 1] = x;
                bottom[label - 1] = y;
            }
            region.left = std::min(region.left, x);
            right[label - 1] = std::max(right[label - 1], x);
            bottom[label - 1] = y;
            const Rgba& colour = region.colour;
            // Overwrites the label just read. Each pixel is visited once, so no colour is ever
            // taken for a label.
            std::memcpy(cells + at * 4, colour.data(), 4);
        }
    }
    claims.reset();
    // Points into `records`, which no longer grows, so the pointers stay valid.
    std::vector<const FeatureRecord*> unplaced;
    for (const FeatureRecord& record : records) {
        MaskRegion& region = map.byNumber[record.number];
        if (region.pixels == 0) {
            unplaced.push_back(&record);
            continue;
        }
        // Both ends belong to the box, hence the 1; a region of one pixel is 1 by 1.
        region.width = right[record.number] - region.left + 1;
        region.height = bottom[record.number] - region.top + 1;
    }
    map.features = records.size();

    if (leftOut > 0)
        map.notes.push_back(path + ": " + counted(leftOut, "point or line feature", "point or line features") +
                            " left out (only polygons are regions)");
    if (invalid > 0)
        map.notes.push_back(path + ": " + counted(invalid, "invalid geometry", "invalid geometries") + " (FID " +
                            fidText(firstInvalid) + (invalid > 1 ? ", ..." : "") +
                            ") rasterised as GDAL rasterises them");
    if (!unplaced.empty()) {
        std::string names;
        for (std::size_t i = 0; i < unplaced.size() && i < NAMED_UNPLACED; ++i)
            names += (i ? ", " : "") + std::string("region ") + std::to_string(unplaced[i]->number) + " FID " +
                     fidText(unplaced[i]->fid);
        map.notes.push_back(path + ": " + counted(unplaced.size(), "feature owns", "features own") +
                            " no pixel at this size (" + names + (unplaced.size() > NAMED_UNPLACED ? ", ..." : "") +
                            "): --all-touched or a larger size shows them");
    }
    return std::nullopt;
}

// The module's one way in, which regiontool looks up by name.
extern "C" GisReader regiontoolGisReader() { return &readWithGdal; }
