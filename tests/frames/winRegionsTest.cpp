/*
 * Sends rectangle lists through Windows regions and back, and reads one region built from raw
 * data. RectListToRegion makes the region, RegionToRectList returns its rectangles and bounds, and
 * the test that made a region deletes it.
 */
#include "frames/winRegions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the first Count entries, so whatever Items holds beyond them has no influence.
std::vector<TRect> Items(const TRectList& list) {
    return {list.Items.begin(), list.Items.begin() + list.Count};
}

TRectList ListOf(std::initializer_list<TRect> rects) {
    TRectList list;
    for (const TRect& r : rects)
        list.Add(r);
    return list;
}

TEST(Regions, RunsBecomeARegionAndComeBackInBands) {
    struct Case {
        const char* name;
        TRectList runs;
        std::vector<TRect> back;
    };
    // The overlap breaks at y 5 and y 10. Between those, the spans 0 to 10 and 5 to 15 join into
    // one from 0 to 15, which gives three bands.
    const Case cases[] = {
        {"collected row runs merge into one band", ListOf({{0, 0, 16, 8}, {0, 8, 16, 16}}), {{0, 0, 16, 16}}},
        {"two runs in a row stay apart", ListOf({{0, 0, 8, 8}, {16, 0, 24, 8}}), {{0, 0, 8, 8}, {16, 0, 24, 8}}},
        {"overlaps are split into bands",
         ListOf({{0, 0, 10, 10}, {5, 5, 15, 15}}),
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        win::HRGN region = RectListToRegion(test.runs, test.runs.GetBounds());
        ASSERT_NE(region, nullptr);
        TRect bounds;
        TRectList back;
        EXPECT_TRUE(RegionToRectList(region, bounds, back));
        EXPECT_EQ(Items(back), test.back);
        EXPECT_EQ(bounds, test.runs.GetBounds());
        win::DeleteObject(region);
    }
}

TEST(Regions, AnEmptyListMakesNoRegionAndNoRegionGivesNoRectangles) {
    EXPECT_EQ(RectListToRegion(TRectList{}, {}), nullptr);
    TRect bounds;
    TRectList list;
    EXPECT_FALSE(RegionToRectList(nullptr, bounds, list));
    EXPECT_EQ(list.Count, 0);
}

TEST(Regions, ARegionReadsBackFromHandWrittenData) {
    // Header: size 32, RDH_RECTANGLES, two rectangles, 32 bytes of them, bounds; then the rectangles.
    const int32_t words[] = {32, 1, 2, 32, 0, 0, 30, 10, 20, 0, 30, 10, 0, 0, 10, 10};
    // The 16 words are 64 bytes: a 32-byte header and two 16-byte rectangles. The right rectangle
    // is stored first, but the region gives them back from left to right.
    win::HRGN region = win::ExtCreateRegion(nullptr, sizeof(words), reinterpret_cast<const win::RGNDATA*>(words));
    ASSERT_NE(region, nullptr);
    TRect box;
    EXPECT_EQ(win::GetRgnBox(region, &box), win::COMPLEXREGION);
    EXPECT_EQ(box, (TRect{0, 0, 30, 10}));
    TRect bounds;
    TRectList list;
    RegionToRectList(region, bounds, list);
    EXPECT_EQ(Items(list), (std::vector<TRect>{{0, 0, 10, 10}, {20, 0, 30, 10}}));
    win::DeleteObject(region);
    // Three rectangles need 32 + 48 = 80 bytes, while these 12 words hold 48.
    const int32_t shortData[] = {32, 1, 3, 48, 0, 0, 30, 10, 20, 0, 30, 10};
    EXPECT_EQ(win::ExtCreateRegion(nullptr, sizeof(shortData), reinterpret_cast<const win::RGNDATA*>(shortData)),
              nullptr)
        << "fewer bytes than the count needs";
}

} // namespace
