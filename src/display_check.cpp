/*
 * Tries to connect to the X server named by DISPLAY and turns a failure into one line of text, or
 * on other platforms reports no problem; a connection that succeeds is parked in the caller's
 * HeldDisplay, whose destructor closes it, or closed at once.
 */
#include "display_check.h"

#if defined(__unix__) && !defined(__APPLE__)

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr int CONNECT_ATTEMPTS = 10;
constexpr std::chrono::milliseconds RETRY_PAUSE(100);

// A busy X server refuses connections now and then (EAGAIN, or a reset while
// connecting); those are worth another try, a missing server is not.
bool transient(int error) { return error == EAGAIN || error == ECONNRESET; }

}  // namespace

HeldDisplay::~HeldDisplay() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<std::string> displayProblem(std::string_view program, HeldDisplay* hold) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return std::string(program) + ": cannot open display: DISPLAY is not set";

    for (int attempt = 1;; ++attempt) {
        // errno tells a refusal worth retrying from a lasting one, so a value left by earlier
        // calls must not be mistaken for this attempt's.
        errno = 0;
        if (Display* display = XOpenDisplay(name)) {
            // A holder that already has a connection keeps it; overwriting the pointer would leak
            // the first one.
            if (hold && !hold->display_)
                hold->display_ = display;
            else
                XCloseDisplay(display);
            return std::nullopt;
        }
        // The last attempt breaks before sleeping, so ten attempts have nine pauses, about 0.9 s
        // in all.
        if (!transient(errno) || attempt == CONNECT_ATTEMPTS) break;
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
    return std::string(program) + ": cannot open display \"" + name + "\" (is DISPLAY set to a running X server?)";
}

#else

HeldDisplay::~HeldDisplay() = default;

std::optional<std::string> displayProblem(std::string_view, HeldDisplay*) { return std::nullopt; }

#endif
