#pragma once
// A line on stderr that says how far long work is, when stderr is a terminal
// and the work has taken more than a second.

#include <chrono>
#include <string>

class Progress {
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Replaces the line with `what`, at most ten times a second.
    void show(const std::string& what);
    // Takes the line away, before the command prints anything else.
    void clear();

private:
    bool shown_;
    bool visible_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};
