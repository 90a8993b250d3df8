/*
 * Checks the ELF hash of narrow and wide texts against fixed values and then the integer table
 * built on it. TIntHashList keeps its entries and its bucket heads in the one array Items, so some
 * tests read that array directly to pin down the links. The table must be initialised before use,
 * which SetUp does. SetValue replaces the value of a known key, while Add takes a hash from its
 * caller and appends without looking for the key.
 */
#include "base/zvHashUtils.h"

#include "base/zpExceptions.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

namespace {

struct THashCase {
    std::string_view Text;
    uint32_t Hash;
};

TEST(HashTest, ElfHashOfAnsiAndWideTexts) {
    // Each step is h * 16 + byte, so "AB" gives 0x410 + 0x42 = 0x452. From the seventh letter on,
    // "ABCDEFGH" reaches the top four bits, which are folded back and cleared: 0x456789A7 becomes
    // 0x056789E7, and the last letter leads to 0x06789EE8.
    const THashCase cases[] = {
        {"", 0},
        {"A", 0x41},
        {"AB", 0x452},
        {"ABCDEFGH", 0x6789EE8},
        {"Hello, World!", 0xB25C3C1},
        {"zvHashLists unit key 0123456789", 0xA3FF5C9},
    };
    for (const THashCase& c : cases) {
        EXPECT_EQ(HashAnsiString(c.Text), c.Hash) << c.Text;
        EXPECT_EQ(HashWideString(AsciiToWide(c.Text)), c.Hash) << c.Text;
    }
}

TEST(HashTest, WideHashSeesOnlyTheLowByteOfEachUnit) {
    EXPECT_EQ(HashWideString(u"\u0141\u4242"), HashWideString(u"AB"));
    // Bytes above 0x7F must count as unsigned: 0xC10 + 0xFF = 0xD0F. A signed char would subtract
    // instead.
    EXPECT_EQ(HashAnsiString("\xC1\xFF"), (0xC1u << 4) + 0xFF);
}

class TIntHashListTest : public testing::Test {
protected:
    void SetUp() override { table.Init(); }
    DebugCapture capture;
    TIntHashList table;
};

TEST_F(TIntHashListTest, EmptyTableAnswersTheDefault) {
    EXPECT_EQ(table.IndexOf("a"), -1);
    EXPECT_EQ(table.GetValue("a", 42), 42);
    EXPECT_TRUE(table.Items.empty());
}

TEST_F(TIntHashListTest, SetValueAddsAndReplaces) {
    table.SetValue("one", 1);
    table.SetValue("two", 2);
    table.SetValue("one", 11);
    EXPECT_EQ(table.Count, 2);
    EXPECT_EQ(table.Capacity, 16);
    EXPECT_EQ(table.GetValue("one", 0), 11);
    EXPECT_EQ(table.GetValue("two", 0), 2);
    EXPECT_EQ(table.GetValue("One", -1), -1) << "keys are case-sensitive";
    // A mere prefix of a stored key must not match.
    EXPECT_EQ(table.GetValue("on", -1), -1);
}

// Passes through the capacities 16, 32 and 64. Add returns the index of the new entry, and growing
// relinks the buckets without moving entries.
TEST_F(TIntHashListTest, DoublesItsCapacityAndKeepsEveryItem) {
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(table.Add("key" + std::to_string(i), HashAnsiString("key" + std::to_string(i)), i * 3), i);
    EXPECT_EQ(table.Capacity, 64);
    EXPECT_EQ(int32_t(table.Items.size()), 64);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(table.IndexOf("key" + std::to_string(i)), i);
    EXPECT_EQ(table.FreeHead, 0);
}

TEST_F(TIntHashListTest, ChainsListTheNewestItemFirst) {
    // Hashes 3, 19 and 35 share bucket 3 of 16.
    table.Add("a", 3, 1);
    table.Add("b", 19, 2);
    table.Add("c", 35, 3);
    // BucketHead holds the index plus one, so 3 means entry 2, the newest. Next holds plain
    // indexes, with -1 at the end of the chain: 2, 1, 0.
    EXPECT_EQ(table.Items[3].BucketHead, 3);
    EXPECT_EQ(table.Items[2].Next, 1);
    EXPECT_EQ(table.Items[1].Next, 0);
    EXPECT_EQ(table.Items[0].Next, -1);

    // A key added twice is found at its newer entry.
    table.Add("x", HashAnsiString("x"), 1);
    // GetValue hashes the key itself, so here Add must be given the real hash.
    table.Add("x", HashAnsiString("x"), 2);
    EXPECT_EQ(table.GetValue("x", 0), 2);
}

TEST_F(TIntHashListTest, ClearEmptiesTheTable) {
    table.SetValue("a", 1);
    table.Clear();
    EXPECT_EQ(table.Count, 0);
    EXPECT_EQ(table.Capacity, 0);
    EXPECT_TRUE(table.Items.empty());
    EXPECT_EQ(table.IndexOf("a"), -1);
}

TEST_F(TIntHashListTest, CapacityMustBeAPowerOfTwoThatHoldsTheItems) {
    for (int i = 0; i < 20; ++i)
        table.SetValue(std::to_string(i), i);
    // Twenty items have grown the table to 32. 24 and -8 are no powers of two, 0 holds nothing,
    // and 16 is a power of two but too small for the items; a refused call leaves the capacity
    // alone.
    for (int32_t capacity : {0, 24, -8, 16}) {
        EXPECT_THROW(table.SetCapacity(capacity), EAbort) << capacity;
        EXPECT_EQ(table.Capacity, 32);
    }
    EXPECT_TRUE(HasAssertionFrom(capture, "zvHashUtils.cpp"));
    table.SetCapacity(128);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(table.GetValue(std::to_string(i), -1), i);
}

} // namespace
