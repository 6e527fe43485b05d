// regiontool's command line: wrong usage, and standard output that cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gl_support.h"
#include "mapdata/map_files.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// What goes to standard output must get there: a full device fails the run.
TEST(RegionTool, AFullStandardOutputFailsInOneLine) {
    // The commands name files relative to the working directory while the test reads them through
    // dir.path(), so both must be the same place.
    ScratchDir dir;
    // This map has its image and its font, leaving check nothing to report but the lost output.
    // The nofont map lists no regions, so the font is its only error.
    dir.write("map/" + std::string(REGION_LIST_FILE), regionListBytes(1, 8, 8, {{1, 2}}));
    writeSolidPng(dir.path() / "map" / regionImagePath(0), 2, 2, sf::Color::Red);
    copyTestFont(dir.path() / "map");
    dir.write("nofont/" + std::string(REGION_LIST_FILE), regionListBytes(0, 8, 8, {}));
    // The reason is the system's text for ENOSPC, the error that any write to /dev/full gives.
    const std::string lost = ": cannot write to standard output: No space left on device\n";
    const struct {
        const char* args;
        std::string err;
    } cases[] = {
        {"dump map", "regiontool dump" + lost},
        {"dump map --csv", "regiontool dump" + lost},
        {"check map", "regiontool check" + lost},
        {"--help", "regiontool --help" + lost},
        {"--version", "regiontool --version" + lost},
        {"dump --help", "regiontool dump" + lost},
        // A run that fails anyway says its output was lost too.
        {"check nofont",
         "nofont/stdfont.ttf: missing or not a usable font (labels show no characters)\nregiontool check" + lost},
    };
    for (const auto& c : cases) {
        // Run through std::system directly, because standard output has to go to the full device
        // while standard error is kept in a file. The result is a wait status, so the exit code
        // must be unpacked, and only after a normal exit.
        const int raw = std::system((std::string(REGIONTOOL_PATH) + " " + c.args + " >/dev/full 2>err.txt").c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.args;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << c.args;
        // The whole of standard error is compared, so a second report of the same failure would
        // not pass.
        EXPECT_EQ(readFile(dir.path() / "err.txt"), c.err) << c.args;
    }
}

TEST(RegionTool, WrongUsageSaysWhatThenTheUsageOnOneLineAndWhereTheHelpIs) {
    const std::string join =
        "usage: regiontool join DIR -o MASK.png [--picture PICTURE.png] [--background #RRGGBB] [--force]\n"
        "see 'regiontool join --help'\n";
    const std::string tool = "usage: regiontool COMMAND [ARGS]\nsee 'regiontool --help'\n";
    // Each expected text is the complaint, then the usage of the command in question, or the
    // tool's own when no known command was given.
    const struct {
        const char* args;
        std::string err;
    } cases[] = {
        {"", "regiontool: a command is needed\n" + tool},
        {"frobnicate", "regiontool: unknown command 'frobnicate'\n" + tool},
        {"join map -o", "regiontool: -o needs a value\n" + join},
        {"join map --output=", "regiontool: --output needs a value\n" + join},
        {"join map -o out.png --picture ''", "regiontool: --picture needs a value\n" + join},
        {"join map --picture --force -o out.png", "regiontool: --picture needs a value\n" + join},
        {"join map -o out.png --colour red", "regiontool: unknown option '--colour'\n" + join},
        {"join map -o out.png --force=yes", "regiontool: --force takes no value\n" + join},
        {"join map other -o out.png", "regiontool: unexpected argument 'other'\n" + join},
        {"join -o out.png", "regiontool: DIR is needed\n" + join},
        {"join map", "regiontool: -o MASK.png is needed\n" + join},
        {"join map -o out.png --background '#12345'", "regiontool: --background '#12345' is not #RRGGBB\n" + join},
        {"neighbours",
         "regiontool: DIR|MASK.png is needed\n"
         "usage: regiontool neighbours DIR|MASK.png [-o FILE.csv] [--background #RRGGBB] "
         "[--min-pixels N] [--sieve N] [--connect-diagonal] [--numbers FROM] [--new-numbers]\n"
         "see 'regiontool neighbours --help'\n"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const ToolRun run = regiontool(c.args);
        // Wrong usage exits with 2, unlike the 1 of a run that failed at its work. The usage text
        // goes to standard error, leaving standard output empty.
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
    }
    // Many of the cases name out.png as their output; none of them may get as far as creating it.
    EXPECT_FALSE(std::filesystem::exists("out.png"));

    // --help wins over whatever else is wrong; --name=VALUE is a value too;
    // after "--" an argument is a positional even when it starts with a dash.
    const ToolRun help = regiontool("join --colour red --help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(help.out.rfind("usage: regiontool join DIR -o MASK.png", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    dir.write("list.txt", "1,2\n");
    EXPECT_EQ(regiontool("pack list.txt --output=map.dat --size=8x8").status, 0);
    EXPECT_EQ(readFile("map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));
    // The second list holds another position, 3,4 instead of 1,2, so a map.dat left over from the
    // run before would not match.
    dir.write("-odd.txt", "3,4\n");
    EXPECT_EQ(regiontool("pack -o map.dat --size 8x8 -- -odd.txt").status, 0);
    EXPECT_EQ(readFile("map.dat"), regionListBytes(1, 8, 8, {{3, 4}}));
}

}  // namespace
