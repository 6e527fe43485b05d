// regiontool dump: a map's region list shown as a table or CSV.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "tool_run.h"

namespace {

// Writes damaged region lists into a scratch directory, runs regiontool dump on them and compares
// exit status, stdout and stderr. Rows that can be read go to stdout and complaints to stderr, so
// the CSV stays clear of messages. The test ends by asking eight commands for their help.
ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

TEST(RegionTool, DumpSaysWhenTheFileIsShorterOrLongerThanItsHeader) {
    ScratchDir dir;
    // The header claims 3 regions but one entry follows: that entry is still printed, yet the
    // status is 1.
    dir.write("short.dat", regionListBytes(3, 8, 8, {{1, 2}}));
    dir.write("long.dat", regionListBytes(1, 8, 8, {{1, 2}}) + "xyz");
    const ToolRun shorter = regiontool("dump short.dat --csv");
    EXPECT_EQ(shorter.status, 1);
    EXPECT_EQ(shorter.out, "index,x,y,state\n0,1,2,placed\n");
    EXPECT_EQ(shorter.err, "short.dat: header lists 3 regions but the file holds 1\n");
    EXPECT_EQ(regiontool("dump long.dat --csv").err, "long.dat: 3 bytes after the last of its 1 region (ignored)\n");
    // A header cut short: nothing made up is shown.
    dir.write("stub.dat", std::string("\1\0", 2));
    const ToolRun stub = regiontool("dump stub.dat");
    EXPECT_EQ(stub.status, 1);
    EXPECT_EQ(stub.out, "");
    EXPECT_EQ(stub.err, "stub.dat: header is cut short: the file has 2 of its 12 bytes\n");
    const ToolRun missing = regiontool("dump nothing.dat");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "nothing.dat: no such file\n");
    for (const char* command : {"dump", "pack", "check", "render", "split", "join", "neighbours", "web"}) {
        const ToolRun help = regiontool(std::string(command) + " --help");
        EXPECT_EQ(help.status, 0) << command;
        // rfind from position 0 can match at the start alone, so this asks whether the help begins
        // with the usage text.
        EXPECT_EQ(help.out.rfind("usage: regiontool " + std::string(command), 0), 0u) << help.out;
    }
}

}  // namespace
