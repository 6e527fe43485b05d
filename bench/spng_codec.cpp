// libspng, as the tool would use it, for the comparison of PNG libraries:
// the same calls as the tool's own codec, under other names.
#include <spng.h>

#include <cstdio>
#include <memory>

#include "formats/png_file.h"
#include "spng_codec.h"

namespace {

using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

// Fills `image` with 8-bit RGBA. Width and height are set at the very end, once the pixels are
// complete.
bool spngDecode(const std::string& path, RgbaImage& image, std::string& reason) {
    std::uint32_t width = 0, height = 0;
    if (!readPngSize(path, width, height, reason)) return false;
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    // Declared after the file, so it is destroyed first, while the file it reads from is still
    // open.
    Context context(spng_ctx_new(0), &spng_ctx_free);
    if (!file || !context) {
        reason = "cannot be opened for reading";
        return false;
    }
    // Text and other ancillary chunks are never needed: keep their memory small.
    spng_set_chunk_limits(context.get(), 1u << 24, 1u << 24);
    spng_set_png_file(context.get(), file.get());
    std::size_t bytes = 0;
    int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytes);
    // The buffer must hold four bytes for each pixel of the size read above, 20,000 for 100 x 50;
    // a mismatch is treated as a bad header.
    if (error == 0 && bytes != std::size_t{width} * height * 4) error = SPNG_EIHDR_SIZE;
    if (error == 0) {
        // Gives null instead of throwing, so a huge image ends in a reason.
        image.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!image.pixels) {
            reason = "not enough memory to decode " + std::to_string(width) + " x " + std::to_string(height);
            return false;
        }
        // The flag turns a tRNS chunk's transparency into alpha.
        error = spng_decode_image(context.get(), image.pixels.get(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if (error != 0) {
        // Drops pixels that may be half decoded.
        image.pixels.reset();
        reason = std::string("not a readable PNG image (") + spng_strerror(error) + ")";
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

bool spngEncode(const std::string& path, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                std::string& reason) {
    File file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        reason = "cannot be created";
        return false;
    }
    Context context(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_set_png_file(context.get(), file.get());
    // Zeroed fields mean the standard compression and filter methods and no interlacing.
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int error = spng_set_ihdr(context.get(), &header);
    // SPNG_FMT_PNG says the pixels are laid out as the header states; finalizing writes the end
    // chunk.
    if (error == 0)
        error =
            spng_encode_image(context.get(), rgba, std::size_t{width} * height * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (error != 0) {
        reason = std::string("cannot be written (") + spng_strerror(error) + ")";
        return false;
    }
    // The context goes before the file it writes to. Closing by hand, with ownership released so
    // that it happens once, reveals errors in flushing buffered data, such as a full disk.
    context.reset();
    if (std::fclose(file.release()) != 0) {
        reason = "cannot be written";
        return false;
    }
    return true;
}
