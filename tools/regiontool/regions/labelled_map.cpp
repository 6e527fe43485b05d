/*
 * Turns a map directory or a region mask into one grid of region numbers. The first step settles
 * which of the two it was given and gathers the paths that output must avoid; the second does the
 * pixel work from that stored state, so it needs a successful open before it. A directory's images
 * are painted in number order over a grid filled with NO_REGION. A mask is decoded, sieved if
 * asked, split by colour and numbered, and then its own buffer is overwritten with the numbers.
 * Both ways end by moving the buffer and any table into the caller's map.
 */
#include "regions/labelled_map.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cli/errors.h"
#include "cli/parallel.h"
#include "cli/progress.h"
#include "cli/thousands.h"
#include "formats/colours.h"
#include "mapdata/map_files.h"
#include "maskmap/mask_neighbours.h"
#include "regions/map_regions.h"
#include "regions/mask_input.h"
#include "regions/region_colours.h"
#include "regions/region_numbers.h"

namespace fs = std::filesystem;

namespace {

// A map directory's regions are painted as their numbers into words that
// start as NO_REGION, every byte the same.
static_assert(NO_REGION == 0xFFFFFFFFu);
constexpr std::uint8_t NO_REGION_BYTE = 0xFF;

}  // namespace

std::optional<std::string> LabelledInput::open(const std::string& input, const LabelRules& rules) {
    input_ = input;
    rules_ = rules;
    std::error_code error;
    // A path that does not exist also answers false here and is taken for a mask, so its error
    // line comes from read and not from open.
    fromDirectory_ = fs::is_directory(input, error);
    if (fromDirectory_) {
        if (const auto problem = readMapList(input, list_, "a mask can have")) return problem;
        const MapInputs inputs = mapInputs(input, list_);
        inputs_ = inputs.paths;
        images_ = inputs.images;
        if (!rules.colours) return std::nullopt;
        return regionColours(input, list_, std::nullopt, colours_, &table_);
    }
    inputs_ = {input};
    if (!rules.numbersFrom.empty()) {
        // A directory stands for the table inside it; anything else is taken as the table's own
        // path and first read in read.
        tablePath_ = fs::is_directory(rules.numbersFrom, error)
                         ? (fs::path(rules.numbersFrom) / REGION_TABLE_FILE).string()
                         : rules.numbersFrom;
        inputs_.push_back(tablePath_);
    }
    return std::nullopt;
}

std::optional<std::string> LabelledInput::read(LabelledMap& map) {
    if (fromDirectory_) {
        map.width = list_.resolutionX;
        map.height = list_.resolutionY;
        map.labels = mapPixels(list_, NO_REGION_BYTE);
        if (!map.labels)
            return input_ + ": not enough memory for a " + std::to_string(map.width) + " x " +
                   std::to_string(map.height) + " map";
        LeftOut leftOut;
        // Marks the regions whose image reached the callback. One that later regions cover
        // completely stays marked, while one that was left out is not listed in map.regions.
        std::vector<bool> painted(list_.entries.size());
        {
            Progress progress;
            if (const auto failed = readRegionImages(
                    input_, list_, leftOut,
                    [&](std::uint32_t n, const PlacedImage& image) {
                        paintRegion(map.labels.get(), nullptr, map.width, image, n);
                        painted[n] = true;
                    },
                    progress))
                return failed;
        }
        for (const std::string& line : leftOutLines(input_, list_, leftOut)) printError(line);
        // colours_ is filled only when open was asked for colours, so the flag must be tested
        // before indexing it. Regions are appended, so the map passed in should start empty.
        for (std::uint32_t n = 0; n < painted.size(); ++n)
            if (painted[n]) map.regions.push_back({n, rules_.colours ? *colours_[n] : Rgba{}});
        // The table is moved, not copied: call read once for each open.
        map.table = std::move(table_);
        return std::nullopt;
    }

    if (!tablePath_.empty()) {
        table_.emplace();
        if (const auto problem = readRegionTable(tablePath_, rules_.rules.maxRegions,
                                                 "is not below " + withThousands(rules_.rules.maxRegions),
                                                 rules_.rules.background, *table_))
            return problem;
    }
    RgbaImage mask, unused;
    if (const auto problem = readMaskAndPicture(input_, "", false, mask, unused)) return problem;
    // Sieving comes before splitting, so that the regions found and numbered below are those of
    // the sieved pixels.
    SieveResult sieved;
    if (const auto problem = sieveAsAsked(input_, mask, rules_.sieve, rules_.jobs, sieved)) return problem;
    const MaskSplit split = splitMask(mask.pixels.get(), mask.width, mask.height, rules_.rules);
    if (split.tooManyRegions) return tooManyRegionsLine(input_, rules_.rules, false);
    const Numbering numbering = numberRegions(split.regions, table_ ? &*table_ : nullptr);
    // A colour the table does not list would get a number the map does not
    // have: the two would silently disagree.
    if (table_ && !rules_.newNumbers && !numbering.added.empty()) {
        const MaskRegion& first = numbering.byNumber[numbering.added.front()];
        return input_ + ": colour " + colourText(first.colour) + " (first at " + firstPixelOf(mask, first) +
               ") is not in " + tablePath_ + "; --new-numbers numbers such colours after its highest";
    }
    std::vector<std::pair<Rgba, std::uint32_t>> numbered;
    // The index in byNumber is the region's number, and numbers can have gaps: if the mask has the
    // colours of 0 and 2 but not of 1, only 0 and 2 are listed.
    for (std::uint32_t n = 0; n < numbering.byNumber.size(); ++n)
        if (inMask(numbering.byNumber[n])) {
            numbered.emplace_back(numbering.byNumber[n].colour, n);
            map.regions.push_back({n, numbering.byNumber[n].colour});
        }
    // The colours become numbers in place: the mask is the grid.
    const RegionOfWord regionOf(numbered);
    std::uint8_t* const pixels = mask.pixels.get();
    const std::size_t width = mask.width;
    constexpr std::size_t BAND_ROWS = 64;
    // Rounds up so that a last, shorter band is included: 130 rows give (130 + 63) / 64 = 3 bands,
    // the last with rows 128 and 129. Each band writes only its own rows, so the threads need no
    // lock.
    forEachOnThreads((mask.height + BAND_ROWS - 1) / BAND_ROWS, rules_.jobs, [&](std::size_t band) {
        const std::size_t to = std::min<std::size_t>(mask.height, (band + 1) * BAND_ROWS) * width * 4;
        // A mask is long runs of one colour: look each run up once.
        std::uint32_t lastWord = wordAt(pixels + band * BAND_ROWS * width * 4);
        std::uint32_t lastRegion = regionOf(lastWord);
        for (std::size_t at = band * BAND_ROWS * width * 4; at < to; at += 4) {
            const std::uint32_t word = wordAt(pixels + at);
            if (word != lastWord) {
                lastWord = word;
                lastRegion = regionOf(word);
            }
            // The pixel's colour was read into word before this overwrites it. The pass can run
            // only once, since afterwards the buffer holds numbers and no longer colours.
            std::memcpy(pixels + at, &lastRegion, 4);
        }
    });
    map.width = mask.width;
    map.height = mask.height;
    map.labels = std::move(mask.pixels);
    map.table = std::move(table_);
    return std::nullopt;
}
