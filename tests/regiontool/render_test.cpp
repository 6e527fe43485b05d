// regiontool render against the real viewer, against the picture a map was
// made from, and on bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#include "gl_support.h"
#include "mapdata/map_state.h"
#include "png_bytes.h"
#include "startup.h"
#include "test_support.h"
#include "tool_run.h"
#include "viewer/unseen_window.h"
#include "viewer/viewer.h"
#include "viewer/zoom.h"
#include "viewer_process.h"

namespace {

namespace fs = std::filesystem;

// regiontool in the working directory (a ScratchDir). `env` goes before the
// program, e.g. "env -u DISPLAY". Render opens a GL context: Mesa's own small
// leaks are not ours.
ToolRun regiontool(const std::string& args, const std::string& env = "") {
    return runTool(env + " ASAN_OPTIONS=detect_leaks=0 " REGIONTOOL_PATH, args);
}

// An earlier picture of regiontool's: a small PNG with regiontool's mark
// (a tEXt chunk) right after its header, which render replaces.
std::string earlierPicture() {
    RawPng png;
    png.width = 3;
    png.height = 2;
    png.colourType = 0;
    png.samples.assign(6, 77);
    png.otherChunks = pngChunk("tEXt", std::string("Software\0regiontool", 19));
    return pngFile(png);
}

sf::Image loadPng(const fs::path& file) {
    sf::Image image;
    if (!image.loadFromFile(file.string())) ADD_FAILURE() << "cannot load " << file;
    return image;
}

// A region image with something to filter: a gradient, a checker of two
// tones, and an elliptic outline with transparent corners.
void writePatternPng(const fs::path& file, unsigned width, unsigned height, std::uint8_t tone) {
    fs::create_directories(file.parent_path());
    sf::Image image;
    image.create(width, height, sf::Color::Transparent);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const double dx = (x + 0.5) / width - 0.5, dy = (y + 0.5) / height - 0.5;
            if (dx * dx + dy * dy > 0.25) continue;
            const bool dark = ((x / 7) + (y / 5)) % 2 == 0;
            image.setPixel(x, y,
                           sf::Color(static_cast<std::uint8_t>(x * 255 / width), tone,
                                     static_cast<std::uint8_t>(dark ? 60 : 200), 255));
        }
    if (!image.saveToFile(file.string())) throw std::runtime_error("cannot write " + file.string());
}

// A map wider and higher than the window, so the frame is stretched
// unevenly: overlapping regions, an unplaced one, one without an image, one
// reaching past the map's edge.
fs::path writeStretchedMap(const ScratchDir& dir) {
    const fs::path map = dir.path() / "map";
    writePatternPng(map / "region/region0.png", 500, 400, 90);
    writePatternPng(map / "region/region1.png", 600, 500, 160);
    writeSolidPng(map / "region/region2.png", 300, 700, sf::Color(200, 200, 200));
    writeSolidPng(map / "region/region3.png", 50, 50, sf::Color::White);
    writePatternPng(map / "region/region5.png", 200, 200, 30);
    dir.write("map/regionlist.dat",
              regionListBytes(6, 1600, 1000,
                              {{0, 0}, {400, 300}, {1200, 100}, {UNPLACED, UNPLACED}, {1000, 800}, {1550, 950}}));
    fs::copy_file(TEST_FONT_PATH, map / "stdfont.ttf");
    return map;
}

TEST(Render, GivesThePixelsOfTheViewersWindowWithThePointerAtTheSamePlace) {
    ScratchDir dir;
    const fs::path map = writeStretchedMap(dir);
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();

    struct Pointer {
        int x, y;
        std::string option;
    };
    // Over two overlapping regions, over one, and over none (no --pointer).
    for (const Pointer& pointer :
         {Pointer{448, 440, "--pointer 448,440"}, Pointer{160, 160, "--pointer 160,160"}, Pointer{1010, 10, ""}}) {
        SCOPED_TRACE("pointer at " + std::to_string(pointer.x) + "," + std::to_string(pointer.y));
        const ToolRun render = regiontool("render map --size 1024x800 -o out.png " + pointer.option);
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.out, "out.png: 1024 x 800, 5 regions drawn\n");
        const sf::Image rendered = loadPng(dir.path() / "out.png");

        viewer.pointerTo(pointer.x, pointer.y);
        // The viewer redraws continually; wait for the frame with the pointer there.
        const sf::Image frame = viewer.waitForFrame(
            [&](const sf::Image& f) { return differences(rendered, f).empty(); }, std::chrono::minutes(1));
        EXPECT_EQ(differences(rendered, frame), "") << "the window never showed the rendered frame within a minute";
    }
    EXPECT_EQ(viewer.closeAndWait(), 0);
}

// The demo map, made as scripts/demo makes it, in `dir`/demo.
fs::path makeDemoMap(const ScratchDir& dir) {
    const ToolRun split = regiontool("split " DEMO_PAINT_DIR "/mask.png --picture " DEMO_PAINT_DIR
                                     "/picture.png --background '#1e4a78' --min-pixels 2000 --font " TEST_FONT_PATH
                                     " -o demo");
    EXPECT_EQ(split.status, 0) << split.err;
    return dir.path() / "demo";
}

// The frame the viewer shows with the pointer at `pointer` after `steps`
// wheel steps there (positive: in), drawn the way render draws, into a
// hidden window. The map state is loaded already; the window keeps the view.
sf::Image unseenFrame(sf::RenderWindow& unseen, sf::Vector2i pointer, int steps) {
    for (int n = 0; n < std::abs(steps); ++n) {
        sf::Event::MouseWheelScrollEvent wheel{};
        wheel.delta = steps > 0 ? 1.f : -1.f;
        wheel.x = pointer.x;
        wheel.y = pointer.y;
        applyWheelRule(wheel, unseen);
    }
    drawFullFrame(unseen, pointer);
    const sf::Image frame = backBufferOf(unseen);
    unseen.display();
    return frame;
}

// Glyph edges are where an off-screen picture used to part from the window.
// The demo's small labels on a map four times the window's size, at several
// pointers and zoom levels: render's pixels are the window's.
TEST(Render, GivesTheWindowsPixelsOnTheDemoMapAtEveryPointerAndZoom) {
    ScratchDir dir;
    const fs::path demo = makeDemoMap(dir);
    ASSERT_FALSE(HasFailure());
    ViewerProcess viewer(demo);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();

    // The real command, over a label, between labels, over the sea, at the corner.
    for (const sf::Vector2i pointer : {sf::Vector2i(560, 330), sf::Vector2i(430, 470), sf::Vector2i(90, 700),
                                       sf::Vector2i(812, 140), sf::Vector2i(0, 0)}) {
        const std::string at = std::to_string(pointer.x) + "," + std::to_string(pointer.y);
        SCOPED_TRACE("pointer at " + at);
        const ToolRun render = regiontool("render demo -o out.png --pointer " + at);
        ASSERT_EQ(render.status, 0) << render.err;
        const sf::Image rendered = loadPng(dir.path() / "out.png");
        viewer.pointerTo(pointer.x, pointer.y);
        const sf::Image frame =
            viewer.waitForFrame([&](const sf::Image& f) { return differences(rendered, f).empty(); });
        EXPECT_EQ(differences(rendered, frame), "") << "the window never showed the rendered frame";
    }

    // Zoomed in and out by the wheel: render's drawing, zoomed by the same
    // steps about the same pixel, against the window.
    const fs::path back = fs::current_path();
    fs::current_path(demo);
    loadMap(StartupReport::Quiet);
    fs::current_path(back);
    sf::RenderWindow unseen;
    ASSERT_TRUE(openUnseenWindow(unseen, 1024, 800));
    showWholeMap(unseen);
    const struct {
        sf::Vector2i pointer;
        int steps;
    } zooms[] = {{{560, 330}, 3}, {{300, 560}, 9}, {{700, 250}, -20}, {{512, 400}, 6}};
    for (const auto& zoom : zooms) {
        SCOPED_TRACE(std::to_string(zoom.steps) + " steps at " + std::to_string(zoom.pointer.x) + "," +
                     std::to_string(zoom.pointer.y));
        const sf::Image expected = unseenFrame(unseen, zoom.pointer, zoom.steps);
        viewer.pointerTo(zoom.pointer.x, zoom.pointer.y);
        viewer.wheel(zoom.steps > 0 ? 4 : 5, std::abs(zoom.steps));
        const sf::Image frame =
            viewer.waitForFrame([&](const sf::Image& f) { return differences(expected, f).empty(); });
        EXPECT_EQ(differences(expected, frame), "") << "the window never showed the frame drawn for it";
    }
    resetMapState();
    EXPECT_EQ(viewer.closeAndWait(), 0);
}

// Makes the map directory `dir` out of a mask and a picture the way a user
// does: `regiontool split`, with the test font for the labels.
void splitIntoMap(const sf::Image& mask, const sf::Image& picture, const fs::path& dir) {
    ASSERT_TRUE(mask.saveToFile("mask.png"));
    ASSERT_TRUE(picture.saveToFile("picture.png"));
    const ToolRun split =
        regiontool("split mask.png --picture picture.png --font " TEST_FONT_PATH " -o " + dir.string());
    ASSERT_EQ(split.status, 0) << split.err;
}

// The labels' rectangles in map units, as the viewer lays them out for the
// map in `dir`.
std::vector<sf::FloatRect> labelBoxesOf(const fs::path& dir) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    loadMap(StartupReport::Quiet);
    std::vector<sf::FloatRect> boxes;
    for (const sf::Text& label : regionLabels) boxes.push_back(label.getGlobalBounds());
    resetMapState();
    fs::current_path(back);
    return boxes;
}

TEST(Render, AtTheMasksSizeReproducesThePictureInsideEveryRegionWhereNoLabelIs) {
    ScratchDir dir;
    // Regions that interleave: a ring around a disc, a region in two pieces
    // whose box spans others, bands, and a transparent corner that is no region.
    const unsigned width = 640, height = 480;
    const sf::Color ring(200, 0, 0), disc(0, 200, 0), pieces(0, 0, 200), band(200, 200, 0), rest(90, 90, 90);
    sf::Image mask, picture;
    mask.create(width, height, sf::Color::Transparent);
    picture.create(width, height);
    std::uint32_t noise = 12345;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const double dx = x - 200.0, dy = y - 220.0, r = std::sqrt(dx * dx + dy * dy);
            sf::Color c = rest;
            if (x + y < 120)
                c = sf::Color::Transparent;
            else if (r < 70)
                c = disc;
            else if (r < 160)
                c = ring;
            else if ((x < 60 && y > 400) || (x > 560 && y < 80))
                c = pieces;
            else if (x > 420 && (y / 40) % 2 == 0)
                c = band;
            mask.setPixel(x, y, c);
            noise = noise * 1664525u + 1013904223u;  // every pixel its own opaque colour
            picture.setPixel(x, y,
                             sf::Color(static_cast<std::uint8_t>(noise >> 24), static_cast<std::uint8_t>(noise >> 16),
                                       static_cast<std::uint8_t>(noise >> 8), 255));
        }
    const fs::path map = dir.path() / "map";
    splitIntoMap(mask, picture, map);
    ASSERT_FALSE(HasFailure());

    const ToolRun render = regiontool("render map -o out.png --size 640x480");
    ASSERT_EQ(render.status, 0) << render.err;
    const sf::Image out = loadPng(dir.path() / "out.png");
    ASSERT_EQ(out.getSize(), sf::Vector2u(width, height));

    const std::vector<sf::FloatRect> labels = labelBoxesOf(map);
    ASSERT_EQ(labels.size(), 5u);  // the transparent corner is no region
    auto underLabel = [&](unsigned x, unsigned y) {
        const sf::FloatRect pixel(static_cast<float>(x), static_cast<float>(y), 1.f, 1.f);
        for (const sf::FloatRect& label : labels)
            if (label.intersects(pixel)) return true;
        return false;
    };
    std::size_t checked = 0, regionPixels = 0, wrong = 0;
    std::string firstWrong;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            if (mask.getPixel(x, y).a == 0) continue;
            ++regionPixels;
            if (underLabel(x, y)) continue;
            ++checked;
            if (out.getPixel(x, y) != picture.getPixel(x, y) && wrong++ == 0)
                firstWrong = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_EQ(wrong, 0u) << "pixels unlike the picture, the first at " << firstWrong;
    EXPECT_GT(checked, regionPixels * 9 / 10) << "the labels hide too much for the check to mean much";
}

TEST(Render, TakesAnySizeWhateverTheMapsSize) {
    ScratchDir dir;
    dir.write("map/regionlist.dat", regionListBytes(1, 300, 200, {{10, 10}}));
    writeSolidPng(dir.path() / "map/region/region0.png", 50, 50, sf::Color::Red);
    fs::copy_file(TEST_FONT_PATH, dir.path() / "map/stdfont.ttf");
    // The window's size asked for is the window's size by default.
    ASSERT_EQ(regiontool("render map -o default.png").status, 0);
    const ToolRun asked = regiontool("render map -o asked.png --size 1024x800");
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(differences(loadPng("default.png"), loadPng("asked.png")), "");
    const ToolRun larger = regiontool("render map -o larger.png --size 1500x1000");
    EXPECT_EQ(larger.status, 0) << larger.err;
    EXPECT_EQ(larger.out, "larger.png: 1500 x 1000, 1 region drawn\n");
}

// Whether an entry of the working directory has `part` in its name.
bool anyNamed(const std::string& part) {
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

// A display that takes render's connection and never answers: render,
// its output staged, waits on it until the test hangs up.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 4000; number < 4100 && display_.empty(); ++number) {
            // The abstract socket the X libraries try first for ":number".
            const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0 &&
                ::listen(fd, 4) == 0) {
                listening_ = fd;
                display_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() { hangUp(); }
    const std::string& name() const { return display_; }
    void hangUp() {
        if (listening_ >= 0) ::close(listening_);
        listening_ = -1;
    }

private:
    int listening_ = -1;
    std::string display_;
};

TEST(Render, InterruptedBeforeItEndsWritesNothing) {
    ScratchDir dir;
    dir.write("map/regionlist.dat", regionListBytes(1, 300, 200, {{10, 10}}));
    writeSolidPng(dir.path() / "map/region/region0.png", 50, 50, sf::Color::Red);
    fs::copy_file(TEST_FONT_PATH, dir.path() / "map/stdfont.ttf");
    writeFile(dir.path() / "out.png", earlierPicture());  // the old picture
    const std::string oldPicture = readFile("out.png");
    SilentDisplay display;
    ASSERT_FALSE(display.name().empty()) << "no display number was free";

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!std::freopen("render.out", "w", stdout) || !std::freopen("render.err", "w", stderr)) ::_exit(126);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::execl(REGIONTOOL_PATH, REGIONTOOL_PATH, "render", "map", "-o", "out.png", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the output is staged, interruptions are noted: signal then, and
    // hang up, so that render's wait for the display ends.
    const auto deadline = std::chrono::steady_clock::now() + EXIT_WAIT;
    int status = 0;
    bool ended = false;
    while (!anyNamed(".out.png.tmp-") && !(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(ended) << "render ended before it staged its output:\n" << readFile("render.err");
    ::kill(pid, SIGTERM);
    display.hangUp();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "render did not end";
    }

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string err = readFile("render.err");
    EXPECT_EQ(err, "regiontool render: interrupted; nothing written\n");
    EXPECT_EQ(readFile("render.out"), "");
    EXPECT_EQ(readFile("out.png"), oldPicture);
    EXPECT_FALSE(anyNamed(".tmp"));
}

struct ErrorCase {
    const char* name;
    std::string args;
    std::string env;
    int status;
    std::string firstLine;  // how stderr starts
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RenderErrors, OneLineAndTheOldPictureLeftAsItWas) {
    const ErrorCase& c = GetParam();
    ScratchDir dir;
    dir.write("map/regionlist.dat", regionListBytes(1, 300, 200, {{10, 10}}));
    writeSolidPng(dir.path() / "map/region/region0.png", 50, 50, sf::Color::Red);
    fs::copy_file(TEST_FONT_PATH, dir.path() / "map/stdfont.ttf");
    fs::create_directory(dir.path() / "empty");
    dir.write("huge/regionlist.dat", regionListBytes(0, 4294967295u, 4294967295u, {}));
    writeFile(dir.path() / "out.png", earlierPicture());  // the old picture
    const std::string oldPicture = readFile(dir.path() / "out.png");

    const ToolRun run = regiontool(c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind(c.firstLine, 0), 0u) << run.err;
    if (c.status == 1) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir.path() / "out.png"), oldPicture);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderErrors,
    ::testing::ValuesIn(std::vector<ErrorCase>{
        {"no_display", "render map -o out.png", "env -u DISPLAY", 1,
         "regiontool render: cannot open display: DISPLAY is not set"},
        {"display_not_running", "render map -o out.png", "env DISPLAY=:4242", 1,
         "regiontool render: cannot open display \":4242\" (is DISPLAY set to a running X server?)"},
        {"missing_dir", "render nowhere -o out.png", "", 1, "nowhere: no such directory"},
        {"dir_is_a_file", "render out.png -o out.png", "", 1, "out.png: not a directory"},
        {"no_region_list", "render empty -o out.png", "", 1, "empty/regionlist.dat: no such file"},
        {"larger_than_gl_can_render", "render huge -o out.png --size 4000000x10", "", 1,
         "regiontool render: 4000000 x 10 is larger than the GL implementation can render ("},
        {"out_in_a_missing_directory", "render map -o nowhere/out.png", "", 1,
         "nowhere/out.png: cannot be made in nowhere: no such directory"},
        {"out_is_a_directory", "render map -o empty", "", 1, "empty: is a directory"},
        {"out_is_an_input", "render map -o map/region/region0.png", "", 1,
         "map/region/region0.png: is the same file as the input map/region/region0.png"},
        {"size_not_a_size", "render map -o out.png --size 10x", "", 2,
         "regiontool: --size '10x' is not WxH in whole numbers from 1, e.g. 1024x800"},
        {"size_zero", "render map -o out.png --size 0x10", "", 2,
         "regiontool: --size '0x10' is not WxH in whole numbers from 1, e.g. 1024x800"},
        {"pointer_not_a_point", "render map -o out.png --pointer 3.5,4", "", 2,
         "regiontool: --pointer '3.5,4' is not X,Y in whole numbers, e.g. 512,400"},
        {"no_output", "render map", "", 2, "regiontool: -o OUT.png is needed"},
        {"two_dirs", "render map empty -o out.png", "", 2, "regiontool: unexpected argument 'empty'"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
