/*
 * Checks the bit-counting helpers and byte tables against the standard library or hand-computed
 * values, then the resizable bit set. The bit set tests read the backing bytes as well as single
 * bits, since stale bits beyond the count would reappear when the set grows.
 */
#include "base/zvBitUtils.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

TEST(BitUtilsTest, PopCount) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {1, 1}, {0x80000000, 1}, {0xF0F0, 8}, {0x12345678, 13}, {0xFFFFFFFF, 32},
    };
    for (auto [value, bits] : cases)
        EXPECT_EQ(PopCount(value), bits) << value;
}

TEST(BitUtilsTest, NextPowerOfTwo) {
    // Zero stays zero and a power of two maps to itself; other values round up, so 65 gives 128.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {64, 64},
        {65, 128},
        {0x3FFFFFFF, 0x40000000},
        {0x40000000, 0x40000000},
        {0x20000001, 0x40000000},
    };
    for (auto [value, power] : cases)
        EXPECT_EQ(NextPowerOfTwo(value), power) << value;
}

TEST(BitUtilsTest, TablesDescribeEveryByte) {
    const TBitTables& tables = BitTables();
    for (unsigned value = 0; value < 256; ++value) {
        uint8_t byte = uint8_t(value);
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed |= uint8_t(((value >> bit) & 1) << (7 - bit));
        EXPECT_EQ(tables.Reversed[value], reversed) << value;
        EXPECT_EQ(tables.Ones[value], std::popcount(byte)) << value;
        // The argument must be a uint8_t, so that zeros are counted within 8 bits: 1 gives 7 and 0
        // gives 8.
        EXPECT_EQ(tables.LeadingZeros[value], std::countl_zero(byte)) << value;
        EXPECT_EQ(tables.TrailingZeros[value], std::countr_zero(byte)) << value;
    }
}

TEST(TBitSetTest, BitsOutsideTheCountReadFalseAndIgnoreWrites) {
    TRef<TBitSet> set = MakeRef<TBitSet>();
    set->SetSize(10);
    EXPECT_EQ(set->Bits().size(), 2u);
    set->SetBit(9, true);
    set->SetBit(10, true);
    set->SetBit(-1, true);
    EXPECT_TRUE(set->GetBit(9));
    EXPECT_FALSE(set->GetBit(10));
    EXPECT_FALSE(set->GetBit(-1));
    // Bit 9 is bit 1 of byte 1, hence 0x02; the writes to 10 and -1 left no trace.
    EXPECT_EQ(set->Bits(), (TDynByteArray{0x00, 0x02}));
    set->SetBit(9, false);
    EXPECT_FALSE(set->GetBit(9));
    set->SetSize(-1);
    EXPECT_EQ(set->Count(), 10);
}

TEST(TBitSetTest, ShrinkingClearsTheDroppedBits) {
    TRef<TBitSet> set = MakeRef<TBitSet>();
    set->SetSize(10);
    set->SetBit(9, true);
    set->SetSize(5);
    set->SetSize(10);
    EXPECT_FALSE(set->GetBit(9));

    set->SetSize(20);
    for (int32_t i = 0; i < 20; ++i)
        set->SetBit(i, true);
    // Three bits remain, so the first byte is masked to 0x07 and the later bytes are zeroed.
    set->SetSize(3);
    EXPECT_EQ(set->Bits(), (TDynByteArray{0x07, 0x00, 0x00})) << "the array keeps its length";
    set->SetSize(0);
    EXPECT_EQ(set->Bits(), (TDynByteArray{0x00, 0x00, 0x00}));
    // Growing from a count of 0 fits the array to the new count: 9 bits take 2 bytes, down from 3.
    set->SetSize(9);
    EXPECT_EQ(set->Bits(), (TDynByteArray{0x00, 0x00}));
    EXPECT_FALSE(set->GetBit(0));
}

} // namespace
