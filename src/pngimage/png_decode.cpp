#include "pngimage/png_decode.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

// Until IHDR is read no chunk may be larger than this: nothing before it is
// valid anyway. From then on the only chunks held in memory are PLTE and
// tRNS (small, checked by libpng) and pieces of IDAT; every other chunk is
// skipped through a small buffer, whatever its length, so colour profiles
// and metadata of any size cost nothing (libpng would otherwise refuse a
// chunk longer than its limit before skipping it).
constexpr png_alloc_size_t CHUNK_MEMORY_LIMIT = 64 * 1024;
constexpr png_uint_32 CHUNK_CACHE_LIMIT = 16;

constexpr std::size_t SIGNATURE_SIZE = 8;
// The signature, IHDR's length and type, then its width and height.
constexpr std::size_t HEAD_SIZE = 24;

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Where libpng reads from: an open file or bytes in memory. The first bytes
// are kept, so that the size in the header is checked as soon as it is read.
struct Input {
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t maxSide = 0;
    const AdmitImage* admit = nullptr;

    std::size_t offset = 0;
    std::uint8_t head[HEAD_SIZE] = {};
    int readError = 0;  // the errno of a read that failed


    // Up to `length` bytes; fewer only at the end of the input or on an error.
    std::size_t read(std::uint8_t* out, std::size_t length) {
        std::size_t got = 0;
        if (file) {
            got = std::fread(out, 1, length, file);
            if (got < length && std::ferror(file)) readError = errno ? errno : EIO;
        } else {
            got = std::min(length, size - offset);
            std::memcpy(out, data + offset, got);
        }
        for (std::size_t i = 0; i < got && offset + i < HEAD_SIZE; ++i) head[offset + i] = out[i];
        offset += got;
        return got;
    }
};

// libpng's messages, kept in plain arrays: an error leaves through longjmp,
// which must not skip a destructor.
struct Messages {
    char error[200] = "";
    char warning[200] = "";
    bool outOfMemory = false;
};

// Whether libpng's or zlib's message says an allocation failed.
bool saysOutOfMemory(const char* message) {
    if (!message) return false;
    for (const char* said : {"Out of memory", "out of memory", "Insufficient memory", "insufficient memory"})
        if (std::strcmp(message, said) == 0) return true;
    return false;
}

void copyMessage(char (&to)[200], const char* message) {
    std::snprintf(to, sizeof to, "%s", message ? message : "unknown error");
}

void onError(png_structp png, png_const_charp message) {
    Messages* messages = static_cast<Messages*>(png_get_error_ptr(png));
    copyMessage(messages->error, message);
    if (saysOutOfMemory(message)) messages->outOfMemory = true;
    png_longjmp(png, 1);
}

// Warnings are not shown; the first one explains a later error (libpng says
// "Invalid IHDR data" after warning "Image width is zero in IHDR").
void onWarning(png_structp png, png_const_charp message) {
    Messages* messages = static_cast<Messages*>(png_get_error_ptr(png));
    if (messages->warning[0] == '\0') copyMessage(messages->warning, message);
}

void readInput(png_structp png, png_bytep out, std::size_t length) {
    Input* input = static_cast<Input*>(png_get_io_ptr(png));
    const std::size_t before = input->offset;
    if (input->read(out, length) != length)
        png_error(png, input->file && std::ferror(input->file) ? "Read error" : "Unexpected end of file");
    // IHDR's width and height have just arrived: refuse a size beyond the
    // maximum before libpng acts on it.
    if (before < HEAD_SIZE && input->offset >= HEAD_SIZE && std::memcmp(input->head + 12, "IHDR", 4) == 0) {
        const std::uint32_t width = bigEndian32(input->head + 16), height = bigEndian32(input->head + 20);
        if (width > input->maxSide || height > input->maxSide) {
            char message[200];
            std::snprintf(message, sizeof message, "Image too large: %lu x %lu pixels, the maximum is %lu x %lu",
                          static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                          static_cast<unsigned long>(input->maxSide), static_cast<unsigned long>(input->maxSide));
            png_error(png, message);
        }
        png_set_chunk_malloc_max(png, PNG_UINT_31_MAX);
    }
}

// Asks `admit` about the image, outside the guarded frame so that no object
// of its lives there; false with the reason in `refusal` when it must fail.
bool admitted(const AdmitImage& admit, std::uint32_t width, std::uint32_t height, char (&refusal)[200]) noexcept {
    try {
        const std::optional<std::string> reason = admit(width, height);
        if (!reason) return true;
        copyMessage(refusal, reason->c_str());
    } catch (...) {
        copyMessage(refusal, "Out of memory");
    }
    return false;
}

// What the guarded part leaves for its caller: owned here, outside the frame
// that longjmp leaves, so nothing of it is lost when libpng gives up.
struct Output {
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<png_bytep[]> rows;
};

// Palette images arrive one index per pixel in the last quarter of each RGBA
// row; this spreads them to RGBA in place, left to right, which never
// overwrites an index still to be read. False on an index the palette lacks.
bool expandPalette(png_structp png, png_infop info, std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    png_colorp palette = nullptr;
    int colours = 0;
    png_get_PLTE(png, info, &palette, &colours);
    png_bytep alpha = nullptr;
    int alphas = 0;
    png_get_tRNS(png, info, &alpha, &alphas, nullptr);
    std::uint8_t table[256][4];
    for (int i = 0; i < colours; ++i) {
        table[i][0] = palette[i].red;
        table[i][1] = palette[i].green;
        table[i][2] = palette[i].blue;
        table[i][3] = i < alphas ? alpha[i] : 0xFF;
    }
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + y * stride;
        const std::uint8_t* indices = row + std::size_t{width} * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const int index = indices[x];
            if (index >= colours) return false;
            std::memcpy(row + std::size_t{x} * 4, table[index], 4);
        }
    }
    return true;
}

// The part where libpng may longjmp back: it holds no object with a
// destructor. False with the error passed to onError.
bool readGuarded(png_structp png, png_infop info, Input& input, Output& out, std::uint32_t& width,
                 std::uint32_t& height) {
    if (setjmp(png_jmpbuf(png))) return false;

    // Not a PNG, however short: one reason for all.
    png_byte signature[SIGNATURE_SIZE];
    if (input.read(signature, SIGNATURE_SIZE) != SIGNATURE_SIZE || png_sig_cmp(signature, 0, SIGNATURE_SIZE) != 0)
        png_error(png, "Not a PNG file");
    png_set_sig_bytes(png, SIGNATURE_SIZE);

    // readInput checks the size first, in words of its own.
    png_set_user_limits(png, input.maxSide, input.maxSide);
    png_set_chunk_cache_max(png, CHUNK_CACHE_LIMIT);
    png_set_chunk_malloc_max(png, CHUNK_MEMORY_LIMIT);
    // Only IHDR, PLTE, tRNS, IDAT and IEND count: gamma, colour space, text
    // and the rest are skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Extra compressed data, a misplaced chunk and the like are errors.
    png_set_benign_errors(png, 0);
#ifdef PNG_IGNORE_ADLER32
    // Every compressed byte is covered by its chunk's CRC already; the zlib
    // checksum over the inflated bytes again costs a tenth of the decode.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if (bytes > PTRDIFF_MAX) png_error(png, "Image too large for this computer's memory");
    char refusal[200];
    if (input.admit && *input.admit && !admitted(*input.admit, width, height, refusal)) png_error(png, refusal);

    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        png_set_packing(png);  // an index per byte, expanded by expandPalette
    } else {
        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (bitDepth == 16) png_set_strip_16(png);  // the high byte, as before
        if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque where there is no alpha
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * (palette ? 1 : 4))
        png_error(png, "Unexpected row size after conversion to RGBA");

    out.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    out.rows.reset(new (std::nothrow) png_bytep[height]);
    if (!out.pixels || !out.rows) png_error(png, "Out of memory");
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y)
        out.rows[y] = out.pixels.get() + y * stride + (palette ? std::size_t{width} * 3 : 0);
    png_read_image(png, out.rows.get());
    if (palette && !expandPalette(png, info, out.pixels.get(), width, height))
        png_error(png, "Palette index out of range");
    // The end: the rest of the compressed stream must be empty, and the
    // chunks after it sound.
    png_read_end(png, info);
    return true;
}

DecodedPng decode(Input& input) {
    DecodedPng result;
    Messages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        result.error = "Out of memory";
        result.systemError = ENOMEM;
        return result;
    }
    png_set_read_fn(png, &input, readInput);
    Output out;
    std::uint32_t width = 0, height = 0;
    const bool read = readGuarded(png, info, input, out, width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        result.error = messages.error;
        if (input.readError != 0) result.systemError = input.readError;
        else if (messages.outOfMemory) result.systemError = ENOMEM;
        if (messages.warning[0] != '\0') result.error += std::string(" (") + messages.warning + ")";
        return result;
    }
    result.width = width;
    result.height = height;
    result.pixels = std::move(out.pixels);
    return result;
}

}  // namespace

DecodedPng decodePngFile(const std::string& path, std::uint32_t maxSide, const AdmitImage& admit) {
    // Anything but a plain file is refused unopened: opening a FIFO would
    // wait for a writer forever.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(regular ? std::fopen(path.c_str(), "rb") : nullptr,
                                                               &std::fclose);
    if (!file) {
        DecodedPng failed;
        failed.error = UNABLE_TO_OPEN;
        failed.systemError = regular ? (errno ? errno : EIO) : error.value();
        return failed;
    }
    Input input;
    input.file = file.get();
    input.maxSide = maxSide;
    input.admit = &admit;
    return decode(input);
}

DecodedPng decodePngBytes(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, const AdmitImage& admit) {
    Input input;
    input.data = data;
    input.size = size;
    input.maxSide = maxSide;
    input.admit = &admit;
    return decode(input);
}

std::string imageFailureLine(const std::string& path, const std::string& reason) {
    return "Failed to load image \"" + path + "\". Reason: " + reason;
}
