// Update regions and clipped paints, UI state, mouse activation, transparent hit tests, system
// colours and metrics of the window layer.
#include "platform/winBackend.h"
#include "platform/winGdi.h"
#include "platform/winInput.h"
#include "platform/winPaint.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// Asks for the size first, then reads the region data: a header with the number of rectangles,
// followed by the rectangles themselves. They are copied out, since the byte buffer ends with this
// function.
std::vector<RECT> RectsOf(HRGN region) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<char> bytes(size);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    GetRegionData(region, size, data);
    const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
    return {rects, rects + data->rdh.nCount};
}

std::vector<RECT> UpdateOf(HWND window) {
    // GetUpdateRgn fills an existing region, so an empty one is made first and deleted after
    // reading.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // With false the window is not asked to erase its background, so looking at the region does
    // not disturb what is being tested.
    GetUpdateRgn(window, region, false);
    std::vector<RECT> rects = RectsOf(region);
    DeleteObject(region);
    return rects;
}

class WindowStateTest : public testing::Test {
protected:
    void SetUp() override {
        // Keys, buttons and queued messages outlive a single test, so each one starts by clearing
        // them.
        ResetInputState();
        PumpPending();
    }
    void TearDown() override {
        // Puts back the state shared by all windows that a test may have changed. The recorder is
        // still alive here, so its windows exist and an installed handler can still be called.
        ResetSysColors();
        SetNullDisplay({});
        SetActiveWindow(nullptr);
        ResetInputState();
    }
    // A shown popup of 100 x 80 client pixels at (100, 100), painted once.
    HWND Shown(RECT rect = {100, 100, 200, 180}) {
        HWND window = recorder.Create(WS_POPUP | WS_VISIBLE, nullptr, rect);
        // Delivers the first paint, which leaves the update region empty. The log is cleared
        // afterwards, so tests see only the messages they cause themselves.
        PumpPending();
        recorder.Clear();
        return window;
    }
    MessageRecorder recorder{u"TStateWindow"};
};

TEST_F(WindowStateTest, TheUpdateRegionGrowsWithinTheClientAreaAndShrinksByValidation) {
    HWND window = Shown();
    EXPECT_TRUE(UpdateOf(window).empty());
    // The client area is 100 by 80, so b is cut to {90, 70, 100, 80}. Validating cut removes the
    // left half of a and leaves {20, 10, 30, 20}.
    RECT a{10, 10, 30, 20}, b{90, 70, 140, 120}, cut{10, 10, 20, 20};
    InvalidateRect(window, &a, false);
    InvalidateRect(window, &b, false);
    EXPECT_EQ(UpdateOf(window), (std::vector<RECT>{{10, 10, 30, 20}, {90, 70, 100, 80}}));
    ValidateRect(window, &cut);
    EXPECT_EQ(UpdateOf(window), (std::vector<RECT>{{20, 10, 30, 20}, {90, 70, 100, 80}}));

    HRGN rest = CreateRectRgn(20, 10, 30, 20);
    // Takes away what was left of a. Only the corner from b remains, a single rectangle, hence
    // SIMPLEREGION.
    ValidateRgn(window, rest);
    HRGN box = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(window, box, false), SIMPLEREGION);
    ValidateRgn(window, nullptr);
    EXPECT_EQ(GetUpdateRgn(window, box, false), NULLREGION);
    InvalidateRgn(window, rest, false);
    EXPECT_EQ(UpdateOf(window), (std::vector<RECT>{{20, 10, 30, 20}}));
    DeleteObject(rest);
    DeleteObject(box);

    ShowWindow(window, SW_HIDE);
    // Removes the rectangle still pending from above, so the check below tests only the
    // invalidation made while hidden.
    ValidateRect(window, nullptr);
    InvalidateRect(window, nullptr, false);
    EXPECT_TRUE(UpdateOf(window).empty()) << "a hidden window gathers no update region";
}

TEST_F(WindowStateTest, APaintDrawsOnlyInsideTheUpdateRegion) {
    HWND window = Shown();
    HBRUSH white = GetSysColorBrush(COLOR_WINDOW);
    HBRUSH black = GetSysColorBrush(COLOR_WINDOWTEXT);
    HBRUSH fill = white;
    std::vector<RECT> painted;
    // GetClipRgn answers -1, 0 or 1, so -2 shows that no paint has set it yet.
    int32_t clipAnswer = -2;
    recorder.OnMessage = [&](HWND target, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_PAINT)
            return false;
        PAINTSTRUCT paint;
        // Takes over the update region as the clip of the context and validates it. Without this
        // call the window would stay due for painting.
        HDC dc = BeginPaint(target, paint);
        painted.push_back(paint.rcPaint);
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        clipAnswer = GetClipRgn(dc, clip);
        DeleteObject(clip);
        // Covers the whole client area on purpose: only the clip keeps the fill inside the update
        // region.
        RECT all{0, 0, 100, 80};
        FillRect(dc, &all, fill);
        EndPaint(target, paint);
        result = 0;
        return true;
    };
    // The first paint makes the whole window white, so that the black of the second one can be
    // told apart.
    InvalidateRect(window, nullptr, false);
    UpdateWindow(window);
    ASSERT_EQ(painted.size(), 1u);

    fill = black;
    RECT a{10, 10, 20, 20}, b{50, 40, 60, 45};
    HRGN region = CreateRectRgn(10, 10, 20, 20);
    InvalidateRgn(window, region, false);
    InvalidateRect(window, &b, false);
    UpdateWindow(window);
    ASSERT_EQ(painted.size(), 2u);
    // rcPaint is the box around both rectangles, while the clip is the region itself. The pixels
    // between them lie inside the box and still have to stay white.
    EXPECT_EQ(painted[1], (RECT{10, 10, 60, 45}));
    EXPECT_EQ(clipAnswer, 1);
    TWindowPixels pixels;
    ASSERT_TRUE(GetWindowPixels(window, pixels));
    for (int32_t y = 0; y < pixels.Height; ++y)
        for (int32_t x = 0; x < pixels.Width; ++x) {
            const bool inside = (x >= a.Left && x < a.Right && y >= a.Top && y < a.Bottom) ||
                                (x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom);
            ASSERT_EQ(pixels.At(x, y), inside ? 0u : 0xFFFFFFu) << x << ", " << y;
        }
    EXPECT_TRUE(UpdateOf(window).empty());
    UpdateWindow(window);
    EXPECT_EQ(painted.size(), 2u) << "an empty update region paints nothing";
    DeleteObject(region);

    HDC screen = GetDC(nullptr);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    // 0 means that the context has no clip region, unlike the one from BeginPaint, which gave 1.
    EXPECT_EQ(GetClipRgn(screen, clip), 0);
    DeleteObject(clip);
    ReleaseDC(nullptr, screen);
}

TEST_F(WindowStateTest, UIStateChangesClimbToTheTopWindowAndComeDownItsTree) {
    HWND top = Shown();
    HWND child = recorder.Create(WS_CHILD | WS_VISIBLE, top, {0, 0, 20, 20});
    HWND grandchild = recorder.Create(WS_CHILD | WS_VISIBLE, child, {0, 0, 10, 10});
    const LRESULT both = UISF_HIDEFOCUS | UISF_HIDEACCEL;
    EXPECT_EQ(SendMessageW(grandchild, WM_QUERYUISTATE, 0, 0), both);
    recorder.Clear();

    // The low word is the action and the high word the flags it applies to.
    const WPARAM clearFocus = MAKELPARAM(UIS_CLEAR, UISF_HIDEFOCUS);
    // The request climbs from the grandchild through the child to the top window, which makes
    // three WM_CHANGEUISTATE records. The top window then sends the update down, parents before
    // children.
    SendMessageW(grandchild, WM_CHANGEUISTATE, clearFocus, 0);
    std::vector<HWND> updated;
    for (const RecordedMessage& m : recorder.Of(WM_UPDATEUISTATE))
        updated.push_back(m.Window);
    EXPECT_EQ(updated, (std::vector<HWND>{top, child, grandchild}));
    EXPECT_EQ(recorder.Of(WM_CHANGEUISTATE).size(), 3u);
    for (HWND window : {top, child, grandchild})
        EXPECT_EQ(SendMessageW(window, WM_QUERYUISTATE, 0, 0), LRESULT(UISF_HIDEACCEL));

    recorder.Clear();
    // The focus flag is already cleared in the whole tree, so the request must not cause an
    // update.
    SendMessageW(child, WM_CHANGEUISTATE, clearFocus, 0);
    EXPECT_TRUE(recorder.Of(WM_UPDATEUISTATE).empty()) << "nothing changed";
    // The accelerator flag was never cleared, so setting the focus flag again brings back both.
    SendMessageW(top, WM_CHANGEUISTATE, MAKELPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    EXPECT_EQ(SendMessageW(grandchild, WM_QUERYUISTATE, 0, 0), both);
}

TEST_F(WindowStateTest, APressAsksAnInactiveWindowWhetherToActivate) {
    HWND back = Shown({100, 100, 200, 180});
    // Lies beside the other window, so the press at (350, 150) can hit only this one.
    HWND front = Shown({300, 100, 400, 180});
    SetActiveWindow(back);
    // Activation and delivery of the press are independent, and the four answers cover every
    // combination.
    struct Case {
        const char* Name;
        LRESULT Answer;
        bool Activates;
        bool Delivered;
    } cases[] = {
        {"activate", MA_ACTIVATE, true, true},
        {"activate and eat", MA_ACTIVATEANDEAT, true, false},
        {"no activate", MA_NOACTIVATE, false, true},
        {"no activate and eat", MA_NOACTIVATEANDEAT, false, false},
    };
    for (const Case& c : cases) {
        // Two of the cases leave the front window active, so every round has to start from the
        // back one.
        SetActiveWindow(back);
        recorder.OnMessage = [&](HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
            if (window != front || message != WM_MOUSEACTIVATE)
                return false;
            result = c.Answer;
            return true;
        };
        recorder.Clear();
        InjectMouseMove(350, 150);
        InjectMouseButton(TMouseButton::Left, true);
        InjectMouseButton(TMouseButton::Left, false);
        // Injected input is handled only when messages are pumped, so the checks have to come
        // after this.
        PumpPending();
        EXPECT_EQ(recorder.Of(WM_MOUSEACTIVATE).size(), 1u) << c.Name;
        EXPECT_EQ(GetActiveWindow(), c.Activates ? front : back) << c.Name;
        EXPECT_EQ(recorder.Of(WM_LBUTTONDOWN).size(), c.Delivered ? 1u : 0u) << c.Name;
    }
    // The handler refers to the loop's case, so it is removed once the loop is over.
    recorder.OnMessage = nullptr;
    SetActiveWindow(front);
    recorder.Clear();
    // No move is needed: the pointer is still over the front window from the loop.
    InjectMouseButton(TMouseButton::Left, true);
    InjectMouseButton(TMouseButton::Left, false);
    PumpPending();
    EXPECT_TRUE(recorder.Of(WM_MOUSEACTIVATE).empty()) << "the active window is not asked";
}

TEST_F(WindowStateTest, ATransparentWindowLetsTheMouseThroughToTheWindowBelow) {
    HWND below = Shown({100, 100, 200, 180});
    // Same place as the window before it, but created later and therefore above it.
    HWND overlay = Shown({100, 100, 200, 180});
    // By value: the handler stays installed until the fixture's windows are gone.
    recorder.OnMessage = [overlay](HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (window != overlay || message != WM_NCHITTEST)
            return false;
        result = HTTRANSPARENT;
        return true;
    };
    // Looking up a window by point still gives the overlay although the handler is installed. Its
    // transparent answer counts only when the mouse message is delivered.
    ASSERT_EQ(WindowFromPoint({150, 150}), overlay);
    InjectMouseMove(150, 150);
    PumpPending();
    auto moves = recorder.Of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].Window, below);
    EXPECT_EQ(recorder.Of(WM_SETCURSOR).at(0).Window, below);
}

TEST_F(WindowStateTest, SetSysColorsChangesTheSchemeAndTellsEachTopWindowOnce) {
    HWND first = Shown();
    HWND second = Shown();
    // A child window must not be told of the change. It is here so that a message to it would show
    // up in the list below.
    recorder.Create(WS_CHILD | WS_VISIBLE, first, {0, 0, 10, 10});
    recorder.Clear();
    // Colours have blue in the highest byte: 0xD77800 is red 0, green 0x78 and blue 0xD7.
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xD77800u);
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), 0xE1FFFFu);
    const int indices[] = {COLOR_BTNFACE};
    const uint32_t colors[] = {0x123456};
    ASSERT_TRUE(SetSysColors(1, indices, colors));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0x123456u);
    // The system brush has to follow the new colour as well, not only the value asked for by
    // index.
    EXPECT_EQ(BrushColor(GetSysColorBrush(COLOR_BTNFACE)), 0x123456u);
    std::vector<HWND> told;
    for (const RecordedMessage& m : recorder.Of(WM_SYSCOLORCHANGE))
        told.push_back(m.Window);
    EXPECT_EQ(told, (std::vector<HWND>{first, second}));
    ResetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
}

TEST_F(WindowStateTest, ScrollBarMetricsFollowTheScreenResolution) {
    const int metrics[] = {SM_CXVSCROLL, SM_CYHSCROLL, SM_CYVSCROLL, SM_CXHSCROLL, SM_CYVTHUMB, SM_CXHTHUMB};
    for (int metric : metrics)
        EXPECT_EQ(GetSystemMetrics(metric), 17) << metric;
    TDisplay display;
    display.PixelsPerInchX = 120;
    display.PixelsPerInchY = 144;
    SetNullDisplay(display);
    // The size grows from 17 at 96 pixels per inch and is rounded to the nearest pixel. Widths use
    // the horizontal resolution: 17 * 120 / 96 = 21.25 gives 21. Heights use the vertical one: 17
    // * 144 / 96 = 25.5 gives 26.
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 21);
    EXPECT_EQ(GetSystemMetrics(SM_CYVSCROLL), 26);
}

TEST_F(WindowStateTest, TheKeyboardStateHoldsEveryKey) {
    // Shift is left pressed while Caps Lock is pressed and released, so the state holds one key
    // that is down and one that is only switched on.
    InjectKey(VK_SHIFT, 0x2A, false, true);
    InjectKey(VK_CAPITAL, 0x3A, false, true);
    InjectKey(VK_CAPITAL, 0x3A, false, false);
    uint8_t keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0x80);
    // The high bit means down and the low bit switched on. Caps Lock is up again after one press,
    // so only the low bit remains.
    EXPECT_EQ(keys[VK_CAPITAL], 0x01);
    EXPECT_EQ(keys['A'], 0);
    EXPECT_FALSE(GetKeyboardState(nullptr));
}

} // namespace
