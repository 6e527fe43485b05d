#pragma once
// What the tool benchmarks share: timing the tool as its own process, timing
// a floor in this one, and comparing medians.

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// Each side of a ratio is timed this many times, the sides taking turns, and
// the medians compared: on a shared machine one run of either can be far off.
inline constexpr int ROUNDS = 3;

double secondsSince(Clock::time_point start);

// CPU time of this process: on a shared machine it tells the work apart from
// the waiting for a core.
double cpuSeconds();

double median(std::vector<double> values);

// CPU time in the program and in the kernel, and the page faults that
// needed no disk: where a side's time goes beyond the libraries' own work.
struct Usage {
    double user = 0, system = 0;
    long minorFaults = 0;
};
Usage selfUsage();
Usage operator-(const Usage& a, const Usage& b);

struct ChildRun {
    int status = -1;
    double seconds = 0, cpu = 0;
    long peakKiB = 0;
    Usage usage;
};

// Runs the tool as its own process, its output thrown away: wall time, CPU
// time and peak resident memory. A forked child's peak memory starts at its
// parent's, so the parent should hold nothing large meanwhile.
ChildRun runTool(const std::vector<std::string>& args);

// The processor and its caches: a ratio measured on one machine may not
// hold on another.
std::string machineLine();
