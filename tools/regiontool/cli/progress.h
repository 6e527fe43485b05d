#pragma once
// A line on stderr that says how far long work is, when stderr is a terminal
// and the work has taken more than a second. Cleared when done.

#include <chrono>
#include <string>

class Progress {
public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Shows `what` in place of the last line, at most ten times a second.
    void show(const std::string& what);
    void clear();

private:
    bool shown_;
    bool visible_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};
