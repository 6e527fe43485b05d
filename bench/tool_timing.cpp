/*
 * Takes the measurements for the benchmarks: clocks and medians, one child process per tool run,
 * and the sizes and names of files on disk. A run goes through fork, execv and wait4, and the
 * kernel's resource record for that child becomes a ChildRun, with usageOf doing the conversion it
 * shares with selfUsage. The file walks report failure through cannotMeasure and return an empty
 * result, so a caller can carry on with its other figures.
 */
#include "tool_timing.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds() {
    timespec now{};
    // This clock adds up the CPU time of all threads in the process, so it can run faster than
    // wall time; child processes are not in it.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller keeps its order. An even count averages the middle two: 9, 1,
// 4, 2 sorts to 1, 2, 4, 9 and gives (2 + 4) / 2 = 3. There must be at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

namespace {

Usage usageOf(const rusage& usage) {
    Usage u;
    u.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
    u.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
    u.minorFaults = usage.ru_minflt;
    return u;
}

}  // namespace

Usage selfUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usageOf(usage);
}

Usage operator-(const Usage& a, const Usage& b) {
    return {a.user - b.user, a.system - b.system, a.minorFaults - b.minorFaults};
}

ChildRun runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which must stay unchanged until the child has called execv.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Nothing buffered may go out twice, once from the child.
    std::cout.flush();
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and stream flushing the child inherited from its parent.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        // execv does not search PATH, so the first argument must be a path to the program. It
        // returns only on failure, which then shows as status 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildRun run;
    int raw = 0;
    rusage usage{};
    // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would accumulate over earlier
    // runs.
    wait4(child, &raw, 0, &usage);
    run.seconds = secondsSince(start);
    // A child killed by a signal has no exit code and gets -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Linux gives ru_maxrss in KiB already.
    run.peakKiB = usage.ru_maxrss;
    run.usage = usageOf(usage);
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return run;
}

std::string machineLine() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            // Skips the colon and the space after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    auto kib = [](int name) {
        const long bytes = sysconf(name);
        return bytes > 0 ? std::to_string(bytes / 1024) + " KiB" : std::string("?");
    };
    return model + "; caches L1d " + kib(_SC_LEVEL1_DCACHE_SIZE) + ", L2 " + kib(_SC_LEVEL2_CACHE_SIZE) + ", L3 " +
           kib(_SC_LEVEL3_CACHE_SIZE);
}

void cannotMeasure(const std::string& benchmark, const std::string& what) {
    std::cout << benchmark << ": could not measure " << what << std::endl;
}

std::optional<std::uintmax_t> bytesUnder(const std::string& benchmark, const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        const std::uintmax_t bytes = fs::file_size(path, error);
        if (!error) return bytes;
    } else if (fs::is_directory(path, error)) {
        std::uintmax_t bytes = 0;
        fs::recursive_directory_iterator entry(path, error), end;
        for (; !error && entry != end; entry.increment(error))
            if (entry->is_regular_file(error)) bytes += entry->file_size(error);
        if (!error) return bytes;
    }
    cannotMeasure(benchmark, "the size of " + path.string() + (error ? ": " + error.message() : ": not there"));
    return std::nullopt;
}

std::vector<fs::path> filesUnder(const std::string& benchmark, const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator entry(dir, error), end;
    for (; !error && entry != end; entry.increment(error))
        if (entry->is_regular_file(error) && entry->path().extension() == extension) files.push_back(entry->path());
    if (error) {
        cannotMeasure(benchmark, "the " + extension + " files under " + dir.string() + ": " + error.message());
        // A partial list would pass for a complete one, so a failed walk returns none.
        files.clear();
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string mibText(const std::optional<std::uintmax_t>& bytes) {
    if (!bytes) return "?";
    std::ostringstream text;
    // 1572864 bytes gives 1.50.
    text << std::fixed << std::setprecision(2) << *bytes / 1048576.0;
    return text.str();
}
