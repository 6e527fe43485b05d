// The parts of PNG handling that do not depend on the codec.
#include <zlib.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/system_failure.h"
#include "cli/thousands.h"
#include "formats/png_file.h"

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
    // Each byte is widened before its shift: as an int, one of 0x80 or more shifted by 24 would
    // not fit. Bytes 0, 0, 1, 0 give 256.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// One per thread, so images read in parallel do not overwrite each other's error.
thread_local int systemError = 0;

}  // namespace

int pngSystemError() { return systemError; }

void notePngSystemError(int error) { systemError = isSystemFailure(error) ? error : 0; }

bool startsMarkedPng(const std::string& head) {
    // The signature, the 13-byte header chunk, then the mark's tEXt chunk:
    // its length, its type, keyword and text apart by a zero byte, its CRC.
    const std::string mark = std::string(PNG_MARK_KEY) + '\0' + PNG_MARK_TEXT;
    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop.
    const std::string start = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Signature, then IHDR's length, type, data and CRC: the mark begins at byte 33. The header's
    // data and CRC are not compared, so an image of any size matches.
    constexpr std::size_t MARK_AT = 8 + 4 + 4 + 13 + 4;
    // The length is big-endian with only its last byte filled, so the mark must stay under 256
    // bytes. It is 8 + 1 + 10 = 19 now, making a chunk of 31 bytes that ends at byte 64.
    std::string markChunk = std::string("\0\0\0", 3) + static_cast<char>(mark.size()) + "tEXt" + mark;
    // A PNG chunk's CRC covers its type and data but not its length, hence the 4 bytes skipped.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(markChunk.data() + 4), static_cast<uInt>(markChunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8) markChunk += static_cast<char>((crc >> shift) & 0xFFu);
    return head.size() >= MARK_AT + markChunk.size() && head.compare(0, start.size(), start) == 0 &&
           head.compare(MARK_AT, markChunk.size(), markChunk) == 0;
}

std::string decodedPixelsLimit() {
    const std::string side = std::to_string(COMMON_TEXTURE_SIDE);
    return withThousands(MAX_DECODED_PIXELS) + " pixels (" + side + " x " + side + ", or as many in another shape)";
}

bool readPngSize(const std::string& path, std::uint32_t& width, std::uint32_t& height, std::string& reason) {
    // Cleared first, so that a failure with no errno behind it does not report one left by an
    // earlier call.
    notePngSystemError(0);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // ENOENT goes on to the existence check below, which has its own message for it.
    if (error && error.value() != ENOENT) {
        notePngSystemError(error.value());
        reason = "cannot be read: " + error.message();
        return false;
    }
    if (!std::filesystem::exists(status)) {
        reason = "no such file";
        return false;
    }
    // Checked before opening, since fopen on a named pipe could wait for a writer.
    if (!std::filesystem::is_regular_file(status)) {
        reason = "not a regular file";
        return false;
    }
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        // The C standard does not require fopen to set errno; EIO stands in so that the failure
        // still has a code.
        const int why = errno ? errno : EIO;
        notePngSystemError(why);
        reason = std::string("cannot be opened for reading: ") + std::strerror(why);
        return false;
    }
    // Signature, then the IHDR chunk: length 13, "IHDR", width, height.
    unsigned char head[24];
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    errno = 0;
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    // A short read without a stream error is just a file under 24 bytes, reported below as no PNG.
    if (got != sizeof head && std::ferror(file.get())) {
        const int why = errno ? errno : EIO;
        notePngSystemError(why);
        reason = std::string("cannot be read: ") + std::strerror(why);
        return false;
    }
    if (got != sizeof head || std::memcmp(head, signature, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0) {
        reason = "not a PNG image";
        return false;
    }
    // Both outputs are filled before the limits are checked, so they mean something to a caller
    // only when the result is true.
    width = bigEndian32(head + 16);
    height = bigEndian32(head + 20);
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
    // Multiplied in 64 bits: two sides of 1,000,000 pass the check above, and their product does
    // not fit in 32. An image of 20,000 x 13,000, 260,000,000 pixels, is accepted although one
    // side exceeds 16384.
    if (std::uint64_t{width} * height > MAX_DECODED_PIXELS) {
        reason = "is " + std::to_string(width) + " x " + std::to_string(height) + ", more than the " +
                 decodedPixelsLimit() + " regiontool decodes";
        return false;
    }
    return true;
}
