#include "viewer/frame_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "test_support.h"

// A frame's working memory, freed at the frame's end, must still be the
// process's for the next frame: handed back, every frame faults it in again.
TEST(FrameHeap, MemoryAFrameFreedStaysForTheNext) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the heap is kept only with glibc's malloc";
#else
    if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
    keepFrameHeap();
    // 16 MiB in blocks of 64 KiB, as the software renderer bins a frame.
    constexpr std::size_t BLOCK = 64 << 10, BLOCKS = 256;
    std::vector<void*> blocks;
    for (std::size_t n = 0; n < BLOCKS; ++n) {
        blocks.push_back(std::malloc(BLOCK));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, BLOCK);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    EXPECT_GE(mallinfo2().fordblks, BLOCK * BLOCKS);
#endif
}
