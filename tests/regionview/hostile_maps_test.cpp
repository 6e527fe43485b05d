// Whatever a map directory holds, the real viewer starts, shows what it can,
// says what is wrong on stderr, and exits 0 when closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "gl_support.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "png_bytes.h"
#include "test_support.h"
#include "viewer/viewer.h"
#include "viewer_process.h"

namespace {

namespace fs = std::filesystem;

// KiB from /proc/PID/status.
long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Region n of a 10-wide grid of 60 x 60 images on a 1024 x 800 map.
sf::Vector2u cell(std::size_t n) {
    return {static_cast<unsigned>(10 + (n % 10) * 100), static_cast<unsigned>(10 + (n / 10) * 100)};
}

std::string gridList(std::size_t regions) {
    std::vector<RegionEntry> entries;
    for (std::size_t n = 0; n < regions; ++n) entries.push_back({cell(n).x, cell(n).y});
    return regionListBytes(static_cast<std::uint32_t>(regions), 1024, 800, entries);
}

// The message the graphics library gives for region n's image.
std::string imageFailure(std::size_t n) { return "Failed to load image \"" + regionImagePath(n) + "\""; }

// Runs the viewer in `map`, checks the frame once it satisfies `ready`, closes
// it and checks the exit status, stdout and that each of `errors` is on stderr.
void runHostile(const fs::path& map, const std::string& stdoutText, const std::vector<std::string>& errors,
                const std::function<bool(const sf::Image&)>& ready = nullptr) {
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    if (ready) {
        viewer.pointerTo(1020, 796);  // on no region
        EXPECT_TRUE(ready(viewer.waitForFrame(ready))) << "the frame never showed what it should";
    }
    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), stdoutText);
    const std::string err = viewer.stderrText();
    for (const std::string& error : errors)
        EXPECT_NE(err.find(messagePath(error)), std::string::npos) << error << "\nin:\n" << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
}

TEST(HostileMaps, PngsOfEveryColourTypeAndBitDepthAreAllShown) {
    struct Kind {
        int colourType, bitDepth;
    };
    const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    fs::create_directories(map / REGION_IMAGE_DIR);
    std::size_t n = 0;
    for (bool interlaced : {false, true})
        for (const Kind& kind : kinds) {
            const fs::path file = map / regionImagePath(n++);
            runCommand("convert -size 60x60 xc:white -define png:color-type=" + std::to_string(kind.colourType) +
                       " -define png:bit-depth=" + std::to_string(kind.bitDepth) +
                       (interlaced ? " -interlace PNG " : " -interlace none ") + "PNG:" + file.string());
            const std::string png = readFile(file);
            ASSERT_EQ(png[24], kind.bitDepth) << file;  // the encoder made what was asked
            ASSERT_EQ(png[25], kind.colourType) << file;
            ASSERT_EQ(png[28], interlaced ? 1 : 0) << file;
        }
    // A palette image with a transparent half (a tRNS chunk).
    const fs::path trns = map / regionImagePath(n++);
    runCommand("convert -size 60x30 xc:white -size 60x30 xc:none -append PNG8:" + trns.string());
    ASSERT_EQ(readFile(trns)[25], 3);
    ASSERT_NE(readFile(trns).find("tRNS"), std::string::npos);
    writeFile(map / REGION_LIST_FILE, gridList(n));
    copyTestFont(map);

    runHostile(map, startupReport(static_cast<std::uint32_t>(n), 1024, 800), {}, [&](const sf::Image& frame) {
        for (std::size_t i = 0; i < n; ++i)
            if (frame.getPixel(cell(i).x + 5, cell(i).y + 25) != sf::Color::White) return false;
        const sf::Vector2u last = cell(n - 1);
        return frame.getPixel(last.x + 5, last.y + 50) == BACKGROUND;  // the transparent half
    });
}

// The bytes of a literal, embedded zeros and all.
template <std::size_t N>
std::string bytesOf(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// A 60 x 60 opaque white RGBA PNG, as RawPng for cases that break it.
RawPng whiteRaw() {
    RawPng png;
    png.width = png.height = 60;
    png.samples.assign(60 * 60 * 4, 255);
    return png;
}

// `png` with its image data replaced by `idat`, a compressed stream as given.
std::string withImageData(const RawPng& png, const std::string& idat) {
    return PNG_SIGNATURE + pngChunk("IHDR", ihdrData(png.width, png.height, png.bitDepth, png.colourType, false)) +
           pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

// The rows of `png` deflated without the stream's last block: it never ends.
std::string unendedStream(const RawPng& png) {
    std::string raw = scanlines(png), out(raw.size() + 1024, '\0');
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

struct HostileImage {
    const char* name;
    std::string bytes;
    // What follows "Reason: " on the one stderr line; LARGEST stands for the
    // largest texture of the GL implementation, known only with a display.
    std::string reason;
};

std::string withLargest(std::string reason) {
    const std::string token = "LARGEST";
    sf::Context context;
    const std::string largest = std::to_string(sf::Texture::getMaximumSize());
    for (auto at = reason.find(token); at != std::string::npos; at = reason.find(token, at))
        reason.replace(at, token.size(), largest);
    return reason;
}

void PrintTo(const HostileImage& c, std::ostream* os) { *os << c.name; }

std::vector<HostileImage> hostileImages() {
    const std::string white = pngFile(whiteRaw());
    // The image data is sound, its chunk's CRC is not.
    std::string badCrc = white;
    const std::size_t idatAt = badCrc.find("IDAT"), idatLength = badCrc.find("IEND") - idatAt - 12;
    badCrc[idatAt + 4 + idatLength] ^= 0x55;

    RawPng indexed;  // two colours, one pixel indexing a third
    indexed.width = indexed.height = 4;
    indexed.colourType = 3;
    indexed.samples.assign(16, 1);
    indexed.samples[9] = 5;
    indexed.palette = std::string("\xFF\x00\x00\x00\xFF\x00", 6);

    RawPng overlong = whiteRaw();
    const std::string pastTheImage = zlibOf(scanlines(overlong) + std::string(16 << 20, '\0'));

    const std::string ihdr = pngChunk("IHDR", ihdrData(60, 60, 8, 6, false));
    const std::string idat = pngChunk("IDAT", zlibOf(scanlines(whiteRaw())));

    return {
        // Other formats' headers, each claiming a sizeable image, under a .png name.
        {"jpeg",
         bytesOf("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xC0\x00\x11\x08"
                 "\x10\x00\x10\x00\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9"),
         "Not a PNG file"},
        {"gif",
         bytesOf("GIF89a\x10\x00\x10\x00\xF0\x00\x00\xFF\xFF\xFF\x00\x00\x00,\x00\x00\x00\x00\x10\x00\x10\x00"
                 "\x00\x02\x02\x44\x01\x00;"),
         "Not a PNG file"},
        {"bmp",
         "BM" + le32(70) + le32(0) + le32(54) + le32(40) + le32(16) + le32(16777228) + bytesOf("\x01\x00\x18\x00") +
             std::string(40, '\0'),
         "Not a PNG file"},
        {"truncated", white.substr(0, white.size() / 2), "Unexpected end of file"},
        {"bad_crc", badCrc, "IDAT: CRC error"},
        {"stream_never_ends", withImageData(whiteRaw(), unendedStream(whiteRaw())), "Not enough image data"},
        {"stream_inflates_past_the_image", withImageData(overlong, pastTheImage), "IDAT: Too much image data"},
        {"claims_16_x_16777228", PNG_SIGNATURE + pngChunk("IHDR", ihdrData(16, 16777228, 8, 6, false)) + idat,
         "Image too large: 16 x 16777228 pixels, the maximum is LARGEST x LARGEST"},
        {"claims_0_x_0", PNG_SIGNATURE + pngChunk("IHDR", ihdrData(0, 0, 8, 6, false)) + idat,
         "Invalid IHDR data (Image width is zero in IHDR)"},
        {"palette_index_out_of_range", pngFile(indexed), "Palette index out of range"},
        {"ihdr_after_idat", PNG_SIGNATURE + idat + ihdr + pngChunk("IEND", ""), "IDAT: Missing IHDR before IDAT"},
    };
}

// Stderr without what the graphics library says about the display itself
// (Xvfb cannot synchronise with a screen).
std::string withoutDisplayNotices(std::string err) {
    const std::string notice = "Setting vertical sync not supported\n";
    for (auto at = err.find(notice); at != std::string::npos; at = err.find(notice)) err.erase(at, notice.size());
    return err;
}

class HostileImages : public ::testing::TestWithParam<HostileImage> {};

// Peak memory of the viewer started on the same map with nothing broken.
long cleanStartPeakKiB() {
    static const long peak = [] {
        ScratchDir dir;
        const fs::path map = dir.path() / "map";
        for (std::size_t n = 0; n < 3; ++n) writeFile(map / regionImagePath(n), pngFile(whiteRaw()));
        writeFile(map / REGION_LIST_FILE, gridList(3));
        copyTestFont(map);
        ViewerProcess viewer(map);
        if (!viewer.window()) return -1L;
        const long kib = statusKiB(viewer.pid(), "VmHWM");
        viewer.closeAndWait();
        return kib;
    }();
    return peak;
}

// Region 1's image is hostile, regions 0 and 2 are sound: one stderr line,
// region 1 empty with its label, the others drawn, and memory as at a clean start.
TEST_P(HostileImages, OneLineAnEmptyRegionAndTheRestShown) {
    const HostileImage& c = GetParam();
    const long cleanPeak = cleanStartPeakKiB();
    ASSERT_GT(cleanPeak, 0);
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    writeFile(map / regionImagePath(0), pngFile(whiteRaw()));
    writeFile(map / regionImagePath(1), c.bytes);
    writeFile(map / regionImagePath(2), pngFile(whiteRaw()));
    writeFile(map / REGION_LIST_FILE, gridList(3));
    copyTestFont(map);

    const auto started = std::chrono::steady_clock::now();
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    const auto startup = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = statusKiB(viewer.pid(), "VmHWM");
    std::cout << "[ memory   ] start-up " << startup << " s, peak " << peak / 1024 << " MiB, a clean start's "
              << cleanPeak / 1024 << " MiB" << std::endl;
    EXPECT_LT(peak - cleanPeak, 100 * 1024) << "KiB above a clean start";

    const sf::Color white(255, 255, 255), background(0, 40, 255), black(0, 0, 0);
    viewer.pointerTo(1020, 796);  // on no region
    const sf::Image frame = viewer.waitForFrame([&](const sf::Image& f) {
        return f.getPixel(cell(0).x + 55, cell(0).y + 55) == white &&
               f.getPixel(cell(2).x + 55, cell(2).y + 55) == white;
    });
    EXPECT_EQ(frame.getPixel(cell(0).x + 55, cell(0).y + 55), white);
    EXPECT_EQ(frame.getPixel(cell(2).x + 55, cell(2).y + 55), white);
    EXPECT_EQ(frame.getPixel(cell(1).x + 55, cell(1).y + 55), background) << "region 1 has no image";
    EXPECT_GT(boxOf(frame, black, {static_cast<int>(cell(1).x), static_cast<int>(cell(1).y), 50, 60}).width, 3)
        << "but its label";

    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), startupReport(3, 1024, 800));
    EXPECT_EQ(withoutDisplayNotices(viewer.stderrText()),
              messagePath(imageFailure(1)) + ". Reason: " + withLargest(c.reason) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileImages, ::testing::ValuesIn(hostileImages()),
                         [](const auto& info) { return std::string(info.param.name); });

// A white RGBA image of width x height as a PNG file, made without holding
// its pixels: every row the same, compressed as it comes.
std::string whitePngOfSize(std::uint32_t width, std::uint32_t height) {
    std::string row(1 + std::size_t{width} * 4, '\xFF'), stream;
    row[0] = '\0';  // no filter
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    char buffer[1 << 16];
    for (std::uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
            stream.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return PNG_SIGNATURE + pngChunk("IHDR", ihdrData(width, height, 8, 6, false)) + pngChunk("IDAT", stream) +
           pngChunk("IEND", "");
}

// A 32-bit program can hold only so many images, however much memory the
// computer has: 30 of 64 MiB each (1920 MiB) are more than it may take
// beside its GL driver, even with 4 GiB to address. The images that fit are
// shown; each one past them fails with its line, and the viewer runs on.
TEST(AddressSpace, ImagesBeyondWhatA32BitProgramHoldsFailOneByOne) {
    if (!underTestIs32Bit()) GTEST_SKIP() << "the program under test is not a 32-bit one";
    constexpr std::uint32_t side = 4096, columns = 7, count = 30, imageMiB = 64;
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    const std::string image = whitePngOfSize(side, side);
    std::vector<RegionEntry> entries;
    for (std::uint32_t n = 0; n < count; ++n) {
        writeFile(map / regionImagePath(n), image);
        entries.push_back({n % columns * side, n / columns * side});
    }
    // 28 map units a pixel both ways: each image 146 pixels square on screen.
    writeFile(map / REGION_LIST_FILE, regionListBytes(count, columns * side, 800 * 28, entries));
    copyTestFont(map);

    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    // Far into each image, clear of its label.
    auto inside = [](std::uint32_t n) { return sf::Vector2u(n % columns * 146 + 130, n / columns * 146 + 130); };
    const sf::Color white(255, 255, 255), background(0, 40, 255);
    viewer.pointerTo(1020, 796);  // on no region
    const sf::Image frame =
        viewer.waitForFrame([&](const sf::Image& f) { return f.getPixel(inside(0).x, inside(0).y) == white; });
    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), startupReport(count, columns * side, 800 * 28));

    // Every failure gives the same total; which images fit follows from it.
    const std::string err = withoutDisplayNotices(viewer.stderrText());
    const std::string reason =
        ". Reason: Not enough memory: with the images before it, the map's images would take more than ";
    const std::size_t at = err.find(reason);
    ASSERT_NE(at, std::string::npos) << err;
    const unsigned long totalMiB = std::stoul(err.substr(at + reason.size()));
    EXPECT_LE(totalMiB, (4096u - 512u) / 2) << "at most half of what 32 bits address beside the GL driver";
    const std::uint32_t fitting = static_cast<std::uint32_t>(totalMiB / imageMiB);
    ASSERT_GE(fitting, 1u);
    ASSERT_LT(fitting, count);
    std::string expected;
    for (std::uint32_t n = fitting; n < count; ++n)
        expected += messagePath(imageFailure(n)) + reason + std::to_string(totalMiB) + " MiB\n";
    EXPECT_EQ(err, expected);
    for (std::uint32_t n = 0; n < count; ++n)
        EXPECT_EQ(frame.getPixel(inside(n).x, inside(n).y), n < fitting ? white : background) << "region " << n;
}

struct BrokenFilesCase {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    std::string stdoutText;
    std::vector<std::string> errors;
};

void PrintTo(const BrokenFilesCase& c, std::ostream* os) { *os << c.name; }

class BrokenMapFiles : public ::testing::TestWithParam<BrokenFilesCase> {};

TEST_P(BrokenMapFiles, StartShowAndCloseCleanly) {
    const BrokenFilesCase& c = GetParam();
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    writeSolidPng(map / regionImagePath(0), 60, 60, sf::Color::White);
    writeSolidPng(map / regionImagePath(1), 60, 60, sf::Color::White);
    writeFile(map / REGION_LIST_FILE, gridList(2));
    copyTestFont(map);
    c.breakIt(map);
    runHostile(map, c.stdoutText, c.errors);
}

std::vector<BrokenFilesCase> brokenFilesCases() {
    const std::string fontFailure = "Failed to load font \"stdfont.ttf\" (failed to create the font face)";
    return {
        {"corrupt_font",
         [](const fs::path& map) {
             std::string font = readFile(map / LABEL_FONT_FILE);
             for (std::size_t i = 0; i < 4096 && i < font.size(); ++i) font[i] = static_cast<char>(i * 7);
             writeFile(map / LABEL_FONT_FILE, font);
         },
         startupReport(2, 1024, 800),
         {fontFailure}},
        {"zero_byte_font",
         [](const fs::path& map) { writeFile(map / LABEL_FONT_FILE, ""); },
         startupReport(2, 1024, 800),
         {fontFailure}},
        // The graphics library opens the font itself: on a FIFO it would
        // wait for a writer for ever.
        {"font_is_a_fifo",
         [](const fs::path& map) {
             fs::remove(map / LABEL_FONT_FILE);
             ASSERT_EQ(mkfifo((map / LABEL_FONT_FILE).c_str(), 0600), 0);
         },
         startupReport(2, 1024, 800),
         {fontFailure}},
        {"region_list_is_a_directory",
         [](const fs::path& map) {
             fs::remove(map / REGION_LIST_FILE);
             fs::create_directory(map / REGION_LIST_FILE);
         },
         startupReport(0, 0, 0),
         {"regionlist.dat: not a regular file"}},
        // Windows has no FIFOs: under wine the program sees no file at all,
        // and what matters is that it does not hang.
        {"region_list_is_a_fifo",
         [](const fs::path& map) {
             fs::remove(map / REGION_LIST_FILE);
             ASSERT_EQ(mkfifo((map / REGION_LIST_FILE).c_str(), 0600), 0);
         },
         startupReport(0, 0, 0),
         underWine() ? std::vector<std::string>{} : std::vector<std::string>{"regionlist.dat: not a regular file"}},
        // Opening a FIFO would wait for a writer for ever.
        {"region_image_is_a_fifo",
         [](const fs::path& map) {
             fs::remove(map / regionImagePath(1));
             ASSERT_EQ(mkfifo((map / regionImagePath(1)).c_str(), 0600), 0);
         },
         startupReport(2, 1024, 800),
         {imageFailure(1) + ". Reason: Unable to open file"}},
        {"region_is_a_file",
         [](const fs::path& map) {
             fs::remove_all(map / REGION_IMAGE_DIR);
             writeFile(map / REGION_IMAGE_DIR, "not a directory");
         },
         startupReport(2, 1024, 800),
         {imageFailure(0) + ". Reason: Unable to open file", imageFailure(1) + ". Reason: Unable to open file"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenMapFiles, ::testing::ValuesIn(brokenFilesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Thousands of wheel events queued at once, each way; the map then comes
// back to its start by wheel steps the other way.
TEST(ZoomStorms, TheMapComesBackAfterThousandsOfStepsEachWay) {
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    writeMap(map, 1024, 800, {{500, 300, 100, 100, GREY}}, false);
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();

    auto edges = [&](const sf::Image& frame) {  // region 0 on the row y = 395
        const sf::IntRect row = boxOf(frame, GREY_LIT, {0, 395, 1024, 1});
        return row.width > 0 ? std::make_pair(row.left, row.left + row.width) : std::make_pair(-1, -1);
    };
    viewer.pointerTo(550, 350);
    const auto start = edges(viewer.waitForFrame([&](const sf::Image& f) { return edges(f).first == 500; }));
    ASSERT_EQ(start, std::make_pair(500, 600));

    viewer.wheel(4, 3000, 0);  // far past every bound inwards
    viewer.wheel(5, 3000, 0);  // and outwards, to the outer bound
    ASSERT_TRUE(viewer.running());
    // Wait for the way out to end: the zoom passes the start on its way,
    // and the steps back in must not be mistaken for it.
    viewer.waitForFrame([&](const sf::Image& f) { return edges(f).second - edges(f).first <= 2; });
    // The outer bound is zoomLevel 1024: 90 steps of 1.08 from the start.
    viewer.wheel(4, 90);
    const auto back =
        edges(viewer.waitForFrame([&](const sf::Image& f) { return std::abs(edges(f).first - 500) <= 1; }));
    EXPECT_NEAR(back.first, 500, 1);
    EXPECT_NEAR(back.second, 600, 1);
    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), startupReport(1, 1024, 800));
}

}  // namespace
