#pragma once
// Helpers shared by the tests: a scratch working directory, region list
// bytes, and a way to start every test from an empty map state.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

// Makes a fresh temporary directory and makes it the working directory for
// its lifetime (the stages read their files from there).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Little-endian bytes of one uint32.
std::string le32(std::uint32_t value);
// A complete region list: header, then the given (x, y) records.
std::string regionListBytes(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                            std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries);

// The whole of a file, bytes as they are.
std::string readFile(const std::filesystem::path& file);

// The ten lines the viewer writes on stdout for a list with this header.
std::string startupReport(std::uint32_t count, std::uint32_t width, std::uint32_t height);

// Empties the map state, lists that refer to others first.
void resetMapState();
