/*
 * Runs the region list reader over files that are absent, of the wrong kind, cut short, overlong
 * or carrying absurd counts. Each case prepares a scratch directory, calls loadRegionList with
 * stderr captured, and then checks both the text written and the shared map state left behind. The
 * directory has to be prepared first, because the loader is given no path. A last test calls
 * readRegionList directly and checks the messages derived from its result.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>
#include <vector>

#include "captured_stderr.h"
#include "map_state_fixture.h"
#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list.h"
#include "mapdata/region_list_loader.h"
#include "test_support.h"

namespace {

struct ReaderCase {
    const char* name;
    std::optional<std::string> file;       // no value: no regionlist.dat at all
    // Plain also covers the missing file, where nothing stands at the path; only the other two
    // values make the test create something besides an ordinary file.
    enum { Plain, Directory, Fifo } kind;  // what stands at regionlist.dat
    // Expected as the header gives them, even when the entries fall short: a header listing 3
    // regions over a single whole record leaves nregs at 3 beside one entry.
    std::uint32_t nregs, resolutionX, resolutionY;
    std::vector<RegionEntry> entries;
    std::string stderrText;  // the whole of what the reader writes to stderr
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// In truncated_entries a lone 4-byte value follows the one whole record. It could fill x but not
// y, so it must not become a second entry. The two cases with counts over the limit show that such
// a count is reported, yet the records really present are still read.
std::vector<ReaderCase> readerCases() {
    return {
        {"missing_file", std::nullopt, ReaderCase::Plain, 0, 0, 0, {}, ""},
        {"directory_in_its_place",
         std::nullopt,
         ReaderCase::Directory,
         0,
         0,
         0,
         {},
         "regionlist.dat: not a regular file\n"},
#ifndef _WIN32
        // A FIFO with no writer must not block start-up.
        {"fifo_in_its_place", std::nullopt, ReaderCase::Fifo, 0, 0, 0, {}, "regionlist.dat: not a regular file\n"},
#endif
        {"empty_file",
         std::string(),
         ReaderCase::Plain,
         0,
         0,
         0,
         {},
         "regionlist.dat: header is cut short: the file has 0 of its 12 bytes\n"},
        // The value cut short keeps the bytes present as its low bytes.
        {"ends_inside_the_header",
         le32(5) + std::string("\x34\x12", 2),
         ReaderCase::Plain,
         5,
         0x1234,
         0,
         {},
         "regionlist.dat: header is cut short: the file has 6 of its 12 bytes\n"},
        {"count_zero", regionListBytes(0, 640, 480, {}), ReaderCase::Plain, 0, 640, 480, {}, ""},
        // A whole record after the last entry, and then some: neither is read.
        {"bytes_after_the_last_entry_ignored",
         regionListBytes(2, 640, 480, {{0, 0}, {7, 9}, {11, 13}}) + "junk!",
         ReaderCase::Plain,
         2,
         640,
         480,
         {{0, 0}, {7, 9}},
         ""},
        {"unplaced_in_one_field_stored_as_read",
         regionListBytes(2, 640, 480, {{UNPLACED, 12}, {4294967294u, UNPLACED}}),
         ReaderCase::Plain,
         2,
         640,
         480,
         {{UNPLACED, 12}, {4294967294u, UNPLACED}},
         ""},
        {"full_width_values",
         regionListBytes(1, 4294967295u, 4294967295u, {{2147483648u, 1}}),
         ReaderCase::Plain,
         1,
         4294967295u,
         4294967295u,
         {{2147483648u, 1}},
         ""},
        // Only whole records become entries: nothing is invented past the end.
        {"truncated_entries",
         regionListBytes(3, 800, 600, {{10, 20}}) + le32(30),
         ReaderCase::Plain,
         3,
         800,
         600,
         {{10, 20}},
         "regionlist.dat: header lists 3 regions but the file holds 1\n"},
        {"ends_before_the_first_entry",
         regionListBytes(3, 800, 600, {}) + "\x01",
         ReaderCase::Plain,
         3,
         800,
         600,
         {},
         "regionlist.dat: header lists 3 regions but the file holds 0\n"},
        {"hostile_count_in_a_tiny_file",
         regionListBytes(4294967295u, 10, 10, {}),
         ReaderCase::Plain,
         4294967295u,
         10,
         10,
         {},
         "regionlist.dat: header lists 4294967295 regions, more than the limit of 536870911; read 0\n"},
        {"count_with_top_bit_set",
         regionListBytes(2147483648u, 10, 10, {{1, 2}}),
         ReaderCase::Plain,
         2147483648u,
         10,
         10,
         {{1, 2}},
         "regionlist.dat: header lists 2147483648 regions, more than the limit of 536870911; read 1\n"},
    };
}

class RegionListReader : public MapStateTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(RegionListReader, FillsTheMapStateFromWhatTheFileHolds) {
    const ReaderCase& c = GetParam();
    ScratchDir dir;
    // An empty string still creates a file, and that differs from no value: a missing list is
    // accepted in silence, while an empty one is reported as 0 of 12 header bytes.
    if (c.file) dir.write(REGION_LIST_FILE, *c.file);
    if (c.kind == ReaderCase::Directory) std::filesystem::create_directory(dir.path() / REGION_LIST_FILE);
#ifndef _WIN32
    if (c.kind == ReaderCase::Fifo) {
        // Asserted because without the FIFO the loader would merely find a missing file, and the
        // case would no longer test what its name says.
        ASSERT_EQ(mkfifo((dir.path() / REGION_LIST_FILE).c_str(), 0600), 0);
    }
#endif

    // This call does the loading, so the state checks below depend on it coming first. The text is
    // compared whole, which means an extra message fails the case just as a missing one does.
    EXPECT_EQ(stderrOf(loadRegionList), c.stderrText);

    EXPECT_EQ(nregs, c.nregs);
    EXPECT_EQ(resolutionX, c.resolutionX);
    EXPECT_EQ(resolutionY, c.resolutionY);
    // Stops here on a mismatch, since the loop would otherwise index past the end of the shorter
    // list.
    ASSERT_EQ(regionEntries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(regionEntries[i].x, c.entries[i].x) << "entry " << i;
        EXPECT_EQ(regionEntries[i].y, c.entries[i].y) << "entry " << i;
    }
    // Memory follows the file, never the count in its header.
    const std::size_t fileBytes = c.file ? c.file->size() : 0;
    // The capacity is checked, not the size, to catch a reserve taken from the header. A 12-byte
    // file listing 4294967295 regions may hold room for no more entries than fit in 12 bytes, and
    // with no file the bound is 0.
    EXPECT_LE(regionEntries.capacity() * REGION_ENTRY_BYTES, fileBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionListReader, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegionListReaderTool, ReportsTrailingBytesAndKeepsTheHeaderAsRead) {
    ScratchDir dir;
    dir.write("list.dat", regionListBytes(1, 5, 6, {{1, 2}}) + "abc");
    const std::optional<RegionList> list = readRegionList("list.dat");
    // The later lines dereference the result, so an empty one has to end the test here.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->trailingBytes(), 3u);
    EXPECT_EQ(trailingBytesLine(*list, "list.dat"), "list.dat: 3 bytes after the last of its 1 region (ignored)");
    // A list as long as its header says has no shortfall, whatever follows it: here one region is
    // listed and one is held, and the three extra bytes count only as trailing.
    EXPECT_EQ(shortfallLine(*list, "list.dat"), std::nullopt);
    EXPECT_FALSE(readRegionList("absent.dat"));
}

}  // namespace
