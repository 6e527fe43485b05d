#pragma once
// Colours as regiontool writes and reads them: "#rrggbb" for opaque ones,
// "#rrggbbaa" otherwise (lower-case digits written, either case read).

#include <optional>
#include <string>

#include "maskmap/mask_split.h"

std::string colourText(const Rgba& colour);

// "#rrggbb" (opaque), or with `withAlpha` also "#rrggbbaa"; nothing for
// anything else.
std::optional<Rgba> parseColour(const std::string& text, bool withAlpha);
