/*
 * Keeps one line of stderr up to date by returning to its start, erasing it and writing the new
 * text over it.
 */
#include "cli/progress.h"

#include <iostream>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

Progress::Progress() : shown_(isatty(2) != 0), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { clear(); }

void Progress::show(const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    // Measured from construction, so work shorter than a second never draws a line.
    if (!shown_ || now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::cerr << "\r\033[K" << what << std::flush;
    visible_ = true;
}

void Progress::clear() {
    if (visible_) std::cerr << "\r\033[K" << std::flush;
    visible_ = false;
}
