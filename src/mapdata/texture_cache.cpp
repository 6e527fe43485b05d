#include "mapdata/texture_cache.h"

#include <SFML/System/Err.hpp>
#include <algorithm>
#include <thread>

#include "mapdata/decode_ahead.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "viewer/map_style.h"
#include "pngimage/png_decode.h"
#include "system_memory.h"

unsigned atlasPageLimit = RegionAtlas::MAX_PAGE_SIDE;

void cacheRegionTextures() {
    const std::size_t count = regionEntries.size();
    regionTextures.reserve(count);
    if (count == 0) return;

    // Asked once, here: the GL context is this thread's. Larger images fail
    // from their header, before a pixel is decoded.
    const unsigned largest = sf::Texture::getMaximumSize();
    // The textures may take half of this computer's memory, and in a 32-bit
    // program no more than its address space holds: a map whose images would
    // take more (a few small files can claim gigabytes each) gets empty
    // regions past that, each with its line, instead of exhausting the
    // machine or the process.
    const DecodeAhead::Limits limits = DecodeAhead::Limits::forMemory(physicalMemoryBytes(), addressSpaceBytes());
    DecodeAhead images(
        count, std::thread::hardware_concurrency(),
        [largest](std::size_t n, const AdmitImage& admit) { return decodePngFile(regionImagePath(n), largest, admit); },
        limits);
    // Packed into pages where the GL and memory allow; an image that does
    // not pack gets a texture of its own, as every image once did.
    regionAtlas.start(labelFont, LABEL_CHARACTER_SIZE, std::min(largest, atlasPageLimit), count);
    for (std::size_t n = 0; n < count; ++n) {
        // Made straight in the list: a copy would upload every image twice.
        sf::Texture& texture = regionTextures.emplace_back();
        texture.setSmooth(true);
        const DecodedPng image = images.next();
        if (!image.ok()) {
            sf::err() << imageFailureLine(regionImagePath(n), image.error) << std::endl;
        } else if (!regionAtlas.add(n, image.pixels.get(), image.width, image.height) &&
                   texture.create(image.width, image.height)) {
            texture.update(image.pixels.get());
        }
    }
}
