// The parts of PNG handling that do not depend on the codec.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "png_file.h"
#include "thousands.h"

namespace {

// Most significant byte first: 00 00 02 00 gives 512. The bytes are widened to unsigned before
// shifting, since a high byte shifted by 24 could overflow an int.
std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

std::string decodedPixelsLimit() {
    const std::string side = std::to_string(COMMON_TEXTURE_SIDE);
    return withThousands(MAX_DECODED_PIXELS) + " pixels (" + side + " x " + side + ", or as many in another shape)";
}

// `width` and `height` are filled in before their ranges are checked, so they may be used only
// when this returns true.
bool readPngSize(const std::string& path, std::uint32_t& width, std::uint32_t& height, std::string& reason) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        reason = "no such file";
        return false;
    }
    // Tested before opening, because fopen() on a named pipe would wait for a writer.
    if (!std::filesystem::is_regular_file(status)) {
        reason = "not a regular file";
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        reason = "cannot be opened for reading";
        return false;
    }
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    unsigned char head[24];
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The chunk type lies at offset 12, after the 8-byte signature and the 4-byte length. A file
    // shorter than 24 bytes fails the first test, so unread parts of `head` are never compared.
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head || std::memcmp(head, signature, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0) {
        reason = "not a PNG image";
        return false;
    }
    width = bigEndian32(head + 16);
    height = bigEndian32(head + 20);
    // PNG limits each side to 31 bits and forbids zero.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        reason = "not a PNG image (its header gives a size of " + std::to_string(width) + " x " +
                 std::to_string(height) + ")";
        return false;
    }
    if (width > PNG_LONGEST_SIDE || height > PNG_LONGEST_SIDE) {
        reason = "is " + std::to_string(width) + " x " + std::to_string(height) + ", longer than the " +
                 withThousands(PNG_LONGEST_SIDE) + " pixels a side regiontool decodes";
        return false;
    }
    // Multiplied in 64 bits, as 65536 x 65536 would wrap to 0 in 32. An image of exactly
    // MAX_DECODED_PIXELS passes.
    if (std::uint64_t{width} * height > MAX_DECODED_PIXELS) {
        reason = "is " + std::to_string(width) + " x " + std::to_string(height) + ", more than the " +
                 decodedPixelsLimit() + " regiontool decodes";
        return false;
    }
    return true;
}
