/*
 * Drives a paint buffer through its cycle of sizing, marking, drawing and collecting, then checks
 * the pixels. MarkDirty flags 8 x 8 blocks and widens the dirty bounds, drawing reaches the pixels
 * that both allow, and CollectDirty turns the flagged blocks into row runs and cleans them while
 * the bounds stay. That last point shapes the tests: Settle leaves clean blocks under bounds that
 * cover the whole surface, so a later mark limits drawing by block alone. The final test covers
 * the wrapper that keeps its font selected in an attached device context.
 */
#include "frames/winSurface.h"

#include "base/zpExceptions.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "text/winTextElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFFFF0000;

// Collects the lines written to the global log while it lives.
struct LogCapture {
    // Members are built in this order and destroyed in reverse, so the capture is already there
    // when the log starts and outlives it.
    DebugCapture capture;
    LogToDebugOutput log;
    std::vector<std::string> Lines() const { return capture.lines(); }
};

class SurfaceTest : public testing::Test {
protected:
    void SetUp() override { surface = MakeRef<TWinSurface>(); }
    // The bounding box of the pixels of one colour, and their count.
    TRect Painted(uint32_t color, int* count = nullptr) {
        // The box starts inside out, so the first matching pixel replaces all four edges. It is
        // returned only when something matched; otherwise the result is an empty rectangle.
        TRect box = {1 << 30, 1 << 30, -1, -1};
        int n = 0;
        // Blue comes first and the alpha byte is dropped, so kRed is looked for as {0, 0, 0xFF}.
        const TFColor c = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)};
        for (int32_t y = 0; y < surface->Height(); ++y)
            for (int32_t x = 0; x < surface->Width(); ++x)
                if (surface->Bitmap()->Line24(y)[x] == c) {
                    ++n;
                    // Right and bottom are exclusive: a last match at x 7 gives a right edge of 8.
                    box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                           std::max(box.Bottom, y + 1)};
                }
        if (count)
            *count = n;
        return n ? box : TRect{};
    }
    // Sized, marked dirty whole and collected, as after a first paint.
    void Settle(int32_t width, int32_t height) {
        surface->SetSize(width, height, false);
        surface->MarkDirty({0, 0, width, height});
        surface->CollectDirty();
    }
    // A 4 x 4 picture, all red.
    static TRef<TImage> RedSquare() {
        TRef<TImage> image(BitmapToImageHook(CreateSysBitmap(4, 4, PixelFormatR8G8B8), true, u"square"));
        auto* pixels = static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatR8G8B8));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                pixels->Line24(y)[x] = {0, 0, 0xFF};
        return image;
    }
    std::vector<TRect> Runs() {
        // Reading the runs also cleans the blocks, so a second call without a new mark gives an
        // empty list.
        surface->CollectDirty();
        return {surface->DirtyList.Items.begin(), surface->DirtyList.Items.begin() + surface->DirtyList.Count};
    }
    TRef<TWinSurface> surface;
};

TEST_F(SurfaceTest, DrawingTouchesOnlyDirtyBlocksWithinTheDirtyBounds) {
    Settle(100, 100);
    // One marked pixel dirties the whole block from 0 to 8. The settled bounds do not narrow that,
    // so the fill reaches 8 x 8 = 64 pixels.
    surface->MarkDirty({3, 3, 4, 4});
    surface->FillRect({0, 0, 100, 100}, kRed);
    int count = 0;
    EXPECT_EQ(Painted(kRed, &count), (TRect{0, 0, 8, 8}));
    EXPECT_EQ(count, 64);

    // A new surface without Settle has no earlier bounds. They cover just the marked pixel, so the
    // same block now lets a single pixel through.
    surface = MakeRef<TWinSurface>();
    surface->SetSize(100, 100, false);
    surface->MarkDirty({3, 3, 4, 4});
    surface->FillRect({0, 0, 100, 100}, kRed);
    EXPECT_EQ(Painted(kRed, &count), (TRect{3, 3, 4, 4}));
    EXPECT_EQ(count, 1);
}

TEST_F(SurfaceTest, CollectsRowRunsOfDirtyBlocks) {
    struct Case {
        const char* name;
        std::vector<TRect> marked;
        std::vector<TRect> runs;
    };
    // In the edge case the mark is cut to x 36 to 40 and y 20 to 30. It touches the block column
    // from 32 and the block rows from 16 and 24, and the last run stops at the surface height of
    // 30. Runs in neighbouring rows are not merged.
    const Case cases[] = {
        {"across a block edge", {{7, 0, 9, 1}}, {{0, 0, 16, 8}}},
        {"a clean block between", {{0, 0, 1, 1}, {16, 0, 17, 1}}, {{0, 0, 8, 8}, {16, 0, 24, 8}}},
        {"cut at the surface's edge", {{36, 20, 60, 30}}, {{32, 16, 40, 24}, {32, 24, 40, 30}}},
        {"outside", {{50, 50, 60, 60}}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Settle(40, 30);
        for (const TRect& r : test.marked)
            surface->MarkDirty(r);
        EXPECT_EQ(Runs(), test.runs);
        EXPECT_EQ(Runs(), std::vector<TRect>{}) << "collecting cleans every block";
    }
}

TEST_F(SurfaceTest, FillsBlendOrSkipByAlpha) {
    Settle(16, 8);
    surface->MarkDirty({0, 0, 16, 8});
    surface->FillRect({0, 0, 16, 8}, 0xFF204060);
    LogCapture log;
    // With so small an allowed rectangle, a fill of this size would be logged if it painted. The
    // empty log therefore shows that alpha 0 returns before the check.
    surface->AllowedRect = {0, 0, 1, 1};
    surface->FillRect({0, 0, 16, 8}, 0x00FFFFFF);
    EXPECT_TRUE(log.Lines().empty()) << "alpha 0 paints and logs nothing";
    EXPECT_EQ(surface->Bitmap()->Line24(0)[0], (TFColor{0x60, 0x40, 0x20}));
    surface->AllowedRect = {};
    // Blue goes from 0x60 towards 0xE0: 96 + ((224 - 96) x 128 >> 8) = 160, which is 0xA0. The
    // blocks are still dirty from the first mark, since nothing was collected in between.
    surface->FillRect({0, 0, 16, 8}, 0x80A0C0E0);
    // d + ((c - d) x 128) >> 8 per channel.
    EXPECT_EQ(surface->Bitmap()->Line24(7)[15], (TFColor{0xA0, 0x80, 0x60}));
}

TEST_F(SurfaceTest, PaintingOutsideTheAllowedRectangleIsLoggedAndStillDrawn) {
    Settle(32, 32);
    surface->MarkDirty({0, 0, 32, 32});
    surface->SetOffset({2, 3});
    // The allowed rectangle is in surface coordinates and is not moved by the offset. The fill is:
    // {0, 0, 20, 5} becomes {2, 3, 22, 8} and crosses the right edge at 10.
    surface->AllowedRect = {0, 0, 10, 10};
    LogCapture log;
    surface->FillRect({0, 0, 20, 5}, kRed);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"EXTRA_PAINT FillRect", "  MaxRect: 0, 0, 10, 10", "  ObjRect: 2, 3, 22, 8"}));
    EXPECT_EQ(Painted(kRed), (TRect{2, 3, 22, 8}));
    EXPECT_EQ(surface->PaintedList.GetBounds(), (TRect{2, 3, 22, 8}));
}

TEST_F(SurfaceTest, ReallocatesOnlyWhenTooSmallOrFarTooLarge) {
    struct Step {
        int32_t width, height;
        int32_t bufferWidth, bufferHeight;
    };
    // The order matters, because each step starts from the buffer the one before left. 250 x 150
    // fits into 350 x 200 and keeps it, while a width of 150 in a buffer of 350 is too wasteful
    // and reallocates. An empty size becomes 1 x 1, so a buffer still exists.
    const Step steps[] = {
        {300, 200, 300, 200}, {350, 200, 350, 200}, {250, 150, 350, 200}, {150, 200, 150, 200}, {0, 0, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.width << " x " << step.height);
        surface->SetSize(step.width, step.height, true);
        EXPECT_EQ(surface->BufferWidth(), step.bufferWidth);
        EXPECT_EQ(surface->BufferHeight(), step.bufferHeight);
        EXPECT_EQ(surface->Width(), std::max(step.width, 1));
        EXPECT_EQ(surface->Height(), std::max(step.height, 1));
    }
}

TEST_F(SurfaceTest, AResizeKeepsContentsAndClampsTheDirtyBounds) {
    Settle(20, 20);
    surface->MarkDirty({0, 0, 20, 20});
    surface->FillRect({0, 0, 20, 20}, kRed);
    EXPECT_TRUE(surface->SetSize(200, 10, true));
    EXPECT_EQ(surface->Clip(), (TRect{0, 0, 20, 10}));
    EXPECT_EQ(Painted(kRed), (TRect{0, 0, 20, 10}));
    // A width of 20 spans 3 blocks and a width of 200 spans 25, so a flag has to be found by
    // column and row after the change. Column 3 starts at x 24, beyond the old surface, and must
    // be clean.
    EXPECT_TRUE(surface->BlockDirty(1, 1)) << "the blocks keep their place in the wider map";
    EXPECT_FALSE(surface->BlockDirty(3, 0));
}

TEST_F(SurfaceTest, ABufferOverThePictureCapLeavesTheSurfaceInert) {
    LogCapture log;
    EXPECT_FALSE(surface->SetSize(100000, 100000, false));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(surface->Bitmap(), nullptr);
    // Without a buffer, marking reports false, and filling and collecting must return without
    // touching pixels.
    EXPECT_FALSE(surface->MarkDirty({0, 0, 10, 10}));
    surface->FillRect({0, 0, 10, 10}, kRed);
    EXPECT_EQ(Runs(), std::vector<TRect>{});
    surface->SetSize(10, 10, false);
    EXPECT_NE(surface->Bitmap(), nullptr) << "a later size that fits gives a buffer again";
}

TEST_F(SurfaceTest, DrawImageStaysInsideThePictureUnderALargeClip) {
    TRef<TImage> image = RedSquare();
    Settle(32, 32);
    surface->MarkDirty({0, 0, 32, 32});
    surface->SetOffset({1, 1});
    // The clip reaches far beyond the 4 x 4 picture, so the picture's own size has to limit the
    // copy. Position (5, 6) plus offset (1, 1) gives the square from (6, 7) to (10, 11).
    surface->DrawImage(image.get(), {-100, -100, 100, 100}, 5, 6);
    int count = 0;
    EXPECT_EQ(Painted(kRed, &count), (TRect{6, 7, 10, 11}));
    EXPECT_EQ(count, 16);
}

TEST_F(SurfaceTest, DrawImageBlendsStraightAlpha) {
    TRef<TImage> image(BitmapToImageHook(CreateSysBitmap(2, 1, PixelFormatA8R8G8B8), true, u"half"));
    auto* pixels = static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8));
    // The red is stored at full strength beside its alpha and is scaled during the blend. The
    // second pixel has alpha 0 and must leave the black background, in spite of its red.
    pixels->Line32(0)[0] = {0, 0, 0xFF, 0x80};
    pixels->Line32(0)[1] = {0, 0, 0xFF, 0x00};
    Settle(8, 8);
    surface->MarkDirty({0, 0, 8, 8});
    surface->DrawImage(image.get(), {0, 0, 8, 8}, 0, 0);
    EXPECT_EQ(surface->Bitmap()->Line24(0)[0], (TFColor{0, 0, 0x7F})) << "255 x 128 / 256, truncated";
    EXPECT_EQ(surface->Bitmap()->Line24(0)[1], (TFColor{}));
}

TEST_F(SurfaceTest, DrawImageExMapsThePictureOnlyIntoDirtyBlocks) {
    TRef<TImage> image = RedSquare();
    Settle(32, 32);
    surface->MarkDirty({0, 0, 8, 32});
    // Axes per picture pixel: twice the size, 8 x 8 pixels from (4, 4); the dirty column holds x 4 to 7.
    surface->DrawImageEx(image.get(), {4, 4}, {2, 0}, {0, 2}, {0, 0, 32, 32}, true);
    int count = 0;
    // Four columns of eight rows make 32 pixels.
    EXPECT_EQ(Painted(kRed, &count), (TRect{4, 4, 8, 12}));
    EXPECT_EQ(count, 32);
    // A zero x axis spans no area. The painted list keeps the full square of the first call, 4 to
    // 12, although only its left half was in a dirty block.
    surface->DrawImageEx(image.get(), {4, 4}, {0, 0}, {0, 2}, {0, 0, 32, 32}, true); // degenerate: nothing
    EXPECT_EQ(surface->PaintedList.GetBounds(), (TRect{4, 4, 12, 12}));
}

TEST_F(SurfaceTest, PushClipNarrowsToTheFrameAndRestores) {
    Settle(64, 64);
    surface->SetOffset({10, 10});
    TRect old;
    // The frame clip is moved by the offset before it is intersected, so {0, 0, 5, 5} becomes {10,
    // 10, 15, 15}. The previous clip comes back in old, in surface coordinates.
    EXPECT_TRUE(surface->PushClip({0, 0, 5, 5}, old));
    EXPECT_EQ(surface->Clip(), (TRect{10, 10, 15, 15}));
    TRect inner;
    EXPECT_TRUE(surface->PushClip({}, inner)) << "an empty frame clip changes nothing";
    // Adding the offset of 10 to these edges would overflow a 32-bit integer, so the shift has to
    // cope with the largest value.
    EXPECT_FALSE(surface->PushClip({100, 100, 2147483647, 2147483647}, inner));
    // Setting the outermost saved clip undoes the nested pushes in one step.
    surface->SetClip(old);
    EXPECT_EQ(surface->Clip(), (TRect{0, 0, 64, 64}));
}

TEST_F(SurfaceTest, TextIsDrawnOnlyInDirtyBlocks) {
    TFontParams font;
    font.Name = u"DejaVu Sans";
    font.Size = 20;
    font.Color = {0, 0, 0};
    font.BkColor = {0xFF, 0xFF, 0xFF};
    auto text = MakeRef<TWinTextElement>(font, 0);
    text->InsertText(1, u"MMMM", 1, 4);
    Settle(64, 32);
    surface->MarkDirty({0, 0, 64, 32});
    surface->FillRect({0, 0, 64, 32}, 0xFF0000FF); // blue everywhere
    // Cleans the blocks after the blue fill, so the next mark leaves only the first block column
    // open to the text.
    surface->CollectDirty();
    surface->MarkDirty({0, 0, 8, 32});
    surface->TextOut(text.get(), {0, 0}, {0, 0, 64, 32});
    // Counting the blue that is left makes the check independent of the shapes of the letters.
    int blue = 0;
    Painted(0xFF0000FF, &blue);
    EXPECT_EQ(blue, 64 * 32 - 8 * 32) << "the text's background fills the dirty column only";
}

TEST_F(SurfaceTest, TheDirtyCallbackHearsOnlyChanges) {
    int calls = 0;
    surface->OnDirtyChanged = [&](TWinSurface* s) {
        EXPECT_EQ(s, surface.get());
        ++calls;
    };
    surface->SetDirty(true);
    surface->SetDirty(true);
    surface->SetDirty(false);
    EXPECT_EQ(calls, 2);
}

TEST(ContextWrapper, KeepsItsFontInTheAttachedContextAndRestoresTheOld) {
    auto wrapper = MakeRef<TWinContextWrapper>();
    EXPECT_EQ(wrapper->Font().Name, u"Tahoma");
    EXPECT_EQ(wrapper->Font().Size, 10);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HFONT before = win::GetCurrentFont(dc);
    wrapper->Attach(dc);
    // A second attach to the same context is allowed and needs its own Detach; the old font
    // returns with the last one.
    wrapper->Attach(dc);
    win::HFONT tahoma = win::GetCurrentFont(dc);
    EXPECT_NE(tahoma, before);
    int32_t ascent = 0, descent = 0, height = 0;
    wrapper->GetFontMetrics(ascent, descent, height);
    EXPECT_GT(ascent, 0);
    EXPECT_EQ(ascent + descent, height);
    TFontParams larger = wrapper->Font();
    larger.Size = 30;
    // The change is made while attached, and the next metrics already belong to the larger font.
    wrapper->SetFont(larger);
    int32_t largerHeight = 0;
    wrapper->GetFontMetrics(ascent, descent, largerHeight);
    EXPECT_GT(largerHeight, height);
    wrapper->Detach();
    EXPECT_NE(win::GetCurrentFont(dc), before) << "attachments nest";
    wrapper->Detach();
    EXPECT_EQ(win::GetCurrentFont(dc), before);
    {
        DebugCapture capture;
        EXPECT_THROW(wrapper->Detach(), EAbort);
        // Attached again so that the second context is refused, and so that the wrapper still
        // holds dc when it is freed below.
        wrapper->Attach(dc);
        win::HDC other = win::CreateCompatibleDC(nullptr);
        EXPECT_THROW(wrapper->Attach(other), EAbort) << "one context at a time";
        win::DeleteDC(other);
    }
    // The dot calls the reference's own Detach, which gives up the object, and not the wrapper's.
    // Freeing it while attached must put the old font back.
    Free(wrapper.Detach()) /* detaches completely */;
    EXPECT_EQ(win::GetCurrentFont(dc), before);
    win::DeleteDC(dc);
}

} // namespace
