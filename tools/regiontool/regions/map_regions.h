#pragma once
// A map directory's regions as join and neighbours read them: the region
// list first, refused when its map could not be held, then the image of each
// region that can go on the map, in number order, so that a later region
// covers an earlier one as in the viewer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "mapdata/region_list.h"
#include "maskmap/mask_join.h"

// Reads the region list of the map directory `dir` into `list` (web reads
// it so too). The error line when there is no readable list, or its map has
// no pixels or more than MAX_DECODED_PIXELS (checked before anything of that
// size is made; the line ends with `limit`, what is limited to that). A list
// shorter than its header says so on stderr and is used as far as it goes.
std::optional<std::string> readMapList(const std::string& dir, RegionList& list, const char* limit);

// A buffer of the map's width x height 4-byte pixels, every byte `fill`;
// nothing when there is no memory for it.
std::unique_ptr<std::uint8_t[]> mapPixels(const RegionList& list, std::uint8_t fill);

// What of the map directory `dir` a command that reads it must never
// overwrite: its list, font, table and region folder, and (as `images`, for
// outputMeetsInput's `files`) every region's image.
struct MapInputs {
    std::vector<std::string> paths, images;
};
MapInputs mapInputs(const std::string& dir, const RegionList& list);

// The regions that cannot go on the map, by why.
struct LeftOut {
    std::vector<std::uint32_t> unplaced, unreadable, offMap;
    std::string firstUnreadable;  // why the first unreadable image is, as an error line
};

// Decodes the image of every placed region of `list` that lies wholly on the
// map and hands it to `paint`, in number order; the others go into `leftOut`.
// A region whose image is larger than the map is off it without being decoded.
// Only an image read whole and found no sound PNG (or missing) is left out
// as unreadable: when the system fails to read one (an I/O error, no
// descriptor or memory left), the reading stops and this is the line that
// ends the run.
std::optional<std::string> readRegionImages(const std::string& dir, const RegionList& list, LeftOut& leftOut,
                      const std::function<void(std::uint32_t region, const PlacedImage& image)>& paint,
                      Progress& progress);

// One line for each kind of region left out, for stderr: how many and the
// first few numbers.
std::vector<std::string> leftOutLines(const std::string& dir, const RegionList& list, const LeftOut& leftOut);
