/*
 * Checks the image panel and the clickable label by their visible effects: pixels read back from a
 * parent window and clicks counted by a callback. The fixture writes a red bitmap of 40 x 20 to a
 * temporary folder and opens a popup of 200 x 100 as the parent. Each test creates its control in
 * that parent, changes it and looks at the outcome.
 */
#include "app/winImageUtils.h"
#include "platform/winPaint.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// Colours are written as 0xRRGGBB, the order in which the captured pixels are compared.
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kRed = 0xFF0000;

class PreviewTest : public testing::Test {
protected:
    void SetUp() override {
        folder.write("red.bmp", MakeBmp24(40, 20, [](int32_t, int32_t) { return BmpPixel{255, 0, 0}; }));
    }
    // The panel's pixels as the parent shows them.
    TWindowPixels Shown() {
        // Painting is normally put off, so the pending paint is forced before the pixels are read.
        UpdateWindow(parent);
        TWindowPixels pixels;
        GetWindowPixels(parent, pixels);
        return pixels;
    }
    TempDir folder;
    // Declared before the window because members are initialized in this order and the window is
    // created through the recorder.
    MessageRecorder parents{u"TPreviewParent"};
    HWND parent = parents.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 100});
};

} // namespace

TEST_F(PreviewTest, ThePictureStandsCentredAtItsOwnSizeOnTheButtonFace) {
    TRef<TImagePanel> panel(New<TImagePanel>(parent));
    panel->SetBounds({0, 0, 100, 50});
    panel->SetVisible(true);
    ASSERT_TRUE(panel->LoadFromFile(folder.wide("red.bmp")));
    TWindowPixels pixels = Shown();
    // The margins are (100 - 40) / 2 = 30 and (50 - 20) / 2 = 15, so red covers columns 30 to 69
    // and rows 15 to 34. The checks take both corners and the first pixel beyond each side.
    EXPECT_EQ(pixels.At(30, 15), kRed) << "never enlarged: 40 x 20 at (30, 15)";
    EXPECT_EQ(pixels.At(69, 34), kRed);
    EXPECT_EQ(pixels.At(29, 25), kFace);
    EXPECT_EQ(pixels.At(70, 25), kFace);
    EXPECT_EQ(pixels.At(50, 14), kFace);
    EXPECT_EQ(pixels.At(50, 35), kFace);

    // The width of 20 halves the picture to 20 x 10, and (50 - 10) / 2 = 20 is its top row.
    panel->SetBounds({0, 0, 20, 50});
    pixels = Shown();
    EXPECT_EQ(pixels.At(0, 20), kRed) << "a new thumbnail fits the narrower panel: 20 x 10 at (0, 20)";
    EXPECT_EQ(pixels.At(10, 19), kFace);

    panel->Clear();
    pixels = Shown();
    EXPECT_EQ(pixels.At(10, 25), kFace);
    // A failed load returns false and leaves the panel without a picture.
    EXPECT_FALSE(panel->LoadFromFile(folder.wide("missing.bmp")));
    EXPECT_EQ(panel->Picture(), nullptr);
}

TEST_F(PreviewTest, ALabelClicksOnlyWhenReleasedInsideWhileHoldingTheCapture) {
    TRef<TWinLabel> label(New<TWinLabel>(parent));
    int clicks = 0;
    label->OnClick = [&](TWinLabel*) { ++clicks; };
    RECT bounds;
    label->GetBounds(bounds);
    EXPECT_EQ(bounds.Right - bounds.Left, 31);
    EXPECT_EQ(bounds.Bottom - bounds.Top, 13);
    EXPECT_EQ(GetWindowLongW(label->Handle(), GWL_EXSTYLE) & WS_EX_TRANSPARENT, LONG_PTR(WS_EX_TRANSPARENT));
    POINT inside{5, 5};
    ClientToScreen(label->Handle(), inside);
    // The cursor and the message coordinates are moved together, so they name the same point.
    SetCursorPos(inside.x, inside.y);
    SendMessageW(label->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(clicks, 0) << "without the capture";
    SetCapture(label->Handle());
    SendMessageW(label->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(clicks, 1);
    // The label is 31 pixels wide, so x = 45 lies beyond its right edge.
    SetCursorPos(inside.x + 40, inside.y);
    SendMessageW(label->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(45, 5));
    EXPECT_EQ(clicks, 1) << "released outside";
    // The capture is given back so that it does not reach into the next test.
    ReleaseCapture();
}
