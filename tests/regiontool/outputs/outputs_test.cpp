// What every regiontool command that writes promises about its outputs: no
// output ever destroys an input, however the paths are spelled, and no run
// leaves anything of its own behind, however it ends; a replaced output keeps
// its permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "gl_support.h"
#include "painted_mask.h"
#include "png_bytes.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// The temporaries a run stages its outputs in, anywhere under `root`.
std::vector<std::string> temporariesUnder(const fs::path& root) {
    std::vector<std::string> found;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos)
            found.push_back(entry->path().string());
    }
    return found;
}

TEST(Outputs, NeverDestroyAnInputHoweverThePathsAreSpelled) {
    const struct {
        const char* args;
        int status;
        std::string err;        // the one line, for refusals
        const char* made = "";  // what a run that may go ahead makes, removed before comparing
    } cases[] = {
        // The output is an input.
        {"pack list.txt -o list.txt --size 8x8", 1, "list.txt: is the same file as the input list.txt"},
        {"render map -o map/region/region0.png", 1,
         "map/region/region0.png: is the same file as the input map/region/region0.png"},
        {"split mask.png -o mask.png --force", 1, "mask.png: is the same file as the input mask.png"},
        {"join map -o map/region/region1.png --force", 1,
         "map/region/region1.png: is the same file as the input map/region/region1.png"},
        {"neighbours map -o map/regions.csv", 1, "map/regions.csv: is the same file as the input map/regions.csv"},
        {"web map -o map --force", 1, "map: is the input map, which replacing it would delete"},
        // The output inside the map, or the input inside the output.
        {"web map -o map/region --force", 1, "map/region: is the input map/region, which replacing it would delete"},
        {"web map -o map/site", 1, "map/site: lies inside the input map"},
        {"join map -o map/region/region9.png", 1, "map/region/region9.png: lies inside the input map/region"},
        {"split map/region/region0.png -o map --force", 1,
         "map: holds the input map/region/region0.png, which replacing it would delete"},
        {"web outer/map -o outer --force", 1, "outer: holds the input outer/map, which replacing it would delete"},
        // A symbolic link at the first, a middle or the last level, of the
        // output or of the input.
        {"render first -o map/stdfont.ttf", 1, "map/stdfont.ttf: is the same file as the input first/stdfont.ttf"},
        {"join map -o first/regions.csv --force", 1,
         "first/regions.csv: is the same file as the input map/regions.csv"},
        {"neighbours map -o deep/mid/regionlist.dat", 1,
         "deep/mid/regionlist.dat: is the same file as the input map/regionlist.dat"},
        {"web deep/mid -o first/region/x", 1, "first/region/x: lies inside the input deep/mid"},
        {"join map -o last --force", 1, "last: is the same file as the input map/region/region0.png"},
        {"join map -o out.png --picture last", 1, "last: is the same file as the input map/region/region0.png"},
        {"split last -o map --force", 1, "map: holds the input last, which replacing it would delete"},
        {"split mask.png --picture first/region/region1.png -o deep/mid --force", 1,
         "deep/mid: holds the input first/region/region1.png, which replacing it would delete"},
        {"split mask.png --font map/stdfont.ttf -o first/ --force", 1,
         "first/: holds the input map/stdfont.ttf, which replacing it would delete"},
        {"pack list.txt -o listlink --size 8x8", 1, "listlink: is the same file as the input list.txt"},
        {"web maplink -o site --force", 1, "site: holds the input maplink, which replacing it would delete"},
        {"web map -o dangling", 1, "dangling: lies inside the input map"},
        // ".." after a link leads up from where the link points, not back
        // to where the link lies: here to map/map, which does not exist.
        {"join map -o rlink/../map/region/region0.png --force", 1,
         "rlink/../map/region/region0.png: cannot be made in rlink/../map/region: no such directory"},
        {"render map -o rlink/../map/region/region0.png", 1,
         "rlink/../map/region/region0.png: cannot be made in rlink/../map/region: no such directory"},
        {"neighbours map -o rlink/../regions.csv", 1,
         "rlink/../regions.csv: is the same file as the input map/regions.csv"},
        // A hard link.
        {"render map -o hard.png", 1, "hard.png: is the same file as the input map/region/region0.png"},
        {"neighbours mask.png -o hardmask.png", 1, "hardmask.png: is the same file as the input mask.png"},
        {"vector map -o hardtable.geojson --force", 1,
         "hardtable.geojson: is the same file as the input map/regions.csv"},
        {"join first -o hard.png --force", 1, "hard.png: is the same file as the input first/region/region0.png"},
        // --force replaces only what regiontool made.
        {"web map -o sitelink --force", 1,
         "sitelink: holds sitelink/notes.txt, which is not part of a site made by regiontool web; only a site made "
         "by regiontool web is replaced"},
        {"split mask.png -o docs --force", 1,
         "docs: holds docs/notes.txt, which is not part of a map directory; only a map directory is replaced"},
        {"split mask.png -o earlysite --force", 1,
         "earlysite: holds earlysite/data, which is not part of a map directory; only a map directory is replaced"},
        {"split mask.png -o onlytable --force", 1,
         "onlytable: has no onlytable/regionlist.dat, so it is not a map directory; only a map directory is replaced"},
        // A path whose directory the system cannot walk to, whatever its
        // text reads like, and a file name that names a directory.
        {"split mask.png -o typo/../map --force", 1, "typo/../map: cannot be made in typo/..: no such directory"},
        {"join map -o mask.png/../x.png", 1, "mask.png/../x.png: cannot be made in mask.png/..: no such directory"},
        {"join map -o y.png/", 1, "y.png/: names a directory, not a file"},
        // At any depth, and only the names the command writes: no number
        // spelled otherwise, no empty numbered folder, and a name with a
        // line break in it shown on one line.
        {"split mask.png -o padded --force", 1,
         "padded: holds padded/region/region01.png, which is not part of a map directory; only a map directory is "
         "replaced"},
        {"split mask.png -o broken --force", 1,
         "broken: holds broken/region/two?lines.png, which is not part of a map directory; only a map directory is "
         "replaced"},
        {"web map -o emptytiles --force", 1,
         "emptytiles: holds emptytiles/tiles/7, which is not part of a site made by regiontool web; only a site "
         "made by regiontool web is replaced"},
        {"split mask.png -o nested --force", 1,
         "nested: holds nested/region/notes.txt, which is not part of a map directory; only a map directory is "
         "replaced"},
        {"web map -o deepsite --force", 1,
         "deepsite: holds deepsite/tiles/notes.txt, which is not part of a site made by regiontool web; only a site "
         "made by regiontool web is replaced"},
        {"join map -o notes.png --force", 1,
         "notes.png: exists and is not a PNG image made by regiontool; only a PNG image made by regiontool is "
         "replaced"},
        // A PNG image, but not one regiontool made: a user's own picture,
        // and one whose mark is damaged.
        {"join map -o badmark.png --force", 1,
         "badmark.png: exists and is not a PNG image made by regiontool; only a PNG image made by regiontool is "
         "replaced"},
        {"join map -o photo.png --force", 1,
         "photo.png: exists and is not a PNG image made by regiontool; only a PNG image made by regiontool is "
         "replaced"},
        {"render map -o photo.png", 1,
         "photo.png: exists and is not a PNG image made by regiontool; only a PNG image made by regiontool is "
         "replaced"},
        {"neighbours map -o notes.csv", 1,
         "notes.csv: exists and is not a table of neighbours; only a table of neighbours is replaced"},
        {"vector map -o notes.geojson --force", 1,
         "notes.geojson: exists and is not a GeoJSON or TopoJSON file made by regiontool vector; only a GeoJSON or "
         "TopoJSON file made by regiontool vector is replaced"},
        {"pack list.txt -o notes.csv --size 8x8", 1,
         "notes.csv: exists and is not a region list; only a region list is replaced"},
        // Beside the map, or over an earlier output of the same kind, a run goes ahead.
        {"join map -o out.png", 0, "", "out.png"},
        {"web map -o earlysite --force", 0, "", "earlysite"},
        {"neighbours map -o map.csv", 0, "", "map.csv"},
        {"vector map -o map.topojson", 0, "", "map.topojson"},
    };
    ScratchDir dir;
    save(paint({"RB", "GB"}), "mask.png");
    ASSERT_EQ(regiontool("split mask.png --font " TEST_FONT_PATH " -o map").status, 0);
    for (const char* copy : {"outer/map", "site/realmap"}) {
        fs::create_directories(copy);
        fs::copy("map", copy, fs::copy_options::recursive);
    }
    dir.write("list.txt", "1,2\n");
    fs::create_symlink("list.txt", "listlink");
    fs::create_directory_symlink("map", "first");
    fs::create_directory("deep");
    fs::create_directory_symlink("../map", "deep/mid");
    fs::create_symlink("map/region/region0.png", "last");
    fs::create_symlink("map/nothing-yet", "dangling");
    fs::create_directory_symlink("map/region", "rlink");
    fs::create_directory_symlink("site/realmap", "maplink");
    fs::create_hard_link("map/region/region0.png", "hard.png");
    fs::create_hard_link("mask.png", "hardmask.png");
    fs::create_hard_link("map/regions.csv", "hardtable.geojson");
    dir.write("docs/notes.txt", "a user's own notes");
    fs::create_directory_symlink("docs", "sitelink");
    dir.write("earlysite/index.html", "an earlier site");
    dir.write("earlysite/data/map.js", "an earlier site");
    dir.write("onlytable/regions.csv", "region,colour\n");
    for (const char* copy : {"padded", "broken"}) {
        fs::create_directory(copy);
        fs::copy("map", copy, fs::copy_options::recursive);
    }
    fs::copy_file("map/region/region1.png", "padded/region/region01.png");
    dir.write("broken/region/two\nlines.png", "a user's own file");
    dir.write("emptytiles/index.html", "an earlier site");
    dir.write("emptytiles/data/map.js", "an earlier site");
    fs::create_directories("emptytiles/tiles/7");
    {
        std::string mark = pngChunk("tEXt", std::string("Software\0regiontool", 19));
        mark.back() = static_cast<char>(mark.back() ^ 1);
        dir.write("badmark.png", PNG_SIGNATURE + pngChunk("IHDR", ihdrData(1, 1, 8, 6, false)) + mark);
    }
    fs::create_directory("nested");
    fs::copy("map", "nested", fs::copy_options::recursive);
    dir.write("nested/region/notes.txt", "a user's own notes");
    dir.write("deepsite/index.html", "an earlier site");
    dir.write("deepsite/data/map.js", "an earlier site");
    dir.write("deepsite/tiles/notes.txt", "a user's own notes");
    dir.write("notes.png", "not a picture");
    save(paint({"RG"}), "photo.png");
    dir.write("notes.csv", "a user's own table\n");
    dir.write("notes.geojson", "{\"type\":\"FeatureCollection\",\"features\":[]}\n");

    for (const auto& c : cases) {
        const auto before = snapshot(dir.path());
        const ToolRun run = regiontool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
        if (c.status == 1) {
            EXPECT_EQ(run.err, c.err + "\n") << c.args;
        }
        if (*c.made) {
            fs::remove_all(c.made);
            if (std::string(c.made) == "earlysite") {
                dir.write("earlysite/index.html", "an earlier site");
                dir.write("earlysite/data/map.js", "an earlier site");
            }
        }
        EXPECT_EQ(snapshot(dir.path()), before) << c.args << ": an input changed";
    }
}

// However a run ends, the old output stays whole and nothing of the run's
// own is left: no temporary beside the output or inside it.
TEST(Outputs, NoRunLeavesATemporaryHoweverItEnds) {
    ScratchDir dir;
    // No regions, but 1,365 tiles: a run long enough to be stopped at several
    // points on most machines; one that ends first must leave its whole output.
    writeFile("map/regionlist.dat", regionListBytes(0, 8192, 8192, {}));
    const std::string earlier = "an earlier site";
    auto earlierSite = [&] {
        fs::remove_all("site");
        dir.write("site/index.html", earlier);
        dir.write("site/data/map.js", earlier);
    };
    const std::string web = std::string(REGIONTOOL_PATH) + " web map -o site --force";
    const struct {
        const char* signal;
        const char* after;
        int status;
    } signals[] = {
        {"INT", "0.05", 130}, {"INT", "0.5", 130},  {"TERM", "0.2", 143}, {"HUP", "0.05", 129},
        {"HUP", "0.5", 129},  {"QUIT", "0.3", 131}, {"PIPE", "0.3", 141}, {"TERM", "1.5", 143},
    };
    for (const auto& s : signals) {
        const std::string row = std::string(s.signal) + " after " + s.after + " s";
        earlierSite();
        const ToolRun run =
            runTool("timeout", std::string("--preserve-status -s ") + s.signal + " " + s.after + " " + web);
        EXPECT_TRUE(run.status == s.status || run.status == 0) << row << ": " << run.status << "\n" << run.err;
        if (run.status == 0) {
            EXPECT_NE(readFile("site/index.html"), earlier) << row;
        } else {
            // Before the tool notes signals, the signal itself ends it, silently.
            EXPECT_TRUE(run.err.empty() || run.err == "regiontool web: interrupted; nothing written\n")
                << row << ": " << run.err;
            EXPECT_EQ(readFile("site/index.html"), earlier) << row;
        }
        EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{}) << row;
    }

    // Killed outright, a run cannot clean up: the next one onto the same
    // output does, and leaves the temporary of a run still going alone.
    earlierSite();
    const ToolRun killed = runTool("timeout", "-s KILL 0.3 " + web);
    EXPECT_NE(killed.status, 1);
    const ToolRun next = regiontool("web map -o site --force");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{});
    const ToolRun alongside =
        runTool("(" + web + " & sleep 0.3; " + REGIONTOOL_PATH + " web map -o site --force; wait)", "");
    EXPECT_EQ(alongside.status, 0) << alongside.err;
    EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{});

    // A thread the system refuses (each would take a 1 GB stack that the
    // address space cannot hold): the work is done without it.
    if (!SANITIZED) {
        earlierSite();
        const ToolRun fewer = runTool("(ulimit -s 1000000; ulimit -v 1500000; " + web + " --jobs 4)", "");
        EXPECT_EQ(fewer.status, 0) << fewer.err;
        EXPECT_TRUE(fs::exists("site/tiles/5/31/31.png"));
        EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{});
    }
}

// Too little memory ends a run with one line and status 1, whichever
// allocation fails, and leaves the old output and nothing else.
// vector too: stopped while it reads, traces or writes, it leaves the
// earlier file whole and no temporary.
TEST(Outputs, AnInterruptedVectorLeavesTheEarlierFile) {
    ScratchDir dir;
    writeFile("map/regionlist.dat", regionListBytes(0, 8192, 8192, {}));
    ASSERT_EQ(regiontool("vector map -o map.geojson").status, 0);
    const std::string earlier = readFile("map.geojson");
    const std::string vector = std::string(REGIONTOOL_PATH) + " vector map -o map.geojson --force";
    for (const char* after : {"0.05", "0.3", "1"}) {
        const ToolRun run = runTool("timeout", std::string("--preserve-status -s TERM ") + after + " " + vector);
        EXPECT_TRUE(run.status == 143 || run.status == 0) << after << ": " << run.status << "\n" << run.err;
        if (run.status != 0) {
            EXPECT_TRUE(run.err.empty() || run.err == "regiontool vector: interrupted; nothing written\n") << run.err;
        }
        EXPECT_EQ(readFile("map.geojson"), earlier) << after;
        EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{}) << after;
    }
}

TEST(Outputs, TooLittleMemoryEndsARunInOneLine) {
    // The sanitizers reserve terabytes of address space: a limit on it stops
    // such a build before it starts.
    if (SANITIZED) GTEST_SKIP() << "a sanitized build cannot start under a limit on its address space";
    ScratchDir dir;
    writeSolidPng(dir.path() / "mask.png", 4096, 4096, sf::Color::Red);
    dir.write("map/regionlist.dat", "an earlier map");
    // Each limit is above what the program needs to start at all (its
    // shared libraries, GDAL's many among them), so that it falls on the
    // run's own allocations.
    std::uint64_t start = 0;
    for (std::uint64_t kb = 20000; kb <= 2000000 && start == 0; kb += 20000) {
        if (runTool("(ulimit -v " + std::to_string(kb) + "; " + REGIONTOOL_PATH + " --version)", "").status == 0)
            start = kb;
    }
    ASSERT_NE(start, 0u) << "regiontool did not start under 2 GB of address space";
    for (const std::uint64_t above : {20000, 40000, 60000}) {
        const std::string limit = std::to_string(start + above);
        const ToolRun run =
            runTool("(ulimit -v " + limit + "; " + REGIONTOOL_PATH + " split mask.png -o map --force)", "");
        if (run.status == 0) continue;  // this much was enough here
        EXPECT_EQ(run.status, 1) << limit;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << limit << ": " << run.err;
        EXPECT_NE(run.err.find("memory"), std::string::npos) << limit << ": " << run.err;
        EXPECT_EQ(readFile("map/regionlist.dat"), "an earlier map") << limit;
        EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{}) << limit;
    }
}

TEST(RegionTool, AReplacedFileKeepsItsPermissionBits) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    dir.write("list.txt", "1,2\n");
    writeSolidPng(dir.path() / "mask.png", 2, 2, sf::Color::Red);
    ASSERT_EQ(regiontool("split mask.png -o map").status, 0);
    const mode_t umaskBits = ::umask(0);
    ::umask(umaskBits);
    const struct {
        const char* args;
        const char* output;
        fs::perms mode;
        std::string old;  // an earlier output of the same kind
    } cases[] = {
        {"pack list.txt -o out.dat --size 8x8", "out.dat", fs::perms(0600), regionListBytes(0, 1, 1, {})},
        {"join map -o out.png --force", "out.png", fs::perms(0640),
         PNG_SIGNATURE + pngChunk("IHDR", ihdrData(1, 1, 8, 6, false)) +
             pngChunk("tEXt", std::string("Software\0regiontool", 19)) + ", an earlier mask"},
        {"neighbours mask.png -o out.csv", "out.csv", fs::perms(0750), "region,neighbour,border\n"},
    };
    for (const auto& c : cases) {
        // A new file gets the usual bits, as any program's would.
        const ToolRun fresh = regiontool(c.args);
        ASSERT_EQ(fresh.status, 0) << c.args << "\n" << fresh.err;
        EXPECT_EQ(fs::status(c.output).permissions(), fs::perms(0666 & ~umaskBits)) << c.args;

        dir.write(c.output, c.old);
        fs::permissions(c.output, c.mode);
        const ToolRun replacing = regiontool(c.args);
        ASSERT_EQ(replacing.status, 0) << c.args << "\n" << replacing.err;
        EXPECT_NE(readFile(c.output), c.old) << c.args;
        EXPECT_EQ(fs::status(c.output).permissions(), c.mode) << c.args;
    }
    // A replaced directory keeps its bits too, an empty one and a full one.
    for (const char* args : {"split mask.png -o site --force", "web map -o site --force"}) {
        fs::remove_all("site");
        fs::create_directory("site");
        fs::permissions("site", fs::perms(0711));
        for (int run = 0; run < 2; ++run) {
            const ToolRun replacing = regiontool(args);
            ASSERT_EQ(replacing.status, 0) << args << "\n" << replacing.err;
            EXPECT_EQ(fs::status("site").permissions(), fs::perms(0711)) << args << ", run " << run;
        }
    }
}

}  // namespace
