/*
 * Checks mask rendering, the placing of a picture with its border, and the timing and cells of
 * animation frames, all against values worked out by hand. Mask tests pass parameters to a new
 * generator through Render and compare grey levels, or call MaskPixel for one point of the edge.
 * Layout and animation tests call free functions with tables of cases, where each row names an
 * input and its exact result. No state passes from one test to another.
 */
#include "imaging/MaskGenerator.h"
#include "base/zvPictureLimits.h"
#include "imaging/BorderGenerator.h"
#include "imaging/ImageAnimation.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The grey levels of a rendered mask, row by row.
std::vector<std::vector<uint8_t>> Render(const TMaskParams& params) {
    auto generator = MakeRef<TMaskGenerator>();
    TRef<TImage> image(generator->RenderMask(params));
    auto* bitmap = static_cast<TSysBitmap*>(image->GetBitmap());
    EXPECT_EQ(bitmap->Format, PixelFormatR8G8B8);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        std::vector<uint8_t> row;
        // R8G8B8 takes three bytes a pixel, so byte 3 * x belongs to pixel x. One channel is
        // enough, since a mask is grey.
        for (int32_t x = 0; x < bitmap->Width; ++x)
            row.push_back(bitmap->Line(y)[3 * x]);
        rows.push_back(row);
    }
    return rows;
}

TEST(MaskTest, KeysRoundTripAndUnreadablePiecesGiveDefaults) {
    TMaskParams params{kMaskEllipse, 12.5f, 40, 320, 200};
    WideString key = MakeMaskKey(params);
    // The key puts the size first, then kind, feather and radius, unlike the order of the struct's
    // initializer above.
    EXPECT_EQ(key, u"PresetedMask:320:200:1:12.5:40");
    TMaskParams read;
    ParseMaskKey(key, read);
    EXPECT_EQ(std::tuple(read.Kind, read.Feather, read.Radius, read.Width, read.Height),
              std::tuple(kMaskEllipse, 12.5f, 40.0f, 320, 200));
    // Text that is no number gives the default, spaces before a number are accepted, an unknown
    // kind such as 7 becomes a rounded rectangle, and sizes are clamped between 1 and
    // kMaxPictureSide.
    struct Case {
        const char16_t* Key;
        int32_t Width, Height;
        uint8_t Kind;
        float Feather;
    } cases[] = {
        {u"PresetedMask:wide:tall:x:y:z", 512, 512, kMaskRoundRect, 0},
        {u"PresetedMask:", 512, 512, kMaskRoundRect, 0},
        {u"PresetedMask: 64: 32:7: 5.5", 64, 32, kMaskRoundRect, 5.5f},
        {u"PresetedMask:999999999:-4:1:0:0", kMaxPictureSide, 1, kMaskEllipse, 0},
    };
    for (const Case& c : cases) {
        // The same object is parsed into again and again, so a field that the parser left alone
        // would show the value of the case before.
        ParseMaskKey(c.Key, read);
        EXPECT_EQ(std::tuple(read.Width, read.Height, read.Kind, read.Feather),
                  std::tuple(c.Width, c.Height, c.Kind, c.Feather))
            << std::string(c.Key, c.Key + std::char_traits<char16_t>::length(c.Key));
    }
}

TEST(MaskTest, ARoundedRectangleWithoutRadiusIsWhite) {
    for (const auto& row : Render({kMaskRoundRect, 50, 0, 8, 6}))
        EXPECT_EQ(row, std::vector<uint8_t>(8, 255));
}

TEST(MaskTest, AnEllipseWithoutFeatherHasAHardEdgeThatKeepsItsRadius) {
    // Pixel (1, 1) lies 3 columns and 3 rows from the middle pixel (4, 4), about 4.24 away, and is
    // outside. Pixel (4, 0) is 4 away and still inside.
    auto mask = Render({kMaskEllipse, 0, 0, 9, 9});
    for (const auto& row : mask)
        for (uint8_t v : row)
            EXPECT_TRUE(v == 0 || v == 255);
    EXPECT_EQ(mask[4][4], 255);
    EXPECT_EQ(mask[0][4], 255) << "at the radius exactly: inside";
    EXPECT_EQ(mask[4][0], 255);
    EXPECT_EQ(mask[0][0], 0);
    EXPECT_EQ(mask[1][1], 0);
}

TEST(MaskTest, FullRadiusOnASquareLeavesNoStraightEdge) {
    // A radius of 250 has to pass the same checks as 100.
    for (float radius : {100.0f, 250.0f}) {
        auto mask = Render({kMaskRoundRect, 0, radius, 9, 9});
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Equality across the diagonal and from left to right together imply equality from
                // top to bottom, so that needs no check of its own.
                EXPECT_EQ(mask[y][x], mask[x][y]) << x << "," << y;
                EXPECT_EQ(mask[y][x], mask[y][8 - x]) << x << "," << y;
            }
        EXPECT_EQ(mask[4][4], 255);
        EXPECT_EQ(mask[0][0], 0) << "a corner is cut";
        EXPECT_EQ(mask[0][4], 0);
        EXPECT_EQ(mask[1][4], 255);
    }
}

// The arguments are feather, radius and distance. With feather 10 and radius 50 the fade runs from
// 40 to 50. At 42.5, a quarter of the way, the drop is 32, which agrees with 2 * 0.25 * 0.25 * 255
// = 31.875; a straight line would drop 64.
TEST(MaskTest, TheEdgeEasesInAndOut) {
    EXPECT_EQ(MaskPixel(10, 50, 39), 255);
    EXPECT_EQ(MaskPixel(10, 50, 40), 255);
    EXPECT_EQ(MaskPixel(10, 50, 45), 127) << "halfway: 255 - round(127.5), ties to even";
    EXPECT_EQ(MaskPixel(10, 50, 42.5f), 255 - 32);
    EXPECT_EQ(MaskPixel(10, 50, 50), 0);
    EXPECT_EQ(MaskPixel(10, 50, 51), 0);
    EXPECT_EQ(MaskPixel(0, 50, 50), 255);
    EXPECT_EQ(MaskPixel(0, 50, 50.01f), 0);
}

TEST(MaskTest, AStopLeavesTheRestUnset) {
    auto generator = MakeRef<TMaskGenerator>();
    int rows = 0;
    // The callback asks to stop on its second call. The count staying at 2 shows that it isn't
    // called again, though the mask has four rows.
    generator->OnStop = [&] { return ++rows == 2; };
    TRef<TImage> image(generator->RenderMask({kMaskEllipse, 0, 0, 4, 4}));
    EXPECT_EQ(rows, 2);
}

// The object is 200 x 100. An offset of -100, 0 or 100 puts the picture at the start, middle or
// end of the free room: at half size 100 x 50 is free, so {100, 0} gives left 100 and top 25.
// Crops are percentages of each side, so 10 and 30 across leave 20 to 140. A crop that takes
// everything still leaves one unit, 199 to 200.
TEST(BorderLayoutTest, PictureRectanglesInTheObject) {
    struct Case {
        const char* Name;
        TBorderParams Params;
        float Scale;
        float Border;
        TFloatRect Rect;
    } cases[] = {
        {"plain", {}, 1, 0, {0, 0, 200, 100}},
        {"half size against the right side",
         {0, 0, 1, {}, 3.4f, 0xFFFFFFFF, {}, 0, 50, {100, 0}},
         1,
         0,
         {100, 25, 200, 75}},
        {"square in a wide object with a border",
         {1, 0, 1, {}, 10, 0xFFFFFFFF, {}, 1, 100, {}},
         1,
         10,
         {50, 0, 150, 100}},
        {"offset beyond the room, or not a number, is -100",
         {0, 0, 1, {}, 3.4f, 0, {}, 1, 50, {-300, NAN}},
         1,
         0,
         {0, 0, 50, 50}},
        {"cropped", {0, 1, 0, {}, 3.4f, 0, {10, 20, 30, 40}, 0, 100, {}}, 1, 0, {20, 20, 140, 60}},
        {"stretched while laid out", {0, 0, 1, {}, 3.4f, 0, {}, 1, 100, {}}, 2, 0, {75, 0, 125, 100}},
        {"cropped to nothing against the right side",
         {0, 1, 0, {}, 3.4f, 0, {100, 0, 0, 0}, 0, 100, {}},
         1,
         0,
         {199, 0, 200, 100}},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a border that was never written fails.
        float border = -1;
        TFloatRect rect;
        CalcBorderLayout(c.Params, 200, 100, border, rect, c.Scale);
        EXPECT_FLOAT_EQ(border, c.Border) << c.Name;
        EXPECT_FLOAT_EQ(rect.Left, c.Rect.Left) << c.Name;
        EXPECT_FLOAT_EQ(rect.Top, c.Rect.Top) << c.Name;
        EXPECT_FLOAT_EQ(rect.Right, c.Rect.Right) << c.Name;
        EXPECT_FLOAT_EQ(rect.Bottom, c.Rect.Bottom) << c.Name;
    }
    TBorderParams a, b;
    b.Text = u"ignored";
    EXPECT_TRUE(SameBorderParams(a, b));
    b.CropRect.Bottom = 1;
    EXPECT_FALSE(SameBorderParams(a, b));
}

// Missing durations repeat the last one, and empty text gives 100 for each frame. An unreadable
// entry counts as 0, as does the empty one after a trailing comma. Entries beyond the frame count
// are dropped.
TEST(ImageAnimationTest, FrameDurationsAndCells) {
    struct Case {
        int32_t Count;
        const char* Text;
        std::vector<int32_t> Durations;
    } cases[] = {
        {5, "40,80", {40, 80, 80, 80, 80}},
        {5, "", {100, 100, 100, 100, 100}},
        {3, "10,x,30,40", {10, 0, 30}},
        {2, "7,", {7, 0}},
        {0, "40", {}},
        {-3, "40", {}},
    };
    for (const Case& c : cases) {
        TImageAnimationParams params;
        params.FrameCount = c.Count;
        ParseFrameDurations(c.Text, params);
        EXPECT_EQ(params.Durations, c.Durations) << c.Count << " " << c.Text;
    }
    TImageAnimationParams huge;
    // The count is capped before the list is filled; otherwise this would ask for two billion
    // entries.
    huge.FrameCount = INT32_MAX;
    ParseFrameDurations("5", huge);
    EXPECT_EQ(huge.Durations.size(), size_t(kMaxAnimationFrames));

    // Four columns and three rows cut 400 x 300 into cells of 100 x 100; column 2 and row 1,
    // counted from zero, start at (200, 100).
    TFloatRect cell = AnimationCellRect(400, 300, 4, 3, 2, 1);
    EXPECT_EQ(std::tuple(cell.Left, cell.Top, cell.Right, cell.Bottom), std::tuple(200.0f, 100.0f, 300.0f, 200.0f));
    TImageAnimationParams a, b;
    b.Durations = {1};
    EXPECT_FALSE(SameImageAnimationParams(a, b));
    a.Durations = {1};
    EXPECT_TRUE(SameImageAnimationParams(a, b));
}

} // namespace
