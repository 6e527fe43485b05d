#pragma once
// A map's regions as a grid of region numbers, as neighbours and vector read
// it: from a map directory, painted as join paints its mask (a later region
// covering an earlier one); from a region mask, numbered as split numbers
// it. Opened first, so that a command can check its output against the
// files it reads before any image is decoded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/region_table.h"
#include "mapdata/region_list.h"
#include "maskmap/mask_sieve.h"
#include "maskmap/mask_split.h"

struct LabelRules {
    SplitRules rules;                 // of a mask: which colours are regions
    std::optional<SieveRules> sieve;  // of a mask: sieved first
    std::string numbersFrom;          // of a mask: a map directory or its regions.csv
    bool newNumbers = false;          // with numbersFrom: number colours it lacks after its highest
    unsigned jobs = 1;
    bool colours = false;  // of a directory: read its table for colours and columns
};

struct LabelledRegion {
    std::uint32_t number;
    Rgba colour;  // of a directory, only when LabelRules::colours asks for it
};

struct LabelledMap {
    std::uint32_t width = 0, height = 0;
    // 4-byte region numbers, row after row; NO_REGION for a pixel of none.
    std::unique_ptr<std::uint8_t[]> labels;
    // Every region that can be on the map, by number, with its colour.
    std::vector<LabelledRegion> regions;
    // The map's table, when it has one: the user's columns.
    std::optional<RegionTable> table;
};

class LabelledInput {
public:
    // Reads what comes before the pixels: a map directory's region list and
    // table, or the path of a mask's table. The error line on failure.
    std::optional<std::string> open(const std::string& input, const LabelRules& rules);

    bool fromDirectory() const { return fromDirectory_; }
    // The files an output must never replace (as outputMeetsInput takes
    // them: paths, and files that may be images of the map).
    const std::vector<std::string>& inputs() const { return inputs_; }
    const std::vector<std::string>& images() const { return images_; }

    // Decodes and numbers the pixels into `map`. Regions of a directory that
    // cannot go on the map are left out with a line on stderr. The error line
    // on failure.
    std::optional<std::string> read(LabelledMap& map);

private:
    std::string input_;
    LabelRules rules_;
    bool fromDirectory_ = false;
    RegionList list_;
    std::vector<std::optional<Rgba>> colours_;
    std::string tablePath_;
    std::optional<RegionTable> table_;
    std::vector<std::string> inputs_, images_;
};
