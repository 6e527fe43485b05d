#pragma once
// What vector writes, whatever the format: the regions' outlines, each
// region's number, colour and the user's columns, and where the pixels lie
// in the world.
#include <ostream>
#include <string>
#include <vector>

#include "formats/region_table.h"
#include "formats/world_file.h"
#include "maskmap/mask_outlines.h"
#include "regions/labelled_map.h"

struct VectorMap {
    const Outlines& outlines;
    const std::vector<LabelledRegion>& regions;  // every region on the map, by number
    const RegionTable* table;                    // the user's columns, when the map has a table
    WorldTransform world;
    // The CRS as GeoJSON's "crs" member names it ("urn:ogc:def:crs:EPSG::5070");
    // empty for none, and for WGS 84 longitude and latitude, GeoJSON's own.
    std::string crsName;
};

// The members that start every file vector writes, which --force looks for
// before it replaces one.
inline constexpr const char* GEOJSON_START = "{\"type\":\"FeatureCollection\",\"generator\":\"regiontool vector\"";
inline constexpr const char* TOPOJSON_START = "{\"type\":\"Topology\",\"generator\":\"regiontool vector\"";

// The feature's "properties" object: region, colour, then the user's
// columns under their header names.
void appendProperties(std::string& out, const VectorMap& map, const LabelledRegion& region);

// Whether the world's axes turn the pixels' shells clockwise, so that rings
// are written backward to keep shells counterclockwise on the written
// coordinates.
inline bool worldFlips(const WorldTransform& world) { return (world.scaleX < 0) != (world.scaleY < 0); }

// Writes through `out` a megabyte at a time; false once the stream fails.
class ChunkedWriter {
public:
    explicit ChunkedWriter(std::ostream& out) : out_(out) {}
    std::string& text() { return text_; }
    bool flushIfFull() { return text_.size() < CHUNK || flush(); }
    bool flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
        return static_cast<bool>(out_);
    }

private:
    static constexpr std::size_t CHUNK = 1 << 20;
    std::ostream& out_;
    std::string text_;
};

// Writes a feature for each region on the map, in number order, each on a
// line of its own: write(region, outline), the outline null for a region
// without pixels of its own. False once the stream fails.
template <class Write>
bool writeFeatures(ChunkedWriter& writer, const VectorMap& map, const Write& write) {
    auto outline = map.outlines.regions.begin();
    bool first = true;
    for (const LabelledRegion& region : map.regions) {
        while (outline != map.outlines.regions.end() && outline->region < region.number) ++outline;
        const bool drawn = outline != map.outlines.regions.end() && outline->region == region.number;
        writer.text() += first ? "\n" : ",\n";
        first = false;
        write(region, drawn ? &*outline : nullptr);
        if (!writer.flushIfFull()) return false;
    }
    return true;
}

// A region's polygons as a Polygon's or a MultiPolygon's coordinates (or
// arcs): appendPolygon(polygon) for one, a list of them for several.
template <class AppendPolygon>
void appendPolygons(std::string& out, const VectorMap& map, const RegionOutline& outline,
                    const AppendPolygon& appendPolygon) {
    if (outline.count == 1) return appendPolygon(map.outlines.polygons[outline.first]);
    out += '[';
    for (std::uint32_t p = 0; p < outline.count; ++p) {
        if (p) out += ',';
        appendPolygon(map.outlines.polygons[outline.first + p]);
    }
    out += ']';
}

bool writeGeoJson(std::ostream& out, const VectorMap& map);
bool writeTopoJson(std::ostream& out, const VectorMap& map);
