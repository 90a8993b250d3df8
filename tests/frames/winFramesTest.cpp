// Windows frames: painting into the shared surface, the update region, capture and hover.
#include "frames/winFrames.h"
#include "base/zpExceptions.h"
#include "frames/winRegions.h"
#include "imaging/SysBitmap.h"

#include <gtest/gtest.h>

namespace {

// Paints its area in one colour, answers hits inside it and records what it receives.
class TBoxHandler : public TFrameHandler {
public:
    // Hands over the pending area once and leaves it empty, so a second update without a new
    // Invalidate finds nothing to paint.
    void TakeInvalidRect(TRect& rect) override { rect = std::exchange(Pending, {}); }
    void Paint(TDrawSurface* surface) override {
        surface->FillRect(Area, Color);
        ++Paints;
    }
    // The right and bottom edges are outside: with the default area, 19 is a hit and 20 is not.
    int32_t HitTest(zvDrawFrames::TMouseData* mouse) override {
        return mouse->LocalX >= Area.Left && mouse->LocalX < Area.Right && mouse->LocalY >= Area.Top &&
               mouse->LocalY < Area.Bottom;
    }
    void MouseEvent(zvDrawFrames::TMouseData* mouse) override { Events.push_back(mouse->Kind); }
    void MouseLeave() override { ++Leaves; }
    // Needs a frame, so SetFrame must come first. Pending is filled before the frame is told,
    // ready for it to be taken.
    void Invalidate() {
        Pending = Area;
        Frame()->HandlerInvalidated();
    }

    TRect Area{0, 0, 20, 20};
    uint32_t Color = 0xFFFF0000;
    TRect Pending;
    int Paints = 0;
    int Leaves = 0;
    std::vector<uint8_t> Events;
};

// Each test gets a fresh 40 x 40 root. The fixture owns the handlers that Box makes, so they
// outlive their frames and can be examined after a frame is freed.
class WinFramesTest : public testing::Test {
protected:
    void SetUp() override {
        // Capture is state outside the fixture, so one left by an earlier test would disturb the
        // capture checks here.
        if (win::GetCapture())
            win::ReleaseCapture();
        root = TRef<TRootFrame>(New<TRootFrame>());
        root->SetBounds(0, 0, 40, 40);
        root->OnCapture = [this](bool captured) { captures.push_back(captured); };
    }
    void TearDown() override {
        // The root is let go before the handlers are freed, so that its frames do not point at
        // freed handlers.
        root.Reset();
        for (TBoxHandler* handler : handlers)
            Free(handler);
    }
    // A child frame at the point with a box handler of the colour.
    TWinFrame* Box(TPoint at, uint32_t color, TBoxHandler** handler = nullptr) {
        auto* frame = static_cast<TWinFrame*>(root->InsertFrameAfter(nullptr));
        frame->SetPosition(at);
        auto* box = New<TBoxHandler>();
        // The colour and the frame are set before Invalidate, which reaches the root through the
        // handler's frame.
        box->Color = color;
        box->SetFrame(frame);
        box->Invalidate();
        handlers.push_back(box);
        if (handler)
            *handler = box;
        return frame;
    }
    // Leaves out alpha, so a box filled with 0xFFFF0000 reads back as 0xFF0000.
    uint32_t Pixel(int32_t x, int32_t y) {
        const TFColor c = root->OwnSurface()->Bitmap()->Line24(y)[x];
        return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
    }
    TRectList RegionRects(win::HRGN region) {
        TRect bounds;
        TRectList list;
        RegionToRectList(region, bounds, list);
        return list;
    }
    void Mouse(uint8_t kind, int32_t button, int32_t x, int32_t y) { root->MouseInput(kind, 0, button, x, y); }

    TRef<TRootFrame> root;
    std::vector<TBoxHandler*> handlers;
    std::vector<bool> captures;
};

// Red covers 0 to 20 and blue 10 to 30 on both axes. The point (15, 15) lies in both and shows the
// order, while (5, 5) and (25, 25) each belong to one box.
TEST_F(WinFramesTest, ALaterSiblingPaintsOverAnEarlierOneAndAnswersTheMouseFirst) {
    TBoxHandler *red, *blue;
    Box({0, 0}, 0xFFFF0000, &red);
    Box({10, 10}, 0xFF0000FF, &blue);
    ASSERT_TRUE(root->Update());
    EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(15, 15), 0x0000FFu);
    EXPECT_EQ(Pixel(25, 25), 0x0000FFu);
    Mouse(zvDrawFrames::kMouseMove, 0, 15, 15);
    EXPECT_EQ(blue->Events.size(), 1u);
    EXPECT_TRUE(red->Events.empty());
    EXPECT_FALSE(root->Update()) << "nothing changed";
}

TEST_F(WinFramesTest, AFrameClippingToNothingPaintsNothingAndTakesNoMouse) {
    TBoxHandler* box;
    TWinFrame* frame = Box({0, 0}, 0xFF00FF00, &box);
    // Clipping is switched on with no clip rectangle given, so the effective clip is the
    // off-screen one.
    frame->SetClipping(true);
    EXPECT_EQ(frame->EffectiveClip(), kOffScreenRect);
    root->Update();
    EXPECT_EQ(box->Paints, 0);
    EXPECT_EQ(Pixel(5, 5), 0u);
    Mouse(zvDrawFrames::kMouseMove, 0, 5, 5);
    EXPECT_TRUE(box->Events.empty());
}

TEST_F(WinFramesTest, APressHoldsTheMouseUntilItsButtonIsReleased) {
    TBoxHandler* box;
    Box({0, 0}, 0xFFFF0000, &box);
    Mouse(zvDrawFrames::kMouseDown, 1, 5, 5);
    EXPECT_TRUE(root->Mouse()->Capture);
    // The point (35, 35) is outside the 20 x 20 box, so the move and the release reach it only
    // through the capture.
    Mouse(zvDrawFrames::kMouseMove, 0, 35, 35);
    Mouse(zvDrawFrames::kMouseUp, 1, 35, 35);
    EXPECT_EQ(box->Events,
              (std::vector<uint8_t>{zvDrawFrames::kMouseDown, zvDrawFrames::kMouseMove, zvDrawFrames::kMouseUp}));
    EXPECT_FALSE(root->Mouse()->Capture);
    EXPECT_EQ(captures, (std::vector<bool>{true, false})) << "the form hears of a control's capture too";

    Mouse(zvDrawFrames::kMouseDown, 1, 38, 2);
    EXPECT_EQ(root->Mouse()->CaptureId, root->FrameId()) << "outside every handler the root captures";
    Mouse(zvDrawFrames::kMouseUp, 1, 38, 2);
    EXPECT_EQ(captures, (std::vector<bool>{true, false, true, false}));
}

TEST_F(WinFramesTest, HoverLeavesOnlyFramesThatStillExist) {
    TBoxHandler *kept, *freed;
    TWinFrame* stays = Box({0, 0}, 0xFFFF0000, &kept);
    TWinFrame* gone = Box({20, 20}, 0xFF0000FF, &freed);
    Mouse(zvDrawFrames::kMouseMove, 0, 5, 5);
    EXPECT_EQ(root->Mouse()->HoverId, stays->FrameId());
    Mouse(zvDrawFrames::kMouseMove, 0, 25, 25);
    EXPECT_EQ(kept->Leaves, 1);
    EXPECT_EQ(root->Mouse()->HoverId, gone->FrameId());
    // The frame is freed while it is the hovered one. The next move has to notice that its id is
    // gone; the handler still exists, so its count can show that no leave was sent.
    Free(gone);
    Mouse(zvDrawFrames::kMouseMove, 0, 5, 5);
    EXPECT_EQ(freed->Leaves, 0);
    EXPECT_EQ(root->Mouse()->HoverId, stays->FrameId());
}

TEST_F(WinFramesTest, GrowingTheWindowInvalidatesOnlyTheNewStrip) {
    // This first update uses up the initial invalid area, so that only the effect of the resize is
    // measured afterwards.
    root->Update();
    root->SetBounds(0, 0, 50, 40);
    EXPECT_EQ(root->UpdateRect(), (TRect{40, 0, 50, 40}));
    ASSERT_TRUE(root->Update());
    TRectList region = RegionRects(root->LastRegion());
    EXPECT_EQ(region.GetBounds(), (TRect{40, 0, 50, 40}));
}

TEST_F(WinFramesTest, AMovedFrameMarksItsOldAndNewPlace) {
    TWinFrame* frame = Box({0, 0}, 0xFFFF0000);
    root->Update();
    ASSERT_EQ(frame->PaintedList().GetBounds(), (TRect{0, 0, 20, 20}));
    frame->SetPosition({5, 0});
    // The move from x = 0 to x = 5 must repaint columns 0 to 4, which the box has left, as well as
    // its new place, 5 to 25.
    ASSERT_TRUE(root->Update());
    EXPECT_EQ(frame->PaintedList().GetBounds(), (TRect{5, 0, 25, 20}));
    const TRectList region = RegionRects(root->LastRegion());
    EXPECT_TRUE(region.ContainsPoint(0, 0)) << "the old place";
    // The last pixel of the new place, since its right edge 25 and bottom edge 20 are exclusive.
    EXPECT_TRUE(region.ContainsPoint(24, 19)) << "the new place";
    EXPECT_FALSE(region.ContainsPoint(39, 39));
    EXPECT_EQ(Pixel(24, 19), 0xFF0000u);
}

TEST_F(WinFramesTest, TheUpdateRegionIsTheCollectedRunsAndPaintToDCCopiesOnlyThem) {
    TBoxHandler* box;
    Box({24, 24}, 0xFF00FF00, &box);
    // Paints the box at its full size first, so the surface is green from 24 to its edge. The
    // smaller area set next makes the second update touch just a corner of that.
    root->Update();
    box->Area = {0, 0, 4, 4};
    box->Invalidate();
    ASSERT_TRUE(root->Update());
    const TRectList runs = root->OwnSurface()->DirtyList;
    const TRectList region = RegionRects(root->LastRegion());
    EXPECT_EQ(region.GetBounds(), runs.GetBounds());
    // The 4 x 4 area spans 24 to 28, but the collected runs reach 32: the update region may be
    // larger than the area invalidated.
    EXPECT_EQ(region.GetBounds(), (TRect{24, 24, 32, 32}));

    win::BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so pixel (x, y) is at y * 40 + x below.
    info.bmiHeader = {40, 40, -40, 1, 32, win::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    win::HBITMAP target = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    // White occurs nowhere in the surface, so any pixel still white was not copied.
    std::fill_n(static_cast<uint32_t*>(bits), 40 * 40, 0x00FFFFFFu);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::SelectObject(dc, target);
    root->PaintToDC(dc, 0, 0, root->LastRegion());
    const auto* pixels = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(pixels[25 * 40 + 25] & 0xFFFFFF, 0x00FF00u);
    // The surface is green here from the first update while the target stays white, which shows
    // that the region limited the copy and not a lack of content.
    EXPECT_EQ(Pixel(35, 35), 0x00FF00u);
    EXPECT_EQ(pixels[35 * 40 + 35] & 0xFFFFFF, 0xFFFFFFu) << "outside the region, untouched";
    EXPECT_EQ(pixels[20 * 40 + 20] & 0xFFFFFF, 0xFFFFFFu);
    // The bitmap is still selected into the context, so the context is deleted first.
    win::DeleteDC(dc);
    win::DeleteObject(target);
}

TEST_F(WinFramesTest, AbsolutePositionNeedsItsCallback) {
    TPoint point;
    // With no callback set, the root cannot tell its position and raises EAbort. Once one is set,
    // its answer is passed through.
    EXPECT_THROW(root->GetAbsolutePos(point), EAbort);
    root->OnGetAbsolutePos = [](TRootFrame*, TPoint& p) { p = {7, 8}; };
    root->GetAbsolutePos(point);
    EXPECT_EQ(point.X, 7);
}

} // namespace
