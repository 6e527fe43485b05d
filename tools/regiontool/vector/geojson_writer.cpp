// GeoJSON (RFC 7946): a FeatureCollection of one feature per region, its id
// the region's number, a Polygon or MultiPolygon of the region's pixels.
#include <algorithm>

#include "vector/json_text.h"
#include "vector/vector_map.h"

namespace {

// Fills points, a buffer the caller keeps for the whole run, with the ring's corners and writes
// them as a list of [x,y] pairs. Clearing it keeps its capacity from ring to ring.
void appendRing(std::string& out, const VectorMap& map, const OutlineRing& ring, std::vector<OutlinePoint>& points) {
    points.clear();
    forEachRingPoint(map.outlines, ring, [&](const OutlinePoint& p) { points.push_back(p); });
    // A world with scaleX 30 and scaleY -30 mirrors the pixels, so the order is turned round to
    // keep the shell's direction.
    if (worldFlips(map.world)) std::reverse(points.begin(), points.end());
    const bool plain = map.world.identity();
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i) out += ',';
        out += '[';
        // An identity transform keeps the corners integers; otherwise corner x 2 with scaleX 30
        // and originX 500000 comes out as 500060.
        if (plain) {
            appendJsonNumber(out, std::int64_t{points[i].x});
            out += ',';
            appendJsonNumber(out, std::int64_t{points[i].y});
        } else {
            appendJsonNumber(out, static_cast<double>(points[i].x) * map.world.scaleX + map.world.originX);
            out += ',';
            appendJsonNumber(out, static_cast<double>(points[i].y) * map.world.scaleY + map.world.originY);
        }
        out += ']';
    }
    out += ']';
}

void appendPolygon(std::string& out, const VectorMap& map, const OutlinePolygon& polygon,
                   std::vector<OutlinePoint>& points) {
    out += '[';
    for (std::uint32_t r = 0; r < polygon.count; ++r) {
        if (r) out += ',';
        appendRing(out, map, map.outlines.rings[polygon.first + r], points);
    }
    out += ']';
}

}  // namespace

bool writeGeoJson(std::ostream& stream, const VectorMap& map) {
    ChunkedWriter writer(stream);
    std::string& out = writer.text();
    out += GEOJSON_START;
    // The member GDAL's GeoJSON driver writes, and reads back.
    if (!map.crsName.empty()) out += ",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"" + map.crsName + "\"}}";
    out += ",\"features\":[";
    std::vector<OutlinePoint> points;
    // The lambda appends to the writer's own buffer through out, which stays valid across a flush,
    // as that clears the string and does not replace it.
    const bool written = writeFeatures(writer, map, [&](const LabelledRegion& region, const RegionOutline* outline) {
        out += "{\"type\":\"Feature\",\"id\":";
        appendJsonNumber(out, std::int64_t{region.number});
        out += ",\"properties\":";
        appendProperties(out, map, region);
        out += ",\"geometry\":";
        // A region without pixels keeps its feature and properties; only the geometry is null.
        if (!outline) {
            out += "null}";
            return;
        }
        // This test must agree with the one in appendPolygons, which leaves out the outer list for
        // a single polygon.
        out += outline->count == 1 ? "{\"type\":\"Polygon\",\"coordinates\":"
                                   : "{\"type\":\"MultiPolygon\",\"coordinates\":";
        appendPolygons(out, map, *outline,
                       [&](const OutlinePolygon& polygon) { appendPolygon(out, map, polygon, points); });
        out += "}}";
    });
    if (!written) return false;
    out += "\n]}\n";
    return writer.flush();
}
