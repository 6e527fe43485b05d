// regiontool under faults the system gives: a read or write that fails, no
// descriptor or memory left, a sync that fails. Each is injected into one
// run by a preloaded shim (fault_shim.cpp), on the files chosen, the same way
// every time. Whatever fails, the run ends in one line naming the file and
// the system's reason, the earlier output stays as it was, and nothing of
// the run is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// One fault: the call, the errno it fails with, the text of the paths it
// fails on.
struct Fault {
    const char* call;
    int error;
    const char* path;
};

// Runs `command` (a program and its arguments) with `fault` injected, past
// the first `skip` calls it matches.
ToolRun runWithFault(const Fault& fault, const std::string& command, int skip = 0) {
    std::string environment = std::string("LD_PRELOAD=") + FAULT_SHIM_PATH + " FAULT_CALL=" + fault.call +
                              " FAULT_ERRNO=" + std::to_string(fault.error) + " FAULT_PATH='" + fault.path +
                              "' FAULT_SKIP=" + std::to_string(skip);
    // A runtime linked as a shared library wants to come first; this one
    // needs no such order.
    if (SANITIZED) environment += " ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS}";
    return runTool(environment + " " + command, "");
}

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// The files and directories under `root` made, changed or gone since
// `before` was taken: what a run left or lost.
std::vector<std::string> changedSince(const std::map<std::string, std::string>& before, const fs::path& root) {
    const auto now = snapshot(root);
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : now) {
        const auto was = before.find(name);
        if (was == before.end() || was->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : before)
        if (!now.count(name)) changed.push_back(name + " (gone)");
    return changed;
}

std::string regiontoolCommand(const std::string& args) { return std::string(REGIONTOOL_PATH) + " " + args; }

// A map of four regions, the last one numbered 3, made by split.
void makeFourRegionMap() {
    save(paint({"RRGG", "RRGG", "BBWW", "BBWW"}), "mask.png");
    const ToolRun split = regiontool("split mask.png -o map");
    ASSERT_EQ(split.status, 0) << split.err;
    ASSERT_TRUE(fs::exists("map/region/region3.png"));
}

TEST(Faults, TheShimFailsTheChosenCallOnTheChosenFile) {
    // Without this, a test that expects a failure could pass with no fault
    // injected at all.
    ScratchDir dir;
    dir.write("chosen.txt", "chosen\n");
    dir.write("other.txt", "other\n");
    const ToolRun read = runWithFault({"read", EIO, "chosen"}, "head -q -c 100 other.txt chosen.txt");
    EXPECT_NE(read.status, 0);
    EXPECT_EQ(read.out, "other\n");
    EXPECT_NE(read.err.find(std::strerror(EIO)), std::string::npos) << read.err;
    const ToolRun open = runWithFault({"open", EMFILE, "chosen"}, "head -c 100 chosen.txt");
    EXPECT_NE(open.status, 0);
    EXPECT_NE(open.err.find(std::strerror(EMFILE)), std::string::npos) << open.err;
}

// Every command that reads a map's region images, with the output it
// replaces.
const struct {
    const char* args;
    const char* output;
} MAP_READERS[] = {
    {"join map -o joined.png --force", "joined.png"},
    {"neighbours map -o neighbours.csv", "neighbours.csv"},
    {"vector map -o map.geojson --force", "map.geojson"},
    {"web map -o site --force", "site"},
};

TEST(Faults, AnImageTheSystemCannotReadEndsTheRunInsteadOfBeingLeftOut) {
    const struct {
        Fault fault;
        const char* reason;
    } cases[] = {
        {{"read", EIO, "region3.png"}, "Input/output error"},
        {{"open", EMFILE, "region3.png"}, "Too many open files"},
        {{"open", ENFILE, "region3.png"}, "Too many open files in system"},
        {{"read", ENOMEM, "region3.png"}, "Cannot allocate memory"},
    };
    ScratchDir dir;
    makeFourRegionMap();
    for (const auto& command : MAP_READERS) {
        const ToolRun first = regiontool(command.args);
        ASSERT_EQ(first.status, 0) << command.args << "\n" << first.err;
        ASSERT_EQ(first.err, "") << command.args;
    }
    const auto before = snapshot(dir.path());
    for (const auto& c : cases)
        for (const auto& command : MAP_READERS) {
            const std::string what = std::string(command.args) + ", " + c.fault.call + " " + c.reason;
            const ToolRun run = runWithFault(c.fault, regiontoolCommand(command.args));
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_EQ(run.err, std::string("map/region/region3.png: cannot be read: ") + c.reason + "\n") << what;
            EXPECT_EQ(run.out, "") << what;
            EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{}) << what;
        }
    // The next run, without the fault, gives the same output again.
    for (const auto& command : MAP_READERS) EXPECT_EQ(regiontool(command.args).status, 0) << command.args;
    EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{});
}

TEST(Faults, AnImageReadWholeAndFoundUnsoundIsStillLeftOut) {
    // The other side of the line above: a bad file is the map's fault, and
    // the run goes on without it, saying so.
    ScratchDir dir;
    makeFourRegionMap();
    dir.write("map/region/region3.png", "not a PNG image at all");
    for (const auto& command : MAP_READERS) {
        const ToolRun run = regiontool(command.args);
        EXPECT_EQ(run.status, 0) << command.args << "\n" << run.err;
        EXPECT_NE(run.err.find("region3.png"), std::string::npos) << command.args << "\n" << run.err;
        EXPECT_EQ(run.err.find("cannot be read"), std::string::npos) << command.args << "\n" << run.err;
    }
}

// Every command that writes (but render, which needs a display), each
// replacing the output a first run made.
const struct {
    const char* args;
    const char* output;
} WRITERS[] = {
    {"pack list.txt -o out.dat --size 8x8", "out.dat"},   {"split mask.png -o split --force", "split"},
    {"join map -o joined.png --force", "joined.png"},     {"neighbours map -o neighbours.csv", "neighbours.csv"},
    {"vector map -o map.geojson --force", "map.geojson"}, {"web map -o site --force", "site"},
};

TEST(Faults, AWriteSyncOrCloseThatFailsEndsTheRunWithTheSystemsReason) {
    const struct {
        Fault fault;
        const char* reason;
    } cases[] = {
        // Every sync of the disk fails; the paths synced are absolute.
        {{"fsync", EIO, "/"}, "Input/output error"},
        // Every write, or close, of what a run stages.
        {{"write", ENOSPC, ".tmp-"}, "No space left on device"},
        {{"close", EIO, ".tmp-"}, "Input/output error"},
    };
    ScratchDir dir;
    makeFourRegionMap();
    dir.write("list.txt", "0,0\n-\n3,4\n");
    for (const auto& command : WRITERS) {
        const ToolRun first = regiontool(command.args);
        ASSERT_EQ(first.status, 0) << command.args << "\n" << first.err;
    }
    const auto before = snapshot(dir.path());
    for (const auto& c : cases)
        for (const auto& command : WRITERS) {
            const std::string what = std::string(command.args) + ", " + c.fault.call + " " + c.reason;
            const ToolRun run = runWithFault(c.fault, regiontoolCommand(command.args));
            EXPECT_EQ(run.status, 1) << what << "\n" << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << "\n" << run.err;
            EXPECT_EQ(run.err.rfind(command.output, 0), 0u) << what << "\n" << run.err;
            EXPECT_NE(run.err.find(std::string(": ") + c.reason + "\n"), std::string::npos) << what << "\n" << run.err;
            EXPECT_EQ(run.out, "") << what;
            EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{}) << what;
        }
    for (const auto& command : WRITERS) EXPECT_EQ(regiontool(command.args).status, 0) << command.args;
    EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{});
}

TEST(Faults, AStandardOutputThatCannotBeWrittenIsSaidOnceWithItsReason) {
    ScratchDir dir;
    makeFourRegionMap();
    const struct {
        const char* args;
        std::string err;
    } cases[] = {
        // The output is standard output itself.
        {"vector map -o -", "regiontool vector: cannot write to standard output: No space left on device\n"},
        {"neighbours map", "regiontool neighbours: cannot write to standard output: No space left on device\n"},
        // The output is in place before the summary fails to be said: a
        // second run would meet it as "exists".
        {"join map -o joined.png",
         "regiontool join: cannot write to standard output: No space left on device (joined.png in place all the "
         "same)\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool("sh -c '" + regiontoolCommand(c.args) + " >/dev/full'", "");
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
    }
    EXPECT_EQ(rowsOf(load("joined.png")), (std::vector<std::string>{"RRGG", "RRGG", "BBWW", "BBWW"}));
}

TEST(Faults, PackShowsALineOfItsListCutAndEscapedAndStopsAtAListThatIsNone) {
    ScratchDir dir;
    dir.write("escapes.txt", "0,0\n\x1b[2J\x1b]0;title\x07,1\n");
    dir.write("long.txt", "0,0\n" + std::string(4000, '7') + ",1\n");
    dir.write("longer.txt", "0,0\n" + std::string(100000, '#') + "\n");
    std::string manyBad;
    for (int n = 0; n < 1000; ++n) manyBad += "not a line of a list\n";
    dir.write("many.txt", manyBad);
    const struct {
        const char* list;
        std::string lastLine;  // the line that ends the run
        std::size_t lines;     // how many lines in all
    } cases[] = {
        {"escapes.txt", "out.dat: not written (1 malformed line)", 2},
        {"long.txt", "out.dat: not written (1 malformed line)", 2},
        {"longer.txt", "longer.txt:2: longer than 4,096 characters; is it a list of regions?", 1},
        {"many.txt", "out.dat: not written (more than 10 malformed lines; the rest of many.txt unread)", 11},
        {"/dev/zero", "/dev/zero:1: longer than 4,096 characters; is it a list of regions?", 1},
    };
    for (const auto& c : cases) {
        // A bound far beyond what a sound run takes: without one, a list
        // without end is read without end.
        const ToolRun run = runTool(std::string("timeout 120 ") + REGIONTOOL_PATH,
                                    std::string("pack ") + c.list + " -o out.dat --size 8x8");
        EXPECT_EQ(run.status, 1) << c.list;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<long>(c.lines)) << c.list;
        EXPECT_NE(run.err.find(c.lastLine + "\n"), std::string::npos) << c.list << "\n" << run.err.substr(0, 500);
        EXPECT_LT(run.err.size(), c.lines * 200) << c.list;
        for (const char byte : run.err)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F)) << c.list;
        EXPECT_FALSE(fs::exists("out.dat")) << c.list;
    }
    const ToolRun escaped = regiontool("pack escapes.txt -o out.dat --size 8x8");
    EXPECT_EQ(escaped.err.substr(0, escaped.err.find('\n')),
              "escapes.txt:2: x '\\x1b[2J\\x1b]0;title\\x07' is not a whole number from 0 to 4294967295");
    // The same bound with a list of random bytes: a few lines, not one for each of its lines.
    const ToolRun random =
        runTool("head -c 10000000 /dev/urandom > random.txt; timeout 120 " + std::string(REGIONTOOL_PATH),
                "pack random.txt -o out.dat --size 8x8");
    EXPECT_EQ(random.status, 1);
    EXPECT_LE(std::count(random.err.begin(), random.err.end(), '\n'), 11) << random.err.substr(0, 500);
}

// The directory outputs, made once, then replaced with --force.
const struct {
    const char* args;
    const char* output;
} DIRECTORY_WRITERS[] = {
    {"split mask.png -o split --force", "split"},
    {"web map -o site --force", "site"},
};

TEST(Faults, AReadOnlyOutputIsReplacedByOneItsOwnerCanReplaceAgain) {
    ScratchDir dir;
    makeFourRegionMap();
    for (const auto& command : DIRECTORY_WRITERS) {
        ASSERT_EQ(regiontool(command.args).status, 0) << command.args;
        fs::permissions(command.output, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        for (int run = 0; run < 2; ++run) {
            const ToolRun again = regiontool(command.args);
            EXPECT_EQ(again.status, 0) << command.args << "\n" << again.err;
            // The user's bits, and the owner's write bit that replacing it needs.
            EXPECT_EQ(fs::status(command.output).permissions() & fs::perms::all,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec)
                << command.args;
        }
    }
    const auto after = snapshot(dir.path());
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST(Faults, AReplacedOutputThatCannotBeRemovedIsALineAndTheNextRunRemovesIt) {
    ScratchDir dir;
    makeFourRegionMap();
    const struct {
        const char* args;
        std::string err;  // how the line starts
    } cases[] = {
        {"split mask.png -o split --force",
         std::string("split: in place, but the one it replaced cannot be removed: ") + std::strerror(EIO)},
        // web removes the image copies it drew from before anything else.
        {"web map -o site --force", std::string("site/.images: cannot be removed: ") + std::strerror(EIO)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(regiontool(c.args).status, 0) << c.args;
        const ToolRun run = runWithFault({"remove", EIO, ".tmp-"}, regiontoolCommand(c.args));
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.args << "\n" << run.err;
        const ToolRun next = regiontool(c.args);
        EXPECT_EQ(next.status, 0) << c.args << "\n" << next.err;
    }
    for (const auto& [name, bytes] : snapshot(dir.path())) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST(Faults, AFileGrownPastTheUsersLimitIsAFailureInOneLineNotAKill) {
    ScratchDir dir;
    makeFourRegionMap();
    ASSERT_EQ(regiontool("web map -o site").status, 0);
    const auto before = snapshot(dir.path());
    // Leaflet's script alone is larger than this.
    const ToolRun run = runTool("sh -c 'ulimit -f 16; " + regiontoolCommand("web map -o site --force") + "'", "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(std::string(": ") + std::strerror(EFBIG) + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{});
}

TEST(Faults, ATemporaryThatCannotBeLockedIsNotKept) {
    // Unlocked, another run's clean-up would take it for a stale one and
    // remove it while it is written.
    ScratchDir dir;
    makeFourRegionMap();
    dir.write("list.txt", "0,0\n");
    for (const auto& command : WRITERS) {
        ASSERT_EQ(regiontool(command.args).status, 0) << command.args;
        const auto before = snapshot(dir.path());
        // A file is made by opening it, then opened again to be locked; a
        // directory is opened only to be locked.
        const int skip = fs::is_directory(command.output) ? 0 : 1;
        const ToolRun run = runWithFault({"open", EMFILE, ".tmp-"}, regiontoolCommand(command.args), skip);
        EXPECT_EQ(run.status, 1) << command.args << "\n" << run.err;
        EXPECT_EQ(run.err, std::string(command.output) + ": cannot " +
                               (fs::is_directory(command.output) ? "be made" : "be written") +
                               ": its temporary cannot be locked: " + std::strerror(EMFILE) + "\n")
            << command.args;
        EXPECT_EQ(changedSince(before, dir.path()), std::vector<std::string>{}) << command.args;
    }
}

TEST(Faults, TwoRunsOntoOneOutputEachEndWholeOrInALine) {
    ScratchDir dir;
    makeFourRegionMap();
    for (const auto& command : DIRECTORY_WRITERS) {
        ASSERT_EQ(regiontool(command.args).status, 0) << command.args;
        const auto whole = snapshot(dir.path() / command.output);
        // Repeated, since a race is won one way or the other by chance; a
        // bounded count, each pair taking a moment.
        for (int trial = 0; trial < 24; ++trial) {
            const std::string run = regiontoolCommand(command.args);
            const ToolRun pair = runTool("sh -c '" + run + " >/dev/null 2>a.err & " + run +
                                             " >/dev/null 2>b.err & wait %1; echo $? >a.status; wait %2; echo $? "
                                             ">b.status'",
                                         "");
            ASSERT_EQ(pair.status, 0) << pair.err;
            for (const char* name : {"a", "b"}) {
                const std::string status = readFile(std::string(name) + ".status");
                const std::string err = readFile(std::string(name) + ".err");
                EXPECT_TRUE(status == "0\n" || status == "1\n") << command.args << " " << trial << ": " << status;
                // A run that succeeds may still note something (split: no font).
                if (status == "1\n") {
                    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1)
                        << command.args << " " << trial << ": " << err;
                }
                fs::remove(std::string(name) + ".status");
                fs::remove(std::string(name) + ".err");
            }
            EXPECT_EQ(snapshot(dir.path() / command.output), whole) << command.args << " " << trial;
            for (const auto& [name, bytes] : snapshot(dir.path()))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << command.args << " " << trial << ": " << name;
        }
    }
}

}  // namespace
