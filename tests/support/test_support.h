#pragma once
// Helpers shared by the tests, the benchmarks and the fuzzer: a scratch
// working directory, files and region list bytes, the start-up report, and
// a way to start from an empty map state.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mapdata/region_entry.h"

// Makes a fresh temporary directory and makes it the working directory for
// its lifetime (the stages read their files from there).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `name`, relative to the directory.
    void write(const std::filesystem::path& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Writes `bytes` to `file`, making its directory first.
void writeFile(const std::filesystem::path& file, const std::string& bytes);
// The whole of a file, bytes as they are.
std::string readFile(const std::filesystem::path& file);

// Every file and directory under `root` with its bytes ("<dir>" for a
// directory), to see that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Little-endian bytes of one uint32.
std::string le32(std::uint32_t value);
// A region list: the header with `count`, then one record per entry.
std::string regionListBytes(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                            const std::vector<RegionEntry>& entries);

// Copies the test font into `mapDir` under the name the viewer reads.
void copyTestFont(const std::filesystem::path& mapDir);

// The ten lines the viewer writes on stdout for a list with this header.
std::string startupReport(std::uint32_t count, std::uint32_t width, std::uint32_t height);

// Empties the whole map state, lists that refer to others first, and puts
// the zoom level back to 1.
void resetMapState();

// Whether this is a build with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

// How many steps a randomised run takes: all of them in a plain build, which
// looks for wrong pixels and states; a quarter under AddressSanitizer, which
// looks for memory faults: a quarter still takes every road many times, and
// each step costs several times as much there.
constexpr int randomisedSteps(int steps) { return SANITIZED ? steps / 4 : steps; }
