// The real binary on the X display, driven by real X events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gl_support.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "startup.h"
#include "test_support.h"
#include "viewer/unseen_window.h"
#include "viewer/viewer.h"
#include "viewer_process.h"

namespace {

struct ReportCase {
    const char* name;
    std::optional<std::string> list;
    bool withFont;
    std::string stdoutText;
    std::string stderrLine;  // expected somewhere in stderr; empty: stderr must be empty
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class StartupReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(StartupReport, TenLinesOnStdoutAndACleanCloseExitsZero) {
    const ReportCase& c = GetParam();
    ScratchDir dir;
    const std::filesystem::path map = dir.path() / "map";
    std::filesystem::create_directories(map);
    if (c.list) writeFile(map / REGION_LIST_FILE, *c.list);
    if (c.withFont) copyTestFont(map);

    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    // Each line is flushed as it is written: all ten are there while the window is up.
    EXPECT_EQ(viewer.stdoutText(), c.stdoutText) << "before the window was closed";
    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), c.stdoutText);
    if (c.stderrLine.empty()) {
        EXPECT_EQ(viewer.stderrText().find("Failed"), std::string::npos) << viewer.stderrText();
    } else {
        EXPECT_NE(viewer.stderrText().find(messagePath(c.stderrLine) + "\n"), std::string::npos) << viewer.stderrText();
    }
}

std::vector<ReportCase> reportCases() {
    const std::vector<RegionEntry> unplaced25(25, RegionEntry{UNPLACED, UNPLACED});
    return {
        {"twenty_five_regions", regionListBytes(25, 800, 600, unplaced25), true, startupReport(25, 800, 600),
         "Failed to load image \"" + regionImagePath(24) + "\". Reason: Unable to open file"},
        {"no_region_list", std::nullopt, true, startupReport(0, 0, 0), ""},
        {"largest_resolution", regionListBytes(0, 4294967295u, 4294967295u, {}), true,
         startupReport(0, 4294967295u, 4294967295u), ""},
        {"no_font", regionListBytes(0, 640, 480, {}), false, startupReport(0, 640, 480),
         "Failed to load font \"stdfont.ttf\" (failed to create the font face)"},
        {"truncated_list", regionListBytes(3, 640, 480, {{1, 2}}) + le32(3), true, startupReport(3, 640, 480),
         "regionlist.dat: header lists 3 regions but the file holds 1"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupReport, ::testing::ValuesIn(reportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A map the size of the window, so map units are pixels until a zoom.
class Interaction : public ::testing::Test {
protected:
    void SetUp() override {
        map_ = dir_.path() / "map";
        writeMap(map_, 1024, 800,
                 {{100, 100, 200, 150, GREY},
                  {500, 300, 100, 100, GREY},
                  {UNPLACED, UNPLACED, 10, 10, GREY},
                  {700, 500, 0, 0, GREY},
                  {300, 550, 150, 100, sf::Color(120, 120, 250)}});
        viewer_ = std::make_unique<ViewerProcess>(map_);
        ASSERT_NE(viewer_->window(), 0u) << viewer_->stderrText();
    }
    void TearDown() override {
        if (!viewer_) return;
        EXPECT_EQ(viewer_->closeAndWait(), 0);
        EXPECT_EQ(viewer_->stdoutText(), startupReport(5, 1024, 800));
        EXPECT_NE(viewer_->stderrText().find(messagePath("\"" + regionImagePath(3) + "\"")), std::string::npos);
    }
    ScratchDir dir_;
    std::filesystem::path map_;
    std::unique_ptr<ViewerProcess> viewer_;
};

TEST_F(Interaction, HoverTintsTheRegionRedAndItsLabelYellow) {
    viewer_->pointerTo(250, 220);
    const sf::Image frame = viewer_->waitForFrame([](const sf::Image& f) { return f.getPixel(110, 110) == GREY_LIT; });
    EXPECT_EQ(frame.getPixel(110, 110), GREY_LIT);
    EXPECT_EQ(frame.getPixel(510, 390), GREY) << "a region away from the pointer stays as it is";
    // Region 0's label sits a quarter in: (150, 137).
    const sf::IntRect label = boxOf(frame, HOVER_YELLOW, {140, 127, 80, 80});
    EXPECT_GT(label.width, 5);
    EXPECT_TRUE(boxOf(frame, HOVER_YELLOW, {400, 250, 600, 500}).width == 0) << "only the hovered label is yellow";

    viewer_->pointerTo(1000, 20);
    const sf::Image after = viewer_->waitForFrame([](const sf::Image& f) { return f.getPixel(110, 110) == GREY; });
    EXPECT_EQ(after.getPixel(110, 110), GREY);
}

TEST_F(Interaction, WheelZoomsAboutThePointerWhileLabelsKeepTheirSize) {
    // Pointer over region 1, whose 100 x 100 image spans pixels 500..599.
    viewer_->pointerTo(550, 350);
    const sf::Image before = viewer_->waitForFrame([](const sf::Image& f) { return f.getPixel(505, 395) == GREY_LIT; });
    const sf::IntRect labelBefore = boxOf(before, HOVER_YELLOW, {500, 300, 100, 100});
    ASSERT_GT(labelBefore.height, 10);

    viewer_->wheel(4, 3);  // three steps in
    const float scale = 1.08f * 1.08f * 1.08f;
    const int left = static_cast<int>(std::lround(550 - 50 * scale));
    const int right = static_cast<int>(std::lround(550 + 50 * scale));
    const sf::Image zoomed = viewer_->waitForFrame(
        [&](const sf::Image& f) { return f.getPixel(static_cast<unsigned>(left + 2), 395) == GREY_LIT; });

    // The region grew about the pointer: find its edges on one row.
    const sf::IntRect row = boxOf(zoomed, GREY_LIT, {400, 395, 300, 1});
    EXPECT_NEAR(row.left, left, 1.5);
    EXPECT_NEAR(row.left + row.width, right, 1.5);
    EXPECT_EQ(zoomed.getPixel(550, 350), GREY_LIT) << "the point under the pointer stays under it";

    // The label moved with the map but kept its size on the screen.
    const sf::IntRect labelAfter = boxOf(zoomed, HOVER_YELLOW, {460, 270, 140, 140});
    EXPECT_NEAR(labelAfter.height, labelBefore.height, 1);
    EXPECT_NEAR(labelAfter.width, labelBefore.width, 1);

    viewer_->wheel(5, 3);  // and back out
    // Only the frame after all three steps out has the region's left edge
    // between pixels 498 and 501: after one or two it is still left of 497.
    const sf::Image back = viewer_->waitForFrame(
        [](const sf::Image& f) { return f.getPixel(501, 395) == GREY_LIT && f.getPixel(498, 395) != GREY_LIT; });
    const sf::IntRect restored = boxOf(back, GREY_LIT, {400, 395, 300, 1});
    EXPECT_NEAR(restored.left, 500, 1);
    EXPECT_NEAR(restored.left + restored.width, 600, 1);
}

TEST_F(Interaction, KeysDoNothing) {
    viewer_->pointerTo(250, 220);
    const sf::Image before = viewer_->waitForFrame([](const sf::Image& f) { return f.getPixel(110, 110) == GREY_LIT; });
    viewer_->key("Escape");
    viewer_->key("q");
    // The viewer takes X events in order: a frame drawn after a pointer
    // move sent after the keys may still precede their handling, but one
    // that shows a second move cannot.
    viewer_->pointerTo(550, 350);
    viewer_->waitForFrame([](const sf::Image& f) { return f.getPixel(510, 390) == GREY_LIT; });
    viewer_->pointerTo(250, 220);
    const sf::Image after = viewer_->waitForFrame(
        [](const sf::Image& f) { return f.getPixel(110, 110) == GREY_LIT && f.getPixel(510, 390) == GREY; });
    ASSERT_TRUE(viewer_->running());
    EXPECT_EQ(after.getPixel(110, 110), GREY_LIT);
    EXPECT_EQ(boxOf(after, HOVER_YELLOW, {140, 127, 80, 80}), boxOf(before, HOVER_YELLOW, {140, 127, 80, 80}));
}

// The viewer redraws only what changed, yet shows what a whole redraw
// shows: a pointer walks across the borders of overlapping regions whose
// labels cross each other's borders, and every frame the window shows must
// equal today's full redraw of that state, drawn here in a hidden window.
TEST(KeptFrame, TheWindowShowsAFullRedrawWhileThePointerCrossesBorders) {
    ScratchDir dir;
    const std::filesystem::path map = dir.path() / "map";
    // Stretched a little; the small region's label reaches over its neighbours.
    writeMap(map, 1200, 900,
             {{100, 100, 300, 220, GREY},
              {250, 200, 300, 260, sf::Color(120, 120, 250)},
              {520, 380, 160, 160, GREY},
              {230, 260, 40, 30, sf::Color(250, 200, 100)},
              {700, 100, 0, 0, GREY}});
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();

    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(map);
    loadMap(::StartupReport::Quiet);
    std::filesystem::current_path(back);
    sf::RenderWindow fresh;
    ASSERT_TRUE(openUnseenWindow(fresh, 1024, 800));
    fresh.setView(sf::View(sf::FloatRect(0, 0, 1200, 900)));

    // Along a line through all four, then back across one border a pixel at a time.
    std::vector<sf::Vector2i> walk;
    for (int x = 60; x <= 640; x += 20) walk.emplace_back(x, x / 2 + 60);
    for (int x = 88; x >= 80; --x) walk.emplace_back(x, 120);  // region 0's left edge lies at 85.3
    for (const sf::Vector2i pointer : walk) {
        SCOPED_TRACE("pointer at " + std::to_string(pointer.x) + "," + std::to_string(pointer.y));
        fresh.clear(sf::Color(0, 40, 255));
        drawMap(fresh, pointer);
        const sf::Image expected = frameOf(fresh);
        fresh.display();
        viewer.pointerTo(pointer.x, pointer.y);
        const sf::Image frame = viewer.waitForFrame([&](const sf::Image& f) {
            return f.getSize() == expected.getSize() &&
                   std::equal(f.getPixelsPtr(), f.getPixelsPtr() + std::size_t{1024} * 800 * 4,
                              expected.getPixelsPtr());
        });
        ASSERT_EQ(frame.getSize(), sf::Vector2u(1024, 800));
        std::size_t differing = 0;
        for (unsigned y = 0; y < 800; ++y)
            for (unsigned x = 0; x < 1024; ++x) differing += frame.getPixel(x, y) != expected.getPixel(x, y);
        EXPECT_EQ(differing, 0u) << "pixels unlike a full redraw";
    }
    resetMapState();
    EXPECT_EQ(viewer.closeAndWait(), 0);
}

// The whole map, stretched twice as much across as down, with the pointer
// on no region.
TEST(AssembledMap, EveryPlacedRegionAtItsStretchedPositionWithItsLabel) {
    ScratchDir dir;
    const sf::Color red(220, 30, 30), green(30, 200, 30), white(255, 255, 255);
    const auto map = dir.path() / "map";
    writeMap(map, 2048, 800,
             {{0, 0, 400, 200, red},
              {1000, 400, 200, 100, green},
              {1600, 600, 0, 0, white},  // image missing: label only
              {UNPLACED, 5, 50, 50, white},
              {1800, 100, 200, 200, white}});
    ViewerProcess viewer(map);
    ASSERT_NE(viewer.window(), 0u) << viewer.stderrText();
    viewer.pointerTo(1000, 780);
    const sf::Image frame = viewer.waitForFrame([&](const sf::Image& f) { return f.getPixel(550, 450) == green; });
    ASSERT_EQ(frame.getSize(), sf::Vector2u(1024, 800)) << "the window's client area";

    // Each region's rectangle, in pixels: x halved, y unchanged.
    EXPECT_EQ(boxOf(frame, red, {0, 0, 300, 300}), sf::IntRect(0, 0, 200, 200));
    const sf::IntRect greenBox = boxOf(frame, green, {400, 300, 300, 300});
    EXPECT_EQ(greenBox, sf::IntRect(500, 400, 100, 100));
    EXPECT_EQ(boxOf(frame, white, {850, 50, 174, 300}), sf::IntRect(900, 100, 100, 200));
    // Labels in black a quarter in; the missing image shows its label only.
    EXPECT_GT(boxOf(frame, sf::Color::Black, {50, 50, 60, 60}).width, 3);
    EXPECT_GT(boxOf(frame, sf::Color::Black, {525, 425, 40, 60}).width, 3);
    const sf::IntRect missing = boxOf(frame, sf::Color::Black, {780, 580, 80, 80});
    EXPECT_GE(missing.left, 800);
    EXPECT_GE(missing.top, 600);
    EXPECT_EQ(frame.getPixel(790, 590), BACKGROUND);
    EXPECT_EQ(frame.getPixel(850, 700), BACKGROUND);

    EXPECT_EQ(viewer.closeAndWait(), 0);
    EXPECT_EQ(viewer.stdoutText(), startupReport(5, 2048, 800));
    EXPECT_NE(viewer.stderrText().find(messagePath("Failed to load image \"" + regionImagePath(2) + "\"")),
              std::string::npos);
}

}  // namespace
