/*
 * Writes the properties object that both the GeoJSON and the TopoJSON writer put in a feature, so
 * that the two formats carry the same columns.
 */
#include "vector/vector_map.h"

#include "formats/colours.h"
#include "vector/json_text.h"

void appendProperties(std::string& out, const VectorMap& map, const LabelledRegion& region) {
    out += "{\"region\":";
    appendJsonNumber(out, std::int64_t{region.number});
    out += ",\"colour\":";
    appendJsonString(out, colourText(region.colour));
    if (map.table) {
        const RegionTable& table = *map.table;
        const RegionRow* row = table.row(region.number);
        for (std::size_t c = 0; c < table.extraHeader.size(); ++c) {
            out += ',';
            appendJsonString(out, table.extraHeader[c]);
            out += ':';
            // A region without a row, or with a short one, gets empty strings, so that all
            // features have the same keys.
            appendJsonString(out, row && c < row->extra.size() ? row->extra[c] : std::string());
        }
    }
    out += '}';
}
