#pragma once
// Files built into regiontool (the web page and Leaflet), written out by
// regiontool web. The table is made at build time by cmake/embed_files.cmake.

#include <cstddef>

struct EmbeddedFile {
    const char* name;  // its path in the site, '/' between parts
    const unsigned char* bytes;
    std::size_t size;
};

extern const EmbeddedFile EMBEDDED_FILES[];
extern const std::size_t EMBEDDED_FILE_COUNT;
