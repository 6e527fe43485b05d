/*
 * Builds a region image's relative path with the platform's separator: 7 gives region/region7.png
 * on Linux.
 */
#include "mapdata/map_files.h"

namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

}  // namespace

std::string regionImagePath(std::size_t regionNumber) {
    return std::string(REGION_IMAGE_DIR) + SEPARATOR + "region" + std::to_string(regionNumber) + ".png";
}
