#include "web/label_levels.h"

#include <algorithm>
#include <cmath>

LabelLevels labelLevels(std::size_t pyramidLevels, bool allLabels) {
    LabelLevels levels;
    levels.count = std::max<std::size_t>(1, pyramidLevels > 0 ? pyramidLevels - 1 : 1);
    // Every label shows at every zoom: a coarse level would hold them all again.
    levels.first = allLabels ? levels.count - 1 : 0;
    return levels;
}

std::size_t labelLevelOf(double zoom, const LabelLevels& levels) {
    std::size_t level = levels.first;
    while (level + 1 < levels.count && zoom > std::ldexp(1.0, static_cast<int>(level))) ++level;
    return level;
}

double writtenLabelZoom(double from) {
    if (std::isinf(from)) return -1;
    return std::ceil(from * 1000) / 1000;
}
