// The viewer started where no display can be opened: one line on stderr and
// exit status 1, not the graphics library's abort half-way through start-up.
#include <gtest/gtest.h>

#include <csignal>

#include "test_support.h"
#include "viewer_process.h"

namespace {

struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;  // nullopt: DISPLAY unset
    std::string stderrText;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, OneLineOnStderrNothingOnStdoutAndExitStatusOne) {
    if (underWine()) GTEST_SKIP() << "Windows needs no display server; the check is X11's alone";
    const NoDisplayCase& c = GetParam();
    ScratchDir dir;
    dir.write("map/regionlist.dat", regionListBytes(0, 640, 480, {}));

    ViewerProcess viewer(dir.path() / "map", {{"DISPLAY", c.display}});
    EXPECT_EQ(viewer.waitForExit(), 1);
    EXPECT_FALSE(viewer.endingSignal().has_value()) << "killed by signal " << viewer.endingSignal().value_or(0);
    EXPECT_EQ(viewer.stdoutText(), "");
    EXPECT_EQ(viewer.stderrText(), c.stderrText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplay,
    ::testing::Values(NoDisplayCase{"unset", std::nullopt, "regionview: cannot open display: DISPLAY is not set\n"},
                      NoDisplayCase{"empty", std::string(), "regionview: cannot open display: DISPLAY is not set\n"},
                      // No X server listens on display 4242 on a test machine.
                      NoDisplayCase{
                          "no_server_there", std::string(":4242"),
                          "regionview: cannot open display \":4242\" (is DISPLAY set to a running X server?)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
