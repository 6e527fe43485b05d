#pragma once
// PNG decoding for every image the programs read, through libpng's low-level
// reader. The pixels come out as 8-bit RGBA exactly as the graphics library's
// own loader gave them: gamma, colour-space and every other ancillary chunk
// ignored, 16-bit samples cut to their high byte, palettes and their
// transparency expanded. Anything that is not a sound PNG fails, with
// libpng's reason. No graphics library here: the tools and the fuzzer call
// it directly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct DecodedPng {
    std::uint32_t width = 0, height = 0;
    std::unique_ptr<std::uint8_t[]> pixels;  // width x height RGBA, row after row; null on failure
    std::string error;                       // why it failed, in one line
    // When it failed because the system could not give its bytes: the errno
    // of the open or read that failed, or ENOMEM when memory ran out. 0 when
    // the bytes were read and are no sound PNG (or there is no such file).
    int systemError = 0;

    bool ok() const { return pixels != nullptr; }
    std::uint64_t bytes() const { return pixels ? std::uint64_t{width} * height * 4 : 0; }
};

// The reason given for a file that cannot be opened.
inline constexpr const char* UNABLE_TO_OPEN = "Unable to open file";

// Asked once an image's size is known and within the maximum, before its
// pixels take any memory: nothing to go on, or why the image must fail. It
// may wait, for room to decode in.
using AdmitImage = std::function<std::optional<std::string>(std::uint32_t width, std::uint32_t height)>;

// Decodes the PNG file at `path`. An image wider or taller than `maxSide`
// fails from its header alone, before any pixel is decoded; so does one
// `admit` refuses.
DecodedPng decodePngFile(const std::string& path, std::uint32_t maxSide, const AdmitImage& admit = {});

// The same for a PNG file's bytes in memory.
DecodedPng decodePngBytes(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide,
                          const AdmitImage& admit = {});

// The line every program reports an image that fails to load with, worded
// as the graphics library words its own failures:
// Failed to load image "<path>". Reason: <reason>
std::string imageFailureLine(const std::string& path, const std::string& reason);
