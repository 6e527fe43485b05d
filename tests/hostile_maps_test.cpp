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
#include "test_support.h"
#include "viewer/viewer.h"
#include "viewer_process.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A valid PNG whose header claims width x height, with a correct CRC.
std::string pngClaiming(const std::string& png, std::uint32_t width, std::uint32_t height) {
    std::string patched = png;
    patched.replace(16, 8, be32(width) + be32(height));
    patched.replace(29, 4, be32(crc32(patched.substr(12, 17))));
    return patched;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A white 8-bit greyscale PNG of any size, deflated row by row: a few hundred
// KiB on disk however many pixels it decodes to (image tools cap the size).
std::string whitePng(std::uint32_t width, std::uint32_t height) {
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string row(width + 1, static_cast<char>(0xFF)), idat;
    row[0] = 0;  // filter: none
    std::vector<unsigned char> out(1 << 16);
    for (std::uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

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

TEST(HostileMaps, BrokenImagesAreReportedAndTheRestShown) {
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    writeSolidPng(map / regionImagePath(0), 60, 60, sf::Color::White);
    const std::string good = readFile(map / regionImagePath(0));
    writeFile(map / regionImagePath(1), good.substr(0, good.size() - 30));  // truncated
    std::string badCrc = good;
    badCrc[29] = static_cast<char>(badCrc[29] ^ 0x55);  // the header chunk's CRC
    writeFile(map / regionImagePath(2), badCrc);
    writeFile(map / regionImagePath(3), "");
    writeFile(map / regionImagePath(4), "just some text, named like an image\n");
    writeSolidPng(map / regionImagePath(5), 60, 60, sf::Color::White);
    writeFile(map / REGION_LIST_FILE, gridList(6));
    copyTestFont(map);

    runHostile(map, startupReport(6, 1024, 800), {imageFailure(1), imageFailure(3), imageFailure(4)},
               [](const sf::Image& frame) {
                   // The decoder skips CRCs: region 2 shows what its data says.
                   return frame.getPixel(cell(0).x + 5, cell(0).y + 50) == sf::Color::White &&
                          frame.getPixel(cell(2).x + 5, cell(2).y + 50) == sf::Color::White &&
                          frame.getPixel(cell(5).x + 5, cell(5).y + 50) == sf::Color::White &&
                          frame.getPixel(cell(1).x + 5, cell(1).y + 50) == BACKGROUND &&
                          frame.getPixel(cell(4).x + 5, cell(4).y + 50) == BACKGROUND;
               });
}

TEST(HostileMaps, OversizedImagesFailAndTheirMemoryComesBack) {
    ScratchDir dir;
    const fs::path map = dir.path() / "map";
    sf::Context context;
    const unsigned widest = sf::Texture::getMaximumSize() + 16;
    // Decodes to hundreds of MiB, then the graphics side refuses it.
    writeFile(map / regionImagePath(0), whitePng(widest, 8000));
    // Claims 30000 x 30000 (3.4 GiB decoded) in a file of a few hundred bytes.
    writeSolidPng(map / regionImagePath(1), 4, 4, sf::Color::White);
    writeFile(map / regionImagePath(1), pngClaiming(readFile(map / regionImagePath(1)), 30000, 30000));
    writeSolidPng(map / regionImagePath(2), 60, 60, sf::Color::White);
    writeFile(map / REGION_LIST_FILE, gridList(3));
    copyTestFont(map);

    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    const long rss = statusKiB(viewer.pid(), "VmRSS"), peak = statusKiB(viewer.pid(), "VmHWM");
    const long decodedKiB = static_cast<long>(widest) * 8000 * 4 / 1024;
    std::cout << "[ memory   ] decoded oversized image " << decodedKiB / 1024 << " MiB; viewer peak " << peak / 1024
              << " MiB, resident with its window up " << rss / 1024 << " MiB" << std::endl;
    EXPECT_LT(rss, peak - decodedKiB / 2) << "the decoded pixels were not given back";
    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), startupReport(3, 1024, 800));
    const std::string err = viewer.stderrText();
    EXPECT_NE(err.find("Failed to create texture, its internal size is too high"), std::string::npos) << err;
    EXPECT_NE(err.find(messagePath(imageFailure(1))), std::string::npos) << err;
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
