#pragma once
// libspng behind the same interface as regiontool's PNG files.

#include "formats/png_file.h"

bool spngDecode(const std::string& path, RgbaImage& image, std::string& reason);
bool spngEncode(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                std::string& reason);
