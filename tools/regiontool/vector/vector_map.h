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

bool writeGeoJson(std::ostream& out, const VectorMap& map);
bool writeTopoJson(std::ostream& out, const VectorMap& map);
