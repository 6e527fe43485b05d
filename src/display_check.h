#pragma once
// Whether a program that needs a window can reach a display. Where a display
// can be missing (X11), the graphics library aborts the process when it
// cannot open one; checking first turns that into a plain message.

#include <optional>
#include <string>
#include <string_view>

// One whole stderr line, starting with `program`, when no display can be
// opened; nothing when it can, and always nothing where windows need no
// display server (Windows). A connection refused for a moment (the server
// busy) is tried again for about a second before giving up.
std::optional<std::string> displayProblem(std::string_view program);
