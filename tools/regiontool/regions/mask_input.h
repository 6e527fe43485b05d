#pragma once
// Reading a painted region mask and the picture of the same size that goes
// with it: their sizes from the PNG headers first, so that a wrong or too
// large file is refused before anything is decoded, then both decoded; and
// the options that say which of the mask's colours are regions.

#include <optional>
#include <string>

#include "formats/png_file.h"
#include "maskmap/mask_sieve.h"
#include "maskmap/mask_split.h"

// Decodes `maskPath` into `mask` and, unless `picturePath` is empty,
// `picturePath` into `picture`, side by side when `parallel`. The error line
// on failure: a file missing, not a PNG image, too large, unreadable, or a
// picture whose size is not the mask's.
std::optional<std::string> readMaskAndPicture(const std::string& maskPath, const std::string& picturePath,
                                              bool parallel, RgbaImage& mask, RgbaImage& picture);

// --background (#RRGGBB, or empty) and --min-pixels (a count from 1, or
// empty) into `rules`. What is wrong with them, for a usage error.
std::optional<std::string> parseMaskRules(const std::string& background, const std::string& minPixels,
                                          SplitRules& rules);

// The error line when `split` of the mask `maskPath` under `rules` made more
// regions than they allow. Where the command takes --max-regions
// (`raisable`), the line offers it too: a mask may be genuinely that large,
// and dropping its small colours would drop real regions.
std::string tooManyRegionsLine(const std::string& maskPath, const SplitRules& rules, bool raisable);

// --sieve N and --connect-diagonal as split and neighbours take them (empty
// `sieveText`: no sieve) into `sieve`, the mask's `rules` giving the
// background. What is wrong with them, for a usage error.
std::optional<std::string> parseSieveOptions(const std::string& sieveText, bool diagonal, const SplitRules& rules,
                                             std::optional<SieveRules>& sieve);

// Sieves `mask` (read from `maskPath`) in place when `sieve` is given, on
// up to `jobs` threads, into `result`. The error line for a mask too
// fragmented to sieve.
std::optional<std::string> sieveAsAsked(const std::string& maskPath, RgbaImage& mask,
                                        const std::optional<SieveRules>& sieve, unsigned jobs, SieveResult& result);

// The first pixel in reading order of `region`'s colour in `mask`, as "x,y":
// where a user finds it.
std::string firstPixelOf(const RgbaImage& mask, const MaskRegion& region);
