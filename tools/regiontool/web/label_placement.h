#pragma once
// Which labels the page shows, worked out when the site is made: a region's
// label shows once its text fits inside the region's box, placed as the
// viewer places it (a quarter of the box in from its top-left corner), and
// where two labels that fit would overlap, the larger region's shows.
//
// Labels keep their size on the screen, so in map pixels they shrink as the
// page zooms in: at a relative zoom r (1 with the whole map in view, 2 at
// twice that scale) a label of the viewer's character size L is L / r map
// pixels high. Everything here is in those terms, so it holds whatever the
// size of the browser's window.
#include <limits>
#include <vector>

#include "web/web_region.h"

// A label that never shows (a box too thin for it).
inline constexpr double LABEL_NEVER = std::numeric_limits<double>::infinity();

// For each region, in the same order, the relative zoom from which its label
// shows: its text of `characterSize` map pixels at the whole map's view,
// each digit `digitAdvance` of that wide, fits in its box, and no larger
// region's label that shows then overlaps it. Larger is by box area, then
// lower number. Zooming in only ever shows more labels. The label of a
// region without an image (0 x 0, its image could not be loaded) always
// shows, as the viewer shows it.
std::vector<double> labelThresholds(const std::vector<WebRegion>& regions, double characterSize, double digitAdvance);
