/*
 * Checks that VarnFile fills integers from a file's raw bytes, leaves what a short read cannot
 * fill as it was, and opens regular files only. The paths are relative, so each test makes its
 * ScratchDir before it opens anything.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <vector>

#include "test_support.h"
#include "varnfile/varn_file.h"

TEST(VarnFile, ShortReadKeepsTheValuesOtherBytesAndLaterReadsChangeNothing) {
    ScratchDir dir;
    dir.write("f.bin", std::string("\x11\x22", 2));

    VarnFile file;
    ASSERT_TRUE(file.Open(L"f.bin", EVarnFOpenMode::Read));
    std::uint32_t first = 0xAABBCCDDu;
    file.Read(first);
    EXPECT_EQ(first, 0xAABB2211u);  // the two bytes present land in the low bytes
    EXPECT_FALSE(file.Good());

    std::uint32_t second = 0x12345678u;
    file.Read(second);
    EXPECT_EQ(second, 0x12345678u);
    file.Close();
}

TEST(VarnFile, ReadsBytesRawInFileOrder) {
    ScratchDir dir;
    // The explicit length keeps the zero bytes, which would otherwise end the string; a text-mode
    // read could alter the CR LF pairs or stop at 0x1A.
    dir.write("f.bin", std::string("\r\n\x1a\x00\xff\x0d\x0a\x00", 8));

    VarnFile file;
    ASSERT_TRUE(file.Open(L"f.bin", EVarnFOpenMode::Read));
    EXPECT_EQ(file.Size(), 8u);
    std::uint32_t a = 0, b = 0;
    file.Read(a);
    file.Read(b);
    EXPECT_TRUE(file.Good());
    // Bytes 0D 0A 1A 00, lowest first.
    EXPECT_EQ(a, 0x001A0A0Du);
    EXPECT_EQ(b, 0x000A0DFFu);
}

TEST(VarnFile, OpenRefusesWhatIsNotARegularReadableFile) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "a-directory");
    std::vector<const wchar_t*> paths = {L"missing.bin", L"a-directory"};
#ifndef _WIN32
    // A FIFO with no writer would block a plain open forever.
    ASSERT_EQ(mkfifo((dir.path() / "a-fifo").c_str(), 0600), 0);
    paths.push_back(L"a-fifo");
#endif
    for (const wchar_t* path : paths) {
        // A new object for each path, so no state carries over from the previous refusal.
        VarnFile file;
        EXPECT_FALSE(file.Open(path, EVarnFOpenMode::Read)) << std::filesystem::path(path);
        EXPECT_FALSE(file.IsOpen());
    }
}
