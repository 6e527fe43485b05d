#pragma once
// How the map looks, as plain numbers: the viewer turns them into the
// graphics library's colours, regiontool web hands them to its page.

#include <cstdint>

struct Rgb {
    std::uint8_t red, green, blue;
};

// The background every frame is cleared to.
inline constexpr Rgb BACKGROUND_RGB{0, 40, 255};
// A hovered region's image is multiplied by this: only its red channel stays.
inline constexpr Rgb HOVER_TINT_RGB{255, 0, 0};
inline constexpr Rgb PLAIN_LABEL_RGB{0, 0, 0};
inline constexpr Rgb HOVER_LABEL_RGB{255, 255, 0};
// Labels' character size in map units at the first frame's scale.
inline constexpr unsigned LABEL_CHARACTER_SIZE = 40;
// A hovered label grows by a tenth about its top-left corner.
inline constexpr float HOVER_LABEL_SCALE = 1.1f;
