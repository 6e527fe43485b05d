#pragma once
// Whether a program that needs a window can reach a display. Where a display
// can be missing (X11), the graphics library aborts the process when it
// cannot open one; checking first turns that into a plain message.

#include <optional>
#include <string>
#include <string_view>

// A connection to the display kept open until it goes. An X server (Xvfb
// especially) now and then refuses a connection made just after another one
// closed, and the graphics library aborts when it cannot connect; holding the
// checked connection until the library has opened its own avoids that.
class HeldDisplay {
public:
    HeldDisplay() = default;
    ~HeldDisplay();
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

private:
    friend std::optional<std::string> displayProblem(std::string_view, HeldDisplay*);
    void* display_ = nullptr;
};

// One whole stderr line, starting with `program`, when no display can be
// opened; nothing when it can, and always nothing where windows need no
// display server (Windows). A connection refused for a moment (the server
// busy) is tried again for about a second before giving up. With `hold`, the
// connection stays open in it instead of closing at once.
std::optional<std::string> displayProblem(std::string_view program, HeldDisplay* hold = nullptr);
