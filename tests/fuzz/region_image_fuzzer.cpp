// libFuzzer target for the region image decoder: any bytes give RGBA pixels
// of a size within the limit, all of them readable, or fail with a reason.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pngimage/png_decode.h"

namespace {

// Small, so that no input spends long on a legitimately large image.
constexpr std::uint32_t MAX_SIDE = 1024;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DecodedPng image = decodePngBytes(data, size, MAX_SIDE);
    if (!image.ok()) {
        require(!image.error.empty(), "a failure gives its reason");
        require(image.bytes() == 0, "a failure holds no pixels");
        return 0;
    }
    require(image.error.empty(), "a decoded image has no reason");
    require(image.width >= 1 && image.height >= 1, "a decoded image is at least 1 x 1");
    require(image.width <= MAX_SIDE && image.height <= MAX_SIDE, "a decoded image is within the limit");
    // Every byte of width x height x 4 is there: AddressSanitizer reports a
    // read past the buffer.
    volatile std::uint8_t seen = 0;
    for (std::uint64_t i = 0; i < image.bytes(); ++i) seen = seen ^ image.pixels[i];
    return 0;
}
