#pragma once
// PNG files byte by byte, for tests that need one exactly so: any colour
// type, bit depth and interlacing from raw sample values, and chunks or
// compressed streams broken on purpose.

#include <cstdint>
#include <string>
#include <vector>

inline const std::string PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// Big-endian bytes of one uint32, as every number in a PNG file.
std::string be32(std::uint32_t value);
// A whole chunk: length, type, data and the CRC of type and data.
std::string pngChunk(const std::string& type, const std::string& data);
// IHDR's data.
std::string ihdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced);
// `raw` as one zlib stream.
std::string zlibOf(const std::string& raw);

struct RawPng {
    std::uint32_t width = 1, height = 1;
    int bitDepth = 8, colourType = 6;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // every channel of every pixel, row after row
    std::string palette, transparency;   // PLTE's and tRNS's data; empty: no such chunk
    std::string otherChunks;             // whole chunks put before PLTE
};

// Samples per pixel of a colour type: 1 grey, 3 RGB, 1 palette, 2 grey + alpha, 4 RGBA.
int channelsOf(int colourType);
// What IDAT holds before compression: each row with its filter byte (none),
// packed to the bit depth; pass after pass when interlaced.
std::string scanlines(const RawPng& png);
// Signature, IHDR, the other chunks, PLTE, tRNS, one IDAT and IEND.
std::string pngFile(const RawPng& png);
