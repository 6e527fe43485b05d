// Region numbers across the edit loop (split, paint, split again with the
// numbers kept), and regions.csv as CSV: the user's columns carried through,
// quoting, and tables refused naming the line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "painted_mask.h"
#include "test_support.h"
#include "tool_run.h"

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

// Runs regiontool with `args` under /usr/bin/time; `peakKb` gets its peak
// memory (resident), or -1 when time wrote none.
ToolRun measuredRegiontool(const std::string& args, long& peakKb) {
    const ToolRun run =
        runTool("/usr/bin/time", std::string("-f 'peak %M' -o peak.txt ") + REGIONTOOL_PATH + " " + args);
    const std::string peak = readFile("peak.txt");
    const auto at = peak.rfind("peak ");
    peakKb = at == std::string::npos ? -1 : std::stol(peak.substr(at + 5));
    return run;
}

const std::string FONT = " --font " TEST_FONT_PATH;

struct Edit {
    const char* what;
    std::vector<std::string> mask;
    std::string summary;
    std::string csv;  // regions.csv after the split, the user's column included
};

TEST(RegionNumbers, SurviveTheEditLoop) {
    ScratchDir dir;
    save(paint({"RRBB", "RRBB", "GG11", "GG11"}), "mask.png");
    ToolRun run = regiontool("split mask.png -o map" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    // The user names the regions in a column of their own.
    writeFile("map/regions.csv",
              "region,colour,x,y,width,height,pixels,name\n"
              "0,#ff0000,0,0,2,2,4,\"Red, the \"\"first\"\"\"\n"
              "1,#0000ff,2,0,2,2,4,Blue\n"
              "2,#00ff00,0,2,2,2,4,\"Green\nwith a line break\"\n"
              "3,#0a141e,2,2,2,2,4,Dark\n");
    const Edit edits[] = {
        {"a new region painted above all others gets the next number",
         {"WWWW", "RRBB", "GG11", "GG11"},
         "map: 5 regions from a 4 x 4 mask; numbers: 4 kept (0, 1, 2, 3), 1 new (4), 0 gone\n",
         "region,colour,x,y,width,height,pixels,name\n"
         "0,#ff0000,0,1,2,1,2,\"Red, the \"\"first\"\"\"\n"
         "1,#0000ff,2,1,2,1,2,Blue\n"
         "2,#00ff00,0,2,2,2,4,\"Green\nwith a line break\"\n"
         "3,#0a141e,2,2,2,2,4,Dark\n"
         "4,#ffffff,0,0,4,1,4,\n"},
        {"a deleted region keeps its number, unplaced",
         {"WWWW", "RR..", "GG11", "GG11"},
         "map: 4 regions from a 4 x 4 mask; numbers: 4 kept (0, 2, 3, 4), 0 new, 1 gone (1)\n",
         "region,colour,x,y,width,height,pixels,name\n"
         "0,#ff0000,0,1,2,1,2,\"Red, the \"\"first\"\"\"\n"
         "1,#0000ff,,,,,0,Blue\n"
         "2,#00ff00,0,2,2,2,4,\"Green\nwith a line break\"\n"
         "3,#0a141e,2,2,2,2,4,Dark\n"
         "4,#ffffff,0,0,4,1,4,\n"},
        {"of two merged regions the one whose colour is gone keeps its number, unplaced",
         {"WWWW", "RR..", "GGGG", "GGGG"},
         "map: 3 regions from a 4 x 4 mask; numbers: 3 kept (0, 2, 4), 0 new, 2 gone (1, 3)\n",
         "region,colour,x,y,width,height,pixels,name\n"
         "0,#ff0000,0,1,2,1,2,\"Red, the \"\"first\"\"\"\n"
         "1,#0000ff,,,,,0,Blue\n"
         "2,#00ff00,0,2,4,2,8,\"Green\nwith a line break\"\n"
         "3,#0a141e,,,,,0,Dark\n"
         "4,#ffffff,0,0,4,1,4,\n"},
        {"a deleted colour painted back gets its old number",
         {"WWWW", "RRBB", "GGGG", "GGGG"},
         "map: 4 regions from a 4 x 4 mask; numbers: 4 kept (0, 1, 2, 4), 0 new, 1 gone (3)\n",
         "region,colour,x,y,width,height,pixels,name\n"
         "0,#ff0000,0,1,2,1,2,\"Red, the \"\"first\"\"\"\n"
         "1,#0000ff,2,1,2,1,2,Blue\n"
         "2,#00ff00,0,2,4,2,8,\"Green\nwith a line break\"\n"
         "3,#0a141e,,,,,0,Dark\n"
         "4,#ffffff,0,0,4,1,4,\n"},
        {"a recoloured region is gone under its old colour and new under its new one",
         {"WWWW", "22BB", "GGGG", "GGGG"},
         "map: 4 regions from a 4 x 4 mask; numbers: 3 kept (1, 2, 4), 1 new (5), 2 gone (0, 3)\n",
         "region,colour,x,y,width,height,pixels,name\n"
         "0,#ff0000,,,,,0,\"Red, the \"\"first\"\"\"\n"
         "1,#0000ff,2,1,2,1,2,Blue\n"
         "2,#00ff00,0,2,4,2,8,\"Green\nwith a line break\"\n"
         "3,#0a141e,,,,,0,Dark\n"
         "4,#ffffff,0,0,4,1,4,\n"
         "5,#28323c,0,1,2,1,2,\n"},
    };
    for (const Edit& edit : edits) {
        save(paint(edit.mask), "mask.png");
        run = regiontool("split mask.png -o map --force" + FONT);
        ASSERT_EQ(run.status, 0) << edit.what << "\n" << run.err;
        EXPECT_EQ(run.out, edit.summary) << edit.what;
        EXPECT_EQ(readFile("map/regions.csv"), edit.csv) << edit.what;
        // Gone regions are unplaced with an image check loads without a word.
        const ToolRun check = regiontool("check map");
        EXPECT_EQ(check.status, 0) << edit.what << "\n" << check.out << check.err;
        EXPECT_EQ(check.err, "") << edit.what;
    }

    // join leaves the gone regions out; splitting what it paints keeps
    // every number and the user's column.
    const std::string before = readFile("map/regions.csv");
    run = regiontool("join map -o joined.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "map: 2 unplaced regions left out: 0, 3\n");
    run = regiontool("split joined.png -o map --force" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("map/regions.csv"), before);

    // The numbers of another map, and a fresh numbering.
    run = regiontool("split mask.png -o copy --numbers map" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("copy/regions.csv"), before);
    // Renumbered, the user's column stays with its colours, and the
    // summary says what moved and what went with colours no longer painted.
    run = regiontool("split mask.png -o map --force --renumber" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "map: 4 regions from a 4 x 4 mask; numbers: new, your columns kept by colour (4 rows moved to a new "
              "number, 2 rows of colours no longer in the mask dropped)\n");
    EXPECT_EQ(readFile("map/regions.csv"),
              "region,colour,x,y,width,height,pixels,name\n"
              "0,#ffffff,0,0,4,1,4,\n"
              "1,#28323c,0,1,2,1,2,\n"
              "2,#0000ff,2,1,2,1,2,Blue\n"
              "3,#00ff00,0,2,4,2,8,\"Green\nwith a line break\"\n");

    // A map whose table was deleted is numbered afresh, and the summary says why.
    std::filesystem::remove("map/regions.csv");
    run = regiontool("split mask.png -o map --force" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "map: 4 regions from a 4 x 4 mask; numbers: new (the map had no regions.csv)\n");
    EXPECT_EQ(readFile("map/regions.csv"),
              "region,colour,x,y,width,height,pixels\n"
              "0,#ffffff,0,0,4,1,4\n"
              "1,#28323c,0,1,2,1,2\n"
              "2,#0000ff,2,1,2,1,2\n"
              "3,#00ff00,0,2,4,2,8\n");
}

TEST(RegionNumbers, NeighboursOfAMaskTakeTheMapsNumbers) {
    ScratchDir dir;
    save(paint({"RRBB", "GGBB"}), "mask.png");
    // Saved by a spreadsheet: a byte order mark, CRLF line ends.
    writeFile("regions.csv", "\xEF\xBB\xBFregion,colour\r\n7,#0000ff\r\n2,#ff0000\r\n");
    // Green is not listed: the table and the mask disagree.
    ToolRun run = regiontool("neighbours mask.png --numbers regions.csv");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "mask.png: colour #00ff00 (first at 0,1) is not in regions.csv; --new-numbers numbers such colours "
              "after its highest\n");
    EXPECT_EQ(run.out, "");
    // Allowed, it comes after the highest number, as split numbers it.
    run = regiontool("neighbours mask.png --numbers regions.csv --new-numbers");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "region,neighbour,border\n"
              "2,7,1\n2,8,2\n2,edge,3\n"
              "7,8,1\n7,edge,6\n"
              "8,edge,3\n");
}

// A mask's neighbours numbered by a sieved map's table are the map's own
// when the mask is sieved as the map was.
TEST(RegionNumbers, NeighboursOfAMaskSievedAsTheMapWasAreTheMapsNeighbours) {
    ScratchDir dir;
    save(paint({"RRRBB", "RGRBB", "RRRBB", "..GGG"}), "mask.png");
    ASSERT_EQ(regiontool("split mask.png -o map --sieve 2" + FONT).status, 0);
    const ToolRun ofMap = regiontool("neighbours map");
    ASSERT_EQ(ofMap.status, 0) << ofMap.err;
    const ToolRun ofMask = regiontool("neighbours mask.png --sieve 2 --numbers map");
    ASSERT_EQ(ofMask.status, 0) << ofMask.err;
    EXPECT_EQ(ofMask.out, ofMap.out);
    // Unsieved, the green speck inside red is still there, bordering red:
    // a pair the map does not have.
    const ToolRun unsieved = regiontool("neighbours mask.png --numbers map");
    EXPECT_EQ(unsieved.status, 0) << unsieved.err;
    EXPECT_NE(unsieved.out, ofMap.out);
}

TEST(RegionNumbers, MalformedTablesAreRefusedBeforeAnyWork) {
    const struct {
        const char* what;
        std::string table;
        std::string error;
    } cases[] = {
        {"two numbers for one colour", "region,colour\n0,#ff0000\n1,#ff0000\n",
         "map/regions.csv:3: region 1 has the colour #ff0000 of region 0"},
        {"two colours for one number", "region,colour\n0,#ff0000\n0,#0000ff\n",
         "map/regions.csv:3: region 0 has a second row"},
        {"a transparent colour", "region,colour\n0,#ff000000\n",
         "map/regions.csv:2: region 0's colour #ff000000 is transparent"},
        {"the background colour", "region,colour\n0,#ffffff\n",
         "map/regions.csv:2: region 0's colour #ffffff is the --background colour"},
        {"the line of a row after a quoted line break", "region,colour,name\n0,#ff0000,\"a\nb\"\nx,#0000ff,c\n",
         "map/regions.csv:4: region 'x' is not a whole number"},
        {"the wrong header", "number,colour\n0,#ff0000\n",
         "map/regions.csv:1: not a region table: the header has no 'region' column"},
        {"a name twice", "region,colour,x,name,y,name\n0,#ff0000\n",
         "map/regions.csv:1: columns 4 and 6 are both named 'name'"},
        {"a column without a name, as a trailing comma leaves", "region,colour,name,\n0,#ff0000\n",
         "map/regions.csv:1: column 4 of the header has no name"},
        {"a row without its colour", "name,region,colour\nRed,0\n",
         "map/regions.csv:2: expected a region and a colour, got 'Red'"},
        {"more fields than the header", "region,colour,name\n0,#ff0000,a,b\n",
         "map/regions.csv:2: 4 fields, more than the header's 3"},
        {"a quote left open", "region,colour,name\n\n0,#ff0000,\"open\n\n",
         "map/regions.csv:3: not CSV: a quoted field is not closed"},
        {"a quote inside an unquoted field", "region,colour,name\n0,#ff0000,a\"b\n",
         "map/regions.csv:2: not CSV: a quote inside a field that is not quoted whole"},
        {"a number beyond --max-regions", "region,colour\n100000,#ff0000\n",
         "map/regions.csv:2: region 100000 is not below --max-regions (100,000)"},
        {"a number beyond 32 bits", "region,colour\n4294967296,#ff0000\n",
         "map/regions.csv:2: region 4294967296 is not below --max-regions (100,000)"},
        {"a number beyond 64 bits", "region,colour\n" + std::string(30, '9') + ",#ff0000\n",
         "map/regions.csv:2: region '" + std::string(30, '9') + "' is not below --max-regions (100,000)"},
        {"leading zeros, however many", "region,colour\n" + std::string(30, '0') + "7,#ff0000\n7,#0000ff\n",
         "map/regions.csv:3: region 7 has a second row"},
        {"lines that end in a lone CR", "region,colour\r0,#ff0000\r\rx,#0000ff\r",
         "map/regions.csv:4: region 'x' is not a whole number"},
        // The table is read 64 KiB at a time: a "\r\n" cut in two is one break.
        {"a CRLF across two blocks", "region,colour,note\r\n0,#ff0000," + std::string(65505, 'n') + "\r\nx,#0000ff\r\n",
         "map/regions.csv:3: region 'x' is not a whole number"},
        {"a typo that would leave most numbers unused", "region,colour\n0,#ff0000\n50,#0000ff\n",
         "map/regions.csv:3: region 50 leaves 49 numbers below it unused, more than the table's 2 rows and the "
         "mask's 2 regions together; a typo? --keep-gaps keeps them as unplaced regions"},
        {"a field cut and its control characters escaped",
         "region,colour\n0,\"\x1b[31m\nforged line " + std::string(200, 'x') + "\"\n",
         "map/regions.csv:2: colour '\\x1b[31m\\nforged line xxxxxxxxxxxxxxxxxxxxxx...' is not #rrggbb or "
         "#rrggbbaa"},
        {"a huge field", "region,colour,name\n0,#ff0000," + std::string(100000, 'n') + "\n",
         "map/regions.csv:2: a field longer than 65,536 bytes"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint({"RB"}), "mask.png");
        ASSERT_EQ(regiontool("split mask.png -o map" + FONT).status, 0);
        writeFile("map/regions.csv", c.table);
        const auto before = snapshot("map");
        const ToolRun run = regiontool("split mask.png -o map --force --background '#FFFFFF'" + FONT);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.error + "\n") << c.what;
        EXPECT_EQ(snapshot("map"), before) << c.what;
    }
}

// A spreadsheet may move columns: they are found by their names, and the
// user's keep their order.
TEST(RegionNumbers, ColumnsAreFoundByTheirNames) {
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    writeFile("table.csv",
              "name,colour,pixels,region,x,note\n"
              "Red,#ff0000,99,0,7,warm\n"
              "Blue,#0000ff,,1\n");
    const ToolRun run = regiontool("split mask.png -o map --numbers table.csv" + FONT);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile("map/regions.csv"),
              "region,colour,x,y,width,height,pixels,name,note\n"
              "0,#ff0000,0,0,1,1,1,Red,warm\n"
              "1,#0000ff,1,0,1,1,1,Blue,\n");
}

// Numbers a table skips stay unused, and the summary counts them; a table
// that skips more than it lists and the mask holds is a typo unless
// --keep-gaps says otherwise.
TEST(RegionNumbers, GapsInATableAreCountedAndKeptOnlyWhenFewOrMeant) {
    const struct {
        const char* what;
        std::string table, options;
        int status;
        std::string out, err;
    } cases[] = {
        {"a few skipped numbers", "region,colour\n0,#ff0000\n3,#0000ff\n", "", 0,
         "map: 3 regions from a 3 x 1 mask; numbers: 2 kept (0, 3), 1 new (4), 0 gone, 2 unused below the highest\n",
         ""},
        {"many, refused", "region,colour\n0,#ff0000\n9,#0000ff\n", "", 1, "",
         "table.csv:3: region 9 leaves 8 numbers below it unused, more than the table's 2 rows and the "
         "mask's 3 regions together; a typo? --keep-gaps keeps them as unplaced regions\n"},
        {"many, meant", "region,colour\n0,#ff0000\n9,#0000ff\n", " --keep-gaps", 0,
         "map: 3 regions from a 3 x 1 mask; numbers: 2 kept (0, 9), 1 new (10), 0 gone, 8 unused below the "
         "highest\n",
         ""},
        {"no room left for a new colour", "region,colour\n0,#ff0000\n9,#0000ff\n", " --keep-gaps --max-regions 10", 1,
         "", "table.csv:3: region 9 leaves no room below --max-regions (10) for the mask's 1 new colour\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint({"RBG"}), "mask.png");
        writeFile("table.csv", c.table);
        const ToolRun run = regiontool("split mask.png -o map --numbers table.csv" + c.options + FONT);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(std::filesystem::exists("map"), c.status == 0) << c.what;
    }
}

// A numbers table that is a pipe or a device is refused at once: never
// waited on, never read without end.
TEST(RegionNumbers, ATableThatIsNotARegularFileIsRefusedAtOnce) {
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    ASSERT_EQ(::mkfifo("pipe.csv", 0600), 0);
    for (const std::string table : {"pipe.csv", "/dev/zero"})
        for (const std::string command : {"split mask.png -o map --numbers ", "neighbours mask.png --numbers "}) {
            const ToolRun run = runTool("timeout", "-s KILL 60 " + std::string(REGIONTOOL_PATH) + " " + command + table);
            EXPECT_EQ(run.status, 1) << command << table;
            EXPECT_EQ(run.err, table + ": not a regular file\n") << command << table;
        }
    EXPECT_FALSE(std::filesystem::exists("map"));
}

// A table takes the memory its rows need, not what the largest table
// allowed would: keeping two numbers must not cost hundreds of megabytes.
TEST(RegionNumbers, KeepingThemTakesTheMemoryOfTheTableNotOfItsLimit) {
    ScratchDir dir;
    save(paint({"RB"}), "mask.png");
    ASSERT_EQ(regiontool("split mask.png -o map" + FONT).status, 0);
    long peakKb = 0;
    const ToolRun run = measuredRegiontool("split mask.png -o map --force" + FONT, peakKb);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb / 1024, 100) << "MB at most";
}

// A typo far up a table, under a --max-regions raised for a big mask, is
// refused in the memory of the table's few rows, not of every number below
// the typo's.
TEST(RegionNumbers, ATypoFarUpIsRefusedInTheMemoryOfTheTable) {
    ScratchDir dir;
    save(paint({"RBG"}), "mask.png");
    writeFile("table.csv", "region,colour\n0,#ff0000\n50000000,#0000ff\n");
    long peakKb = 0;
    const ToolRun run =
        measuredRegiontool("split mask.png -o map --numbers table.csv --max-regions 60000000" + FONT, peakKb);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "table.csv:3: region 50000000 leaves 49,999,999 numbers below it unused, more than the table's "
              "2 rows and the mask's 3 regions together; a typo? --keep-gaps keeps them as unplaced regions\n");
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb / 1024, 100) << "MB at most";
}

// A table streams: its header first and each row as it is read, the first
// bad line reported at once, and memory holds what the rows keep, not the
// file. 100 MB tables, as a careless or hostile sender might send.
TEST(RegionNumbers, LargeTablesTakeTheMemoryOfWhatTheyKeep) {
    constexpr std::size_t TABLE_BYTES = 100u << 20;
    const std::string oneFieldRows = [] {
        std::string text = "region,colour\n";
        while (text.size() < TABLE_BYTES) text += "x\n";
        return text;
    }();
    const std::string oneHugeField = "region,colour,note\n0,#ff0000,\"" + std::string(TABLE_BYTES, 'n') + "\"\n";
    // 100,000 rows of a kilobyte each, all kept.
    const std::string keptRows = [] {
        std::string text = "region,colour,note\n";
        const std::string note(1000, 'n');
        for (std::uint32_t n = 0; n < 100000; ++n) {
            char colour[8];
            std::snprintf(colour, sizeof colour, "%06x", n + 1);
            text += std::to_string(n) + ",#" + colour + "," + note + "\n";
        }
        return text;
    }();
    const struct {
        const char* what;
        const std::string& table;
        int status;
        std::string err;
    } cases[] = {
        {"rows of one field", oneFieldRows, 1, "table.csv:2: expected a region and a colour, got 'x'\n"},
        {"one huge field", oneHugeField, 1, "table.csv:2: a field longer than 65,536 bytes\n"},
        {"rows kept", keptRows, 0, ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        save(paint({"RB"}), "mask.png");
        writeFile("table.csv", c.table);
        long peakKb = 0;
        const ToolRun run =
            measuredRegiontool("neighbours mask.png --numbers table.csv --new-numbers -o n.csv", peakKb);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        ASSERT_GT(peakKb, 0) << c.what;
        // The sanitizers' own memory (shadow, quarantine) is not the table's.
        if (!SANITIZED) {
            EXPECT_LT(peakKb * 1024, 2 * c.table.size()) << c.what;
        }
    }
}

}  // namespace
