// regiontool as a user runs it: a separate process, its output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "gl_support.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "png_bytes.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

ToolRun run(const std::string& program, const std::string& args) { return runTool(program, args); }
ToolRun regiontool(const std::string& args) { return run(REGIONTOOL_PATH, args); }

TEST(RegionTool, PackThenDumpRoundTripsEveryValue) {
    ScratchDir dir;
    // Seven lines give five regions: the comment line and the blank one take no index. The rest
    // cover the edges of the format: a dash with a trailing comment, spaces around the numbers,
    // and both ends of the range. 4294967294 is the highest coordinate that still counts as
    // placed, since 4294967295 is the value of UNPLACED.
    dir.write("list.txt",
              "# a map of five regions\n"
              "10,20\n"
              "\n"
              "-            # not placed yet\n"
              " 4294967294 , 0 \n"
              "0,4294967294\n"
              "4294967295,7\n");
    const ToolRun pack = regiontool("pack list.txt -o map.dat --size 640x480");
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.out, "map.dat: 5 regions, map 640 x 480\n");
    EXPECT_EQ(readFile(dir.path() / "map.dat"),
              regionListBytes(5, 640, 480,
                              {{10, 20}, {UNPLACED, UNPLACED}, {4294967294u, 0}, {0, 4294967294u}, {UNPLACED, 7}}));

    // One coordinate equal to UNPLACED is enough to make a region unplaced: region 4 was given as
    // 4294967295,7 and is listed as unplaced, with its y of 7 kept. The dash line comes back as
    // UNPLACED in both coordinates.
    const ToolRun csv = regiontool("dump map.dat --csv");
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.err, "");
    EXPECT_EQ(csv.out,
              "index,x,y,state\n"
              "0,10,20,placed\n"
              "1,4294967295,4294967295,unplaced\n"
              "2,4294967294,0,placed\n"
              "3,0,4294967294,placed\n"
              "4,4294967295,7,unplaced\n");
    // Just the first line of the table is compared, so the layout of the rows below it can change
    // without breaking this test.
    const ToolRun table = regiontool("dump map.dat");
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')), "map.dat: 5 regions, map 640 x 480");
}

TEST(RegionTool, PackRejectsMalformedLinesAndWritesNothing) {
    ScratchDir dir;
    dir.write("list.txt",
              "1,2\n"
              "12\n"            // 2
              "1,2,3\n"         // 3
              "a,5\n"           // 4
              "5,-1\n"          // 5
              "4294967296,0\n"  // 6
              "1.5,2\n"         // 7
              " , \n"           // 8
              "--\n");          // 9
    // A valid list is put in the output's place beforehand. The same bytes must still be there
    // after the failed run, which shows that pack does not open or truncate its output before the
    // whole input has been accepted.
    dir.write("map.dat", regionListBytes(1, 8, 8, {{1, 2}}));
    const ToolRun pack = regiontool("pack list.txt -o map.dat --size 10x10");
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err,
              "list.txt:2: expected 'x,y' or '-', got '12'\n"
              "list.txt:3: expected 'x,y' or '-', got '1,2,3'\n"
              "list.txt:4: x 'a' is not a whole number from 0 to 4294967295\n"
              "list.txt:5: y '-1' is not a whole number from 0 to 4294967295\n"
              "list.txt:6: x '4294967296' is not a whole number from 0 to 4294967295\n"
              "list.txt:7: x '1.5' is not a whole number from 0 to 4294967295\n"
              "list.txt:8: x '' is not a whole number from 0 to 4294967295\n"
              "list.txt:9: expected 'x,y' or '-', got '--'\n"
              "map.dat: not written (8 malformed lines)\n");
    EXPECT_EQ(readFile(dir.path() / "map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));

    // Other failures leave the old file too, and leave no temporary behind.
    dir.write("good.txt", "1,2\n");
    // The output is spelled ./good.txt and the input good.txt, so comparing the two names as text
    // would miss that they are one file. Without the refusal, the input would be overwritten by
    // the result.
    const ToolRun overItself = regiontool("pack good.txt -o ./good.txt --size 10x10");
    EXPECT_EQ(overItself.status, 1);
    EXPECT_EQ(overItself.err, "./good.txt: is the same file as the input good.txt\n");
    EXPECT_EQ(readFile(dir.path() / "good.txt"), "1,2\n");
    // A size that is not two numbers, or has a zero side, is an error in the command line and ends
    // with 2. The missing input and the directory in the output's place below are failures of the
    // run itself and end with 1.
    for (const char* size : {"10by10", "0x10", "10x0"})
        EXPECT_EQ(regiontool(std::string("pack good.txt -o map.dat --size ") + size).status, 2) << size;
    EXPECT_EQ(regiontool("pack missing.txt -o map.dat --size 10x10").status, 1);
    // A directory already holds the output's name, so the failure comes at the output although
    // good.txt itself is well formed.
    std::filesystem::create_directory(dir.path() / "map.dat.d");
    EXPECT_EQ(regiontool("pack good.txt -o map.dat.d --size 10x10").status, 1);
    EXPECT_EQ(readFile(dir.path() / "map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));
    // This scan comes after the failing runs above, so a temporary file left in the directory by
    // any of them is found here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(RegionTool, AReplacedFileKeepsItsPermissionBits) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    dir.write("list.txt", "1,2\n");
    writeSolidPng(dir.path() / "mask.png", 2, 2, sf::Color::Red);
    ASSERT_EQ(regiontool("split mask.png -o map").status, 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. Files made
    // while it is 0 would get wider permissions than usual, so nothing may be created between the
    // two calls.
    const mode_t umaskBits = ::umask(0);
    ::umask(umaskBits);
    // With a umask of 022 a new file gets 0666 & ~022 = 0644. None of the modes 0600, 0640 and
    // 0750 equals that, so a tool that simply put a new file in the old one's place would be
    // caught. The tEXt data is built with an explicit length of 19, which is 8 + 1 + 10, because
    // the zero byte after "Software" would otherwise end the string.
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

        // The file now holds the old content and a mode of its own, and the same command is run
        // again to replace it.
        dir.write(c.output, c.old);
        fs::permissions(c.output, c.mode);
        const ToolRun replacing = regiontool(c.args);
        ASSERT_EQ(replacing.status, 0) << c.args << "\n" << replacing.err;
        // The content must have changed. If the tool had left the old file alone, its mode would
        // match too and the next check would prove nothing.
        EXPECT_NE(readFile(c.output), c.old) << c.args;
        EXPECT_EQ(fs::status(c.output).permissions(), c.mode) << c.args;
    }
    // A replaced directory keeps its bits too, an empty one and a full one.
    for (const char* args : {"split mask.png -o site --force", "web map -o site --force"}) {
        // Starting over for each command means that run 0 replaces an empty directory and run 1
        // the one that run 0 filled. The mode is set with a separate call because the umask
        // applies to what create_directory makes, but not to fs::permissions.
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

TEST(RegionTool, DumpSaysWhenTheFileIsShorterOrLongerThanItsHeader) {
    ScratchDir dir;
    // The header promises 3 regions and one follows. Dump still prints the entry that is there,
    // then names the mismatch on standard error and ends with 1, so a script reading the CSV can
    // tell from the status that it is incomplete.
    dir.write("short.dat", regionListBytes(3, 8, 8, {{1, 2}}));
    dir.write("long.dat", regionListBytes(1, 8, 8, {{1, 2}}) + "xyz");
    const ToolRun shorter = regiontool("dump short.dat --csv");
    EXPECT_EQ(shorter.status, 1);
    EXPECT_EQ(shorter.out, "index,x,y,state\n0,1,2,placed\n");
    EXPECT_EQ(shorter.err, "short.dat: header lists 3 regions but the file holds 1\n");
    EXPECT_EQ(regiontool("dump long.dat --csv").err, "long.dat: 3 bytes after the last of its 1 region (ignored)\n");
    // A header cut short: nothing made up is shown.
    dir.write("stub.dat", std::string("\1\0", 2));
    // With 2 of the 12 header bytes there is no complete header to show, so standard output must
    // stay empty. The stub is built with an explicit length because its second byte is zero.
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
        // rfind with position 0 can match only at the very start, so this checks that the help
        // begins with the usage line of the command asked for.
        EXPECT_EQ(help.out.rfind("usage: regiontool " + std::string(command), 0), 0u) << help.out;
    }
}

// What goes to standard output must get there: a full device fails the run.
TEST(RegionTool, AFullStandardOutputFailsInOneLine) {
    ScratchDir dir;
    // This map has a list, an image and a font, so that losing the output is the one reason for
    // check to fail on it. The nofont map fails by itself as well, which gives the case with two
    // lines on standard error.
    dir.write("map/" + std::string(REGION_LIST_FILE), regionListBytes(1, 8, 8, {{1, 2}}));
    writeSolidPng(dir.path() / "map" / regionImagePath(0), 2, 2, sf::Color::Red);
    copyTestFont(dir.path() / "map");
    dir.write("nofont/" + std::string(REGION_LIST_FILE), regionListBytes(0, 8, 8, {}));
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
        // The shell is needed here for the redirections. Writes to /dev/full fail with "No space
        // left on device", and standard error goes to err.txt in the scratch directory.
        // std::system returns a raw wait status, so WIFEXITED must hold before WEXITSTATUS means
        // anything.
        const int raw = std::system((std::string(REGIONTOOL_PATH) + " " + c.args + " >/dev/full 2>err.txt").c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.args;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << c.args;
        EXPECT_EQ(readFile(dir.path() / "err.txt"), c.err) << c.args;
    }
}

TEST(RegionTool, WrongUsageSaysWhatThenTheUsageOnOneLineAndWhereTheHelpIs) {
    // Errors within a known command end with that command's usage. Without a command, or with an
    // unknown one, the general usage in tool is shown instead.
    const std::string join =
        "usage: regiontool join DIR -o MASK.png [--picture PICTURE.png] [--background #RRGGBB] [--force]\n"
        "see 'regiontool join --help'\n";
    const std::string tool = "usage: regiontool COMMAND [ARGS]\nsee 'regiontool --help'\n";
    // An option's value counts as missing when nothing follows, when it is empty, and when the
    // next argument is itself an option: in "--picture --force" the second word is not taken as a
    // file name.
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
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
    }
    // Several of the rejected lines name out.png as their output, and none of them may have
    // created it.
    EXPECT_FALSE(std::filesystem::exists("out.png"));

    // --help wins over whatever else is wrong; --name=VALUE is a value too;
    // after "--" an argument is a positional even when it starts with a dash.
    const ToolRun help = regiontool("join --colour red --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: regiontool join DIR -o MASK.png", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    dir.write("list.txt", "1,2\n");
    EXPECT_EQ(regiontool("pack list.txt --output=map.dat --size=8x8").status, 0);
    EXPECT_EQ(readFile("map.dat"), regionListBytes(1, 8, 8, {{1, 2}}));
    dir.write("-odd.txt", "3,4\n");
    EXPECT_EQ(regiontool("pack -o map.dat --size 8x8 -- -odd.txt").status, 0);
    EXPECT_EQ(readFile("map.dat"), regionListBytes(1, 8, 8, {{3, 4}}));
}

TEST(RegionTool, CheckFindsWhatTheViewerWouldShowAsErrors) {
    ScratchDir dir;
    // Five regions promised, four present; region 1's image missing, region
    // 2's a GIF, region 3's claiming more than a texture holds, region 0
    // outside the map.
    const std::filesystem::path map = dir.path() / "map";
    // Region 0 starts at x = 150 on a map 100 wide, so it lies wholly outside although its image
    // loads.
    writeFile(map / REGION_LIST_FILE, regionListBytes(5, 100, 100, {{150, 5}, {UNPLACED, UNPLACED}, {3, 4}, {10, 10}}));
    writeSolidPng(map / regionImagePath(0), 7, 9, sf::Color::Red);
    writeFile(map / regionImagePath(2), "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    // The width is one more than the limit of 16384. The file has a signature and an IHDR chunk
    // but no pixel data, so the size has to be refused from the header, before any decoding.
    writeFile(map / regionImagePath(3), PNG_SIGNATURE + pngChunk("IHDR", ihdrData(16385, 1, 8, 6, false)));
    copyTestFont(map);

    const ToolRun check = regiontool("check map");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("map/regionlist.dat: header lists 5 regions but the file holds 4\n"), std::string::npos);
    // The reasons the viewer gives.
    EXPECT_NE(check.err.find("map/region/region1.png: Unable to open file\n"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("map/region/region2.png: Not a PNG file\n"), std::string::npos) << check.err;
    EXPECT_NE(
        check.err.find("map/region/region3.png: Image too large: 16385 x 1 pixels, the maximum is 16384 x 16384\n"),
        std::string::npos)
        << check.err;
    EXPECT_NE(check.out.find("region 0: 7 x 9 at 150,5, outside the 100 x 100 map"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("region 1: image cannot be loaded, unplaced"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("map/stdfont.ttf: DejaVu Sans\n"), std::string::npos);

    // A sound map passes, bytes after its list noted but no error; a missing
    // font is an error.
    writeFile(map / REGION_LIST_FILE, regionListBytes(1, 100, 100, {{1, 1}}) + "xyz");
    // The list now holds region 0 alone, at 1,1, where its 7 x 9 image fits the map. The broken
    // region2.png and region3.png are still on disk, but check says nothing of images beyond the
    // list.
    const ToolRun sound = regiontool("check map");
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "map/regionlist.dat: 3 bytes after the last of its 1 region (ignored)\n");
    // The list is written again without the extra bytes, so that the font message is the whole of
    // standard error in the next run. Removing the font also frees its name for the FIFO made
    // further down, since mkfifo fails on a name that exists.
    writeFile(map / REGION_LIST_FILE, regionListBytes(1, 100, 100, {{1, 1}}));
    std::filesystem::remove(map / LABEL_FONT_FILE);
    const ToolRun noFont = regiontool("check map");
    EXPECT_EQ(noFont.status, 1);
    EXPECT_EQ(noFont.err, "map/stdfont.ttf: missing or not a usable font (labels show no characters)\n");
    // Not a map directory at all: one line.
    const struct {
        const char* dir;
        const char* err;
    } notMaps[] = {{"map/regionlist.dat", "map/regionlist.dat: not a directory\n"},
                   {"nowhere", "nowhere: no such directory\n"}};
    for (const auto& c : notMaps) {
        const ToolRun wrong = regiontool(std::string("check ") + c.dir);
        EXPECT_EQ(wrong.status, 1) << c.dir;
        EXPECT_EQ(wrong.err, c.err);
    }
    // A FIFO in the font's place is turned away, not waited on for ever.
    ASSERT_EQ(mkfifo((map / LABEL_FONT_FILE).c_str(), 0600), 0);
    const ToolRun fifoFont = regiontool("check map");
    EXPECT_EQ(fifoFont.status, 1);
    EXPECT_EQ(fifoFont.err, noFont.err);
}

TEST(DemoMap, SplitsIntoAMapThatPassesCheck) {
    ScratchDir dir;
    // The paths are joined to the text as adjacent literals, so the macros must expand to string
    // literals. The colour is quoted because a shell would take a bare # at the start of a word as
    // a comment.
    const std::string split = "split " DEMO_PAINT_DIR "/mask.png --picture " DEMO_PAINT_DIR
                              "/picture.png --background '#1e4a78' --min-pixels 2000 --font " TEST_FONT_PATH
                              " -o demo";
    const ToolRun first = regiontool(split);
    ASSERT_EQ(first.status, 0) << first.err;
    // These counts belong to the demo mask together with this background and minimum size. A
    // change to any of them needs new numbers here and in the check below, where the 193 regions
    // must load, be placed and lie within the map.
    EXPECT_EQ(first.out,
              "demo: 193 regions from a 4096 x 3072 mask; 14 colours (10,909 pixels) under 2,000 pixels "
              "dropped\n");
    const ToolRun check = regiontool("check demo");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("193 regions: 193 images loaded, 0 missing or broken, 0 unplaced, 0 outside the map; "
                             "0 errors"),
              std::string::npos)
        << check.out;

    // The same map every run.
    const std::string list = readFile(dir.path() / "demo" / REGION_LIST_FILE);
    // The directory demo exists by now, hence --force. The list was read before this run because
    // the run replaces it.
    ASSERT_EQ(regiontool(split + " --force").status, 0);
    EXPECT_EQ(readFile(dir.path() / "demo" / REGION_LIST_FILE), list);
}

}  // namespace
