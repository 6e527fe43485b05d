// Test processes that draw: the graphics library aborts the whole process
// when its connection to the X server is refused, and a busy Xvfb refuses
// one now and then (EAGAIN, or a reset while connecting). Defining
// XOpenDisplay here puts this retrying version in front of libX11's for
// every caller in the process, the graphics library included; it says on
// stderr (the test log) when it had to try again.

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include <X11/Xlib.h>

extern "C" Display* XOpenDisplay(const char* name) {
    using Open = Display* (*)(const char*);
    static const Open realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (realOpen == nullptr) return nullptr;

    constexpr int ATTEMPTS = 50;
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        if (Display* display = realOpen(name)) return display;
        const int error = errno;
        if ((error != EAGAIN && error != ECONNRESET) || attempt == ATTEMPTS) return nullptr;
        std::cerr << "[ harness  ] the X server refused a connection (errno " << error << "); trying again"
                  << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
