/*
 * Checks the window layer's Win32 behaviour: classes, creation and destruction, geometry, show
 * states, activation, painting, hooks, keyboard, mouse and timers. Tests create windows through
 * the fixture's recorder, whose log of received messages they then compare with the expected ones.
 * Input is injected as if it came from the backend and reaches a window only when the queue is
 * pumped, so many tests pump and clear the log before the part they measure. Input state is shared
 * by the whole process, and the fixture therefore resets it before and after a test.
 */
#include "base/winError.h"
#include "platform/winBackend.h"
#include "platform/winInput.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

class WindowsTest : public testing::Test {
protected:
    // The recorder is a member, so its window class is already registered when this runs. Pumping
    // empties the queue, because a leftover message would upset tests that count messages or
    // expect none.
    void SetUp() override {
        ResetInputState();
        PumpPending();
    }
    void TearDown() override {
        // Capture outlives a test that fails halfway, and the next test would then find its mouse
        // input sent to the wrong window.
        if (GetCapture())
            ReleaseCapture();
        // Some tests end with a key or button still down, such as Shift in the key test. Without
        // the reset the next test would start with it held.
        ResetInputState();
    }
    MessageRecorder recorder{u"TTestWindow", CS_DBLCLKS};
};

TEST_F(WindowsTest, ClassesAreNamedWithoutRegardToCase) {
    // The recorder has registered TTestWindow, so a name that differs only in case counts as a
    // duplicate and registration yields 0.
    WNDCLASSW again;
    again.lpszClassName = u"ttestWINDOW";
    EXPECT_EQ(RegisterClassW(again), 0);
    WNDCLASSW info;
    ASSERT_TRUE(GetClassInfoW(nullptr, u"TTESTWINDOW", info));
    EXPECT_EQ(info.style, CS_DBLCLKS);

    HWND window = recorder.Create();
    // A class cannot be unregistered while a window of it still exists.
    EXPECT_FALSE(UnregisterClassW(u"TTestWindow", ProgramInstance()));
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr), nullptr);
    DestroyWindow(window);
}

TEST_F(WindowsTest, CreationAndDestructionMessagesComeInWindowsOrder) {
    HWND parent = recorder.Create();
    HWND child = recorder.Create(WS_CHILD | WS_VISIBLE, parent, {10, 10, 50, 50});
    auto created = recorder.Messages();
    // Both windows receive WM_NCCREATE and WM_CREATE, hence at least four messages. The assertion
    // also guards the indexing below.
    ASSERT_GE(created.size(), 4u);
    EXPECT_EQ(created[0].Message, WM_NCCREATE);
    EXPECT_EQ(created[1].Message, WM_CREATE);
    recorder.Clear();

    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& m : recorder.Messages())
        if (m.Message == WM_DESTROY || m.Message == WM_NCDESTROY)
            order.push_back({m.Window, m.Message});
    // The parent hears WM_DESTROY while its child still exists, the child then goes completely,
    // and the parent's WM_NCDESTROY closes the sequence.
    std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
    // Read directly after the failed post, since another call in between could replace the error.
    EXPECT_EQ(GetLastError(), 1400u);
}

TEST_F(WindowsTest, TextStylesAndLongValues) {
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, u"TTestWindow", u"Caption", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  ProgramInstance(), nullptr);
    EXPECT_EQ(GetWindowTextW(window), u"Caption");
    EXPECT_TRUE(SetWindowTextW(window, u"Other"));
    EXPECT_EQ(GetWindowTextW(window), u"Other");
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), LONG_PTR(WS_EX_TOOLWINDOW));

    recorder.OnMessage = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT&) {
        if (message == WM_STYLECHANGING)
            reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_BORDER;
        return false;
    };
    // The call returns the style from before the change, which is the WS_POPUP given at creation.
    EXPECT_EQ(SetWindowLongW(window, GWL_STYLE, WS_POPUP | WS_CAPTION), LONG_PTR(WS_POPUP));
    // WS_POPUP is the top bit of a 32-bit value, so the cast compares just the 32 style bits,
    // whatever the upper half of a LONG_PTR holds.
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_STYLE)), WS_POPUP | WS_CAPTION | WS_BORDER);
    EXPECT_EQ(recorder.Only({WM_STYLECHANGING, WM_STYLECHANGED}),
              (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    SetWindowLongW(window, GWL_USERDATA, 77);
    EXPECT_EQ(GetWindowLongW(window, GWL_USERDATA), 77);
    DestroyWindow(window);
}

TEST_F(WindowsTest, GeometryOfFramedAndChildWindows) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW, nullptr, {100, 100, 500, 400});
    RECT client;
    GetClientRect(window, client);
    // The frame takes 4 on every side and the caption 19 on top, so a 400 by 300 window leaves a
    // client area of 392 by 273.
    EXPECT_EQ(client, (RECT{0, 0, 400 - 8, 300 - 8 - 19}));
    POINT origin{0, 0};
    ClientToScreen(window, origin);
    // 100 + 4 across and 100 + 4 + 19 down.
    EXPECT_EQ(origin, (POINT{104, 123}));

    HWND child = recorder.Create(WS_CHILD | WS_VISIBLE, window, {10, 20, 60, 70});
    RECT childRect;
    GetWindowRect(child, childRect);
    // A child is placed relative to the parent's client origin: 104 + 10 and 123 + 20, with its
    // size of 50 by 50 kept.
    EXPECT_EQ(childRect, (RECT{114, 143, 164, 193}));
    POINT inside{120, 150};
    // The child has WS_VISIBLE itself, but a hidden parent keeps it from being hit.
    EXPECT_EQ(WindowFromPoint(inside), nullptr) << "hidden parent";
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(WindowFromPoint(inside), child);
    EXPECT_EQ(WindowFromPoint(POINT{200, 300}), window);
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), nullptr);

    RECT adjusted{0, 0, 100, 100};
    AdjustWindowRectEx(adjusted, WS_OVERLAPPEDWINDOW, 0);
    // The reverse calculation: the wanted client area grows by 4 on every side and by another 19
    // on top, giving -4 - 19 = -23.
    EXPECT_EQ(adjusted, (RECT{-4, -23, 104, 104}));
}

TEST_F(WindowsTest, ShowStatesKeepTheRestoredRectangle) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW, nullptr, {100, 100, 500, 400});
    // ShowWindow returns whether the window was visible before, not whether it succeeded: false
    // here for the first show, true for the restore below.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsZoomed(window));
    RECT rect;
    GetWindowRect(window, rect);
    EXPECT_EQ(rect, (RECT{0, 0, 1920, 1040}));
    WINDOWPLACEMENT placement;
    GetWindowPlacement(window, placement);
    EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMAXIMIZED));
    // The rectangle from before maximizing must survive, because SW_RESTORE goes back to it.
    EXPECT_EQ(placement.rcNormalPosition, (RECT{100, 100, 500, 400}));
    EXPECT_EQ(GetActiveWindow(), window);

    EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
    GetWindowRect(window, rect);
    EXPECT_EQ(rect, (RECT{100, 100, 500, 400}));
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetActiveWindow(), window);
    // Only the first show and the final hide change visibility. Restoring and minimizing act on a
    // window that is already shown and send no WM_SHOWWINDOW.
    EXPECT_EQ(recorder.Of(WM_SHOWWINDOW).size(), 2u);
}

TEST_F(WindowsTest, ActivationFocusAndCaptureAnnounceTheirChanges) {
    HWND first = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND second = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Creating a window with WS_VISIBLE activates it, so the later one wins.
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    recorder.Clear();
    SetActiveWindow(first);
    auto activations = recorder.Of(WM_ACTIVATE);
    // The window losing activation is told first, then the one gaining it.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].Window, second);
    EXPECT_EQ(activations[0].WParam, WA_INACTIVE);
    EXPECT_EQ(activations[1].Window, first);
    EXPECT_EQ(activations[1].WParam, WA_ACTIVE);

    SetCapture(first);
    SetCapture(second);
    ReleaseCapture();
    auto changes = recorder.Of(WM_CAPTURECHANGED);
    // The first SetCapture takes capture from nobody and announces nothing. The second tells the
    // first window who took over, and the release tells the second.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Window, first);
    EXPECT_EQ(changes[0].LParam, LPARAM(second));
    EXPECT_EQ(changes[1].Window, second);
    EXPECT_EQ(GetCapture(), nullptr);
    SetCapture(first);
    SendMessageW(second, WM_CANCELMODE, 0, 0);
    EXPECT_EQ(GetCapture(), first) << "only the capture window lets go";
    SendMessageW(first, WM_CANCELMODE, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr);

    recorder.Clear();
    DestroyWindow(first);
    // The second window still exists but is not activated in its place, which is why the log below
    // holds a single WM_ACTIVATE.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(recorder.Only({WM_ACTIVATE, WM_DESTROY}), (std::vector<UINT>{WM_ACTIVATE, WM_DESTROY}))
        << "the active window is deactivated before it goes";
}

TEST_F(WindowsTest, AResizeFromTheBackendLetsTheWindowAdjustTheDraggedRectangle) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {100, 100, 500, 400});
    // The rectangle in lParam is changed in place. The handler acts only for the bottom right
    // edge, so the 700 expected below also proves which edge was reported.
    recorder.OnMessage = [](HWND, UINT message, WPARAM edge, LPARAM lParam, LRESULT&) {
        if (message == WM_SIZING && edge == WMSZ_BOTTOMRIGHT)
            reinterpret_cast<RECT*>(lParam)->Right = 700; // fixed width
        return false;
    };
    recorder.Clear();
    BackendWindowMoved(window, {200, 200, 300, 300}); // the client area, frame 4 and caption 19
    RECT rect;
    GetWindowRect(window, rect);
    // Client 200,200,300,300 plus the frame gives 196,177,304,304, and the handler then moves the
    // right side from 304 to 700.
    EXPECT_EQ(rect, (TRect{196, 177, 700, 304}));
    EXPECT_EQ(recorder.Of(WM_SIZING).size(), 1u);
    // With the frame this is 206,200,710,327, which is 504 by 127 like the rectangle before. Only
    // the position differs, so WM_SIZING must not come again.
    BackendWindowMoved(window, {210, 223, 706, 323});
    GetWindowRect(window, rect);
    EXPECT_EQ(rect, (TRect{206, 200, 710, 327}));
    EXPECT_EQ(recorder.Of(WM_SIZING).size(), 1u) << "a move is no resize";
}

TEST_F(WindowsTest, PaintIsSynthesisedForShownWindowsUntilValidated) {
    HWND window = recorder.Create();
    MSG message;
    // A hidden window gets no WM_PAINT, even when the filter asks for nothing else.
    EXPECT_FALSE(PeekMessageW(message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    ShowWindow(window, SW_SHOWNORMAL);
    ASSERT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    // WM_PAINT stands for the invalid area and is not a stored message, so PM_REMOVE does not use
    // it up. Dispatching it validates the window and ends the repetition.
    EXPECT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE)) << "still invalid until painted";
    DispatchMessageW(message);
    EXPECT_FALSE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    InvalidateRect(window, nullptr, false);
    EXPECT_EQ(PumpPending(), 1);
}

TEST_F(WindowsTest, KeysGoToTheFocusWindowWithWin32Parameters) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Drains what showing the window caused, so that the log holds key messages alone and can be
    // compared by index.
    PumpPending();
    recorder.Clear();
    InjectKey(VK_RIGHT, 0x4D, true, true);
    InjectKey(VK_RIGHT, 0x4D, true, true);
    InjectKey(VK_RIGHT, 0x4D, true, false);
    InjectKey(VK_MENU, 0x38, false, true);
    InjectKey('X', 0x2D, false, true);
    InjectKey('X', 0x2D, false, false);
    InjectKey(VK_MENU, 0x38, false, false);
    PumpPending();
    auto keys = recorder.Messages();
    struct Expected {
        UINT Message;
        WPARAM Key;
        uint32_t LParam;
    } expected[] = {
        {WM_KEYDOWN, VK_RIGHT, 0x014D0001},   {WM_KEYDOWN, VK_RIGHT, 0x414D0001}, {WM_KEYUP, VK_RIGHT, 0xC14D0001},
        {WM_SYSKEYDOWN, VK_MENU, 0x20380001}, {WM_SYSKEYDOWN, 'X', 0x202D0001},   {WM_SYSKEYUP, 'X', 0xE02D0001},
        {WM_SYSKEYUP, VK_MENU, 0xC0380001},
    };
    // The loop indexes both lists, so it must not run when their lengths differ.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); i++) {
        EXPECT_EQ(keys[i].Window, window);
        EXPECT_EQ(keys[i].Message, expected[i].Message) << i;
        EXPECT_EQ(keys[i].WParam, expected[i].Key) << i;
        EXPECT_EQ(uint32_t(keys[i].LParam), expected[i].LParam) << i;
    }
    EXPECT_FALSE(GetKeyState(VK_MENU) < 0);
    InjectKey(VK_SHIFT, 0x2A, false, true);
    // Nothing is pumped after the injection: the key state changes at once, not when the message
    // is read.
    EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
}

// The low-level hooks see each key before its window's queue has it, newest first; an answer
// of 1 swallows the key.
std::vector<std::string> gHookTrace;
// A hook procedure receives no context of its own, so OuterHook finds its handle here to pass the
// key on.
HHOOK gOuterHook = nullptr;

// Peeks without removing to see whether anything is queued at the time of the call, and marks the
// trace "late" if so.
LRESULT InnerHook(int32_t code, WPARAM wParam, LPARAM lParam) {
    MSG pending;
    const bool queued = PeekMessageW(pending, nullptr, 0, 0, PM_NOREMOVE);
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    gHookTrace.push_back("inner " + std::to_string(key->vkCode) + (queued ? " late" : ""));
    return key->vkCode == 'S' ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT OuterHook(int32_t code, WPARAM wParam, LPARAM lParam) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    gHookTrace.push_back("outer " + std::to_string(key->vkCode) + ((key->flags & LLKHF_UP) ? " up" : ""));
    return CallNextHookEx(gOuterHook, code, wParam, lParam);
}

TEST_F(WindowsTest, LowLevelKeyboardHooksSeeKeysFirstAndMaySwallowThem) {
    recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // A paint message still waiting would make InnerHook report "late" for the very first key.
    PumpPending();
    recorder.Clear();
    HHOOK inner = SetWindowsHookExW(WH_KEYBOARD_LL, InnerHook, ProgramInstance(), 0);
    gOuterHook = SetWindowsHookExW(WH_KEYBOARD_LL, OuterHook, ProgramInstance(), 0);
    ASSERT_TRUE(inner && gOuterHook);
    gHookTrace.clear();
    InjectKey('S', 0x1F, false, true);
    EXPECT_FALSE(GetKeyState('S') < 0) << "a swallowed key leaves the key state";
    InjectKey('D', 0x20, false, true);
    InjectKey('D', 0x20, false, false);
    // S is 83 and D is 68. Neither press is late, so the hooks ran before the key was queued. The
    // release is marked late because the press of D is still waiting unpumped, not because of the
    // release itself.
    EXPECT_EQ(gHookTrace, (std::vector<std::string>{"outer 83", "inner 83", "outer 68", "inner 68", "outer 68 up",
                                                    "inner 68 late"}));
    PumpPending();
    EXPECT_EQ(recorder.Only({WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_TRUE(UnhookWindowsHookEx(inner));
    EXPECT_TRUE(UnhookWindowsHookEx(gOuterHook));
    // A handle can be unhooked only once.
    EXPECT_FALSE(UnhookWindowsHookEx(inner));
    recorder.Clear();
    InjectKey('S', 0x1F, false, true);
    PumpPending();
    EXPECT_EQ(recorder.Only({WM_KEYDOWN}), (std::vector<UINT>{WM_KEYDOWN}));
}

TEST_F(WindowsTest, ReturnAndEscapeTranslateToCharactersAheadOfLaterInput) {
    recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    PumpPending();
    recorder.Clear();
    InjectKey(VK_RETURN, 0x1C, false, true);
    InjectKey(VK_RETURN, 0x1C, false, false);
    InjectKey(VK_ESCAPE, 0x01, false, true);
    InjectChar(u'\u0439');
    MSG message;
    // TranslateMessage runs before the dispatch and places its WM_CHAR ahead of what is already
    // queued. Return's character therefore precedes its WM_KEYUP, although that was injected
    // before the loop began.
    while (PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(message);
        DispatchMessageW(message);
    }
    // The last WM_CHAR has no WM_KEYDOWN before it, because InjectChar delivers a character
    // without a key.
    EXPECT_EQ(recorder.Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR}),
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR, WM_CHAR}));
    auto chars = recorder.Of(WM_CHAR);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].WParam, WPARAM(VK_RETURN));
    EXPECT_EQ(chars[1].WParam, WPARAM(VK_ESCAPE));
    EXPECT_EQ(chars[2].WParam, WPARAM(u'\u0439'));
}

TEST_F(WindowsTest, MouseMessagesCarryClientPointsAndDoubleClicks) {
    // Double clicks depend on the time between presses, so the test moves the clock itself.
    ManualClock clock(1000);
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {100, 100, 500, 400});
    PumpPending();
    recorder.Clear();
    InjectMouseMove(150, 160);
    InjectMouseButton(TMouseButton::Left, true);
    InjectMouseButton(TMouseButton::Left, false);
    clock.Advance(100);
    InjectMouseButton(TMouseButton::Left, true);
    InjectMouseButton(TMouseButton::Left, false);
    clock.Advance(100);
    InjectMouseButton(TMouseButton::Left, true);
    clock.Advance(1000);
    InjectMouseButton(TMouseButton::Left, false);
    InjectMouseButton(TMouseButton::Left, true);
    PumpPending();
    // Presses fall at 1000, 1100, 1200 and 2200. The second is close enough for a double click.
    // The third is just as close but starts afresh, since a double click uses up its pair, and the
    // fourth comes too late.
    EXPECT_EQ(recorder.Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                 WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN}));
    auto move = recorder.Of(WM_MOUSEMOVE).at(0);
    EXPECT_EQ(move.Window, window);
    EXPECT_EQ(GET_X_LPARAM(move.LParam), 150 - 104);
    EXPECT_EQ(GET_Y_LPARAM(move.LParam), 160 - 123);
    // WParam gives the buttons as they are after the event, so the release reports none.
    EXPECT_EQ(recorder.Of(WM_LBUTTONDOWN).at(0).WParam, MK_LBUTTON);
    EXPECT_EQ(recorder.Of(WM_LBUTTONUP).at(0).WParam, WPARAM(0));
    EXPECT_FALSE(recorder.Of(WM_SETCURSOR).empty());
}

TEST_F(WindowsTest, CaptureReceivesTheMouseOutsideAndTheWheelGoesToTheFocus) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {100, 100, 500, 400});
    PumpPending();
    recorder.Clear();
    InjectMouseMove(10, 10);
    PumpPending();
    // The point lies outside the window, and without capture no window of the recorder hears of
    // it.
    EXPECT_TRUE(recorder.Of(WM_MOUSEMOVE).empty());
    SetCapture(window);
    InjectMouseMove(10, 10);
    InjectMouseWheel(-120);
    PumpPending();
    auto moves = recorder.Of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    // The result is -94: under capture client coordinates may be negative, so they must be read as
    // signed values.
    EXPECT_EQ(GET_X_LPARAM(moves[0].LParam), 10 - 104);
    auto wheel = recorder.Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    // HIWORD is unsigned and would give 65416; the cast restores -120.
    EXPECT_EQ(int16_t(HIWORD(wheel[0].WParam)), -120);
    // The wheel message carries screen coordinates, unlike the move above.
    EXPECT_EQ(GET_X_LPARAM(wheel[0].LParam), 10);
}

TEST_F(WindowsTest, RegisteredMessagesShareANumberPerName) {
    UINT taskbar = RegisterWindowMessageW(u"TaskbarButtonCreated");
    // Registered messages are numbered from 0xC000 up, clear of WM_USER and the system's own
    // messages.
    EXPECT_GE(taskbar, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarbuttoncreated"), taskbar);
    EXPECT_NE(RegisterWindowMessageW(u"MSWHEEL_ROLLMSG"), taskbar);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowsTest, DestroyingAWindowDropsItsQueuedMessagesAndTimers) {
    // The window stays hidden, so no paint message can disturb the count of 0 below.
    HWND window = recorder.Create();
    PostMessageW(window, WM_USER, 1, 2);
    SetTimer(window, 5, 10);
    DestroyWindow(window);
    EXPECT_EQ(PumpPending(), 0);
    // The timer may not have fired yet when the queue is pumped, so this failing call is what
    // shows that it went with its window.
    EXPECT_FALSE(KillTimer(window, 5));
}

} // namespace
