#pragma once
// What the tool benchmarks share: timing the tool as its own process, timing
// a floor in this one, and comparing medians.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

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

// Says in one line on standard output what `benchmark` could not measure,
// for an input or output laid out as it did not expect; the benchmark then
// goes on with the rest, and `scripts/bench --smoke` fails on the line.
void cannotMeasure(const std::string& benchmark, const std::string& what);

// The bytes of the regular files under `path` (the file's own if it is one);
// nullopt, said with cannotMeasure, when it cannot be walked.
std::optional<std::uintmax_t> bytesUnder(const std::string& benchmark, const std::filesystem::path& path);

// The regular files under `dir` whose names end in `extension`, sorted; none,
// said with cannotMeasure, when `dir` cannot be walked.
std::vector<std::filesystem::path> filesUnder(const std::string& benchmark, const std::filesystem::path& dir,
                                              const std::string& extension);

// Bytes as MiB with two decimals, or "?" for what could not be measured.
std::string mibText(const std::optional<std::uintmax_t>& bytes);
