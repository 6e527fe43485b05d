// TopoJSON: one topology whose object "regions" holds a geometry per region,
// its rings made of arcs that neighbouring regions share. Coordinates are
// the pixel corners as integers, delta-encoded, with the world placed by the
// transform, so that the file is exact.
#include "vector/json_text.h"
#include "vector/vector_map.h"

namespace {

// A ref of zero or more is the index of an arc walked as stored; a negative one is ~index, the arc
// walked backward, so that arc 0 has a reverse too (-1).
void appendRing(std::string& out, const VectorMap& map, const OutlineRing& ring) {
    const bool backward = worldFlips(map.world);
    out += '[';
    for (std::uint32_t i = 0; i < ring.count; ++i) {
        if (i) out += ',';
        // Backward: the arcs in the other order, each the other way round.
        const std::int32_t ref = map.outlines.refs[ring.first + (backward ? ring.count - 1 - i : i)];
        // Refs 4, -8 (arc 7 reversed) become 7, -5: arc 7 as stored, then arc 4 reversed.
        appendJsonNumber(out, std::int64_t{backward ? ~ref : ref});
    }
    out += ']';
}

void appendPolygon(std::string& out, const VectorMap& map, const OutlinePolygon& polygon) {
    out += '[';
    for (std::uint32_t r = 0; r < polygon.count; ++r) {
        if (r) out += ',';
        appendRing(out, map, map.outlines.rings[polygon.first + r]);
    }
    out += ']';
}

}  // namespace

bool writeTopoJson(std::ostream& stream, const VectorMap& map) {
    ChunkedWriter writer(stream);
    std::string& out = writer.text();
    out += TOPOJSON_START;
    // A reader gets a coordinate back as the summed deltas times scale plus translate, so the arcs
    // below must stay in pixel corners.
    out += ",\"transform\":{\"scale\":[";
    appendJsonNumber(out, map.world.scaleX);
    out += ',';
    appendJsonNumber(out, map.world.scaleY);
    out += "],\"translate\":[";
    appendJsonNumber(out, map.world.originX);
    out += ',';
    appendJsonNumber(out, map.world.originY);
    out += "]},\"objects\":{\"regions\":{\"type\":\"GeometryCollection\",\"geometries\":[";
    const bool written = writeFeatures(writer, map, [&](const LabelledRegion& region, const RegionOutline* outline) {
        out += "{\"type\":";
        // A region without pixels becomes a null geometry with no arcs member, but keeps its id
        // and properties.
        out += !outline ? "null" : outline->count == 1 ? "\"Polygon\"" : "\"MultiPolygon\"";
        out += ",\"id\":";
        appendJsonNumber(out, std::int64_t{region.number});
        out += ",\"properties\":";
        appendProperties(out, map, region);
        if (outline) {
            out += ",\"arcs\":";
            appendPolygons(out, map, *outline,
                           [&](const OutlinePolygon& polygon) { appendPolygon(out, map, polygon); });
        }
        out += '}';
    });
    if (!written) return false;
    out += "\n]}},\"arcs\":[";
    // Refs name arcs by position, so all are written, in the order of the array.
    for (std::size_t a = 0; a < map.outlines.arcs.size(); ++a) {
        const OutlineArc& arc = map.outlines.arcs[a];
        out += a ? ",\n[" : "\n[";
        // Starting from 0,0 in each arc makes its first point absolute: points 5,3 and 5,7 are
        // written as [5,3],[0,4].
        OutlinePoint last{0, 0};
        for (std::uint32_t i = 0; i < arc.count; ++i) {
            const OutlinePoint& p = map.outlines.points[arc.first + i];
            if (i) out += ',';
            out += '[';
            // Widened first, so that the subtraction is done in 64 bits.
            appendJsonNumber(out, std::int64_t{p.x} - last.x);
            out += ',';
            appendJsonNumber(out, std::int64_t{p.y} - last.y);
            out += ']';
            last = p;
        }
        out += ']';
        // Asked after each arc, so that the buffer holds no more than about a megabyte plus one
        // arc.
        if (!writer.flushIfFull()) return false;
    }
    out += "\n]}\n";
    return writer.flush();
}
