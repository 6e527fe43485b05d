#pragma once
// World files: the six lines beside an image (mask.pgw or mask.wld for
// mask.png) that GDAL reads to place its pixels in the world. Only maps
// whose pixels are not rotated or sheared are taken: their two rotation
// terms are 0.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Where a pixel corner (x, y) lies: originX + x * scaleX, originY + y *
// scaleY, as GDAL computes it from the file.
struct WorldTransform {
    double scaleX = 1, scaleY = 1;
    double originX = 0, originY = 0;
    bool identity() const { return scaleX == 1 && scaleY == 1 && originX == 0 && originY == 0; }
};

// Reads the six numbers of the world file at `path` into `terms`, and its
// text into `text` when given. The error line "path: what" when it cannot
// be read or is not six numbers.
std::optional<std::string> readWorldTerms(const std::filesystem::path& path, double (&terms)[6],
                                          std::string* text = nullptr);

// Whether a file's first bytes, and its size, may be a world file's.
bool isWorldFileKind(const std::string& head, std::uintmax_t size);

// Reads the world file at `path` into `world`. The error line "path: what"
// when it cannot be read, is not six numbers, or rotates or shears.
std::optional<std::string> readWorldFile(const std::filesystem::path& path, WorldTransform& world);

// The world file GDAL would find beside the image `image`: IMAGE.pgw (the
// extension's first and last letters and 'w'), IMAGE.pngw, then IMAGE.wld;
// nothing when there is none.
std::optional<std::filesystem::path> worldFileBeside(const std::filesystem::path& image);

// The world file of a map directory, which split copies from its mask.
inline constexpr const char* MAP_WORLD_FILE = "regions.wld";

// The name of the world file written beside the image `image`, as GDAL looks
// for it first: IMAGE.pgw for IMAGE.png.
std::filesystem::path worldFileFor(const std::filesystem::path& image);
