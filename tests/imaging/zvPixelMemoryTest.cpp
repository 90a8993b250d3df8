/*
 * Checks the pool that keeps freed large pixel blocks for reuse: which block comes back, when it
 * is cleared, and how much stays pooled. The pool is shared by the whole process, so both tests
 * empty it before they start and again at the end.
 */
#include "imaging/zvPixelMemory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(PixelMemoryTest, LargeBlocksAreReusedClearedOnlyWhenAsked) {
    // Blocks left by earlier code could be handed out instead of the ones freed below and would
    // upset the totals.
    TrimPixelMemoryPool();
    const size_t bytes = kLargePixelBlock + 1000;
    uint8_t* first = AllocatePixelMemory(bytes, true);
    ASSERT_TRUE(first);
    EXPECT_TRUE(AllZero(first, bytes));
    std::fill(first, first + bytes, uint8_t(0xAB));
    FreePixelMemory(first);
    EXPECT_GE(PooledPixelMemory(), bytes);

    uint8_t* again = AllocatePixelMemory(bytes - 500, false);
    EXPECT_EQ(again, first);
    // The block came back uncleared, so the old fill is still there; bytes - 501 is the last index
    // of the bytes - 500 asked for.
    EXPECT_EQ(again[bytes - 501], 0xAB);
    FreePixelMemory(again);
    uint8_t* cleared = AllocatePixelMemory(bytes, true);
    EXPECT_EQ(cleared, first);
    EXPECT_TRUE(AllZero(cleared, bytes));
    FreePixelMemory(cleared);

    // A block far larger than asked for stays in the pool.
    uint8_t* small = AllocatePixelMemory(kLargePixelBlock / 2, true);
    EXPECT_TRUE(AllZero(small, kLargePixelBlock / 2));
    FreePixelMemory(small);
    EXPECT_GE(PooledPixelMemory(), bytes);
    TrimPixelMemoryPool();
    EXPECT_EQ(PooledPixelMemory(), 0u);
}

TEST(PixelMemoryTest, PoolKeepsAFewBlocksAndForgetsTheOldest) {
    TrimPixelMemoryPool();
    uint8_t* blocks[6];
    for (uint8_t*& b : blocks)
        b = AllocatePixelMemory(kLargePixelBlock, false);
    for (uint8_t* b : blocks)
        FreePixelMemory(b);
    // Six blocks were freed and four stay, so the pool has let go of two.
    EXPECT_EQ(PooledPixelMemory(), 4 * kLargePixelBlock);
    // The most recently freed comes back first.
    uint8_t* next = AllocatePixelMemory(kLargePixelBlock, false);
    EXPECT_EQ(next, blocks[5]);
    FreePixelMemory(next);
    TrimPixelMemoryPool();
}

} // namespace
