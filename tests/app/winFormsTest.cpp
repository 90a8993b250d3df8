/*
 * Checks that a form and its native window stay in step: bounds, styles, visibility, closing,
 * input, cursor, activation and resizing. The fixture creates and initializes an application,
 * builds a form around a window controller and subscribes one log to the form's events, so a test
 * can act on either side and compare form, window and log. The window comes into being with the
 * first show, and posted messages take effect when the queue is pumped. Some tests swap the window
 * API for a recording one to see which messages fall through to default handling, and they put the
 * previous one back before they end.
 */
#include "app/winForms.h"
#include "app/winApplication.h"
#include "app/winWndAPI.h"
#include "platform/winInput.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

// Drains the queue as the message loop does, characters made from keys
// included.
void PumpPendingTranslated() {
    // PeekMessageW returns at once when the queue is empty, so the loop ends instead of waiting.
    // TranslateMessage posts the character message to this same queue, where a later pass picks it
    // up.
    MSG message;
    while (PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(message);
        DispatchMessageW(message);
    }
}

// Lets a test choose the answer to the close query and learn when the form is disposed. The
// variable behind Freed has to outlive the form, since Dispose writes through it.
class TestForm : public TZvForm {
public:
    uint8_t CloseAction = kCloseHide;
    bool* Freed = nullptr;

    void CloseQuery(uint8_t& action) override { action = CloseAction; }
    void Dispose() override {
        // The flag is set before the base call, and the object is not touched after it.
        if (Freed)
            *Freed = true;
        TZvForm::Dispose();
    }
};

// Records what the window procedures leave to the default handling.
class RecordingAPI : public TWndAPI {
public:
    LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Noted first and then forwarded, so the window behaves as it does without the recorder.
        Defaults.push_back(message);
        return TWndAPI::DefWindowProc(window, message, wParam, lParam);
    }
    bool Defaulted(UINT message) const { return std::count(Defaults.begin(), Defaults.end(), message) > 0; }
    std::vector<UINT> Defaults;
};

// Collects the form's events in order of arrival, with keys and mouse actions unpacked for
// comparison. The handler from Ref is bound to this object's address, so the log must stay where
// it is while it is subscribed.
struct InputLog {
    std::vector<int32_t> Ids;
    std::vector<std::tuple<uint8_t, uint16_t>> Keys;                   // kind, key
    std::vector<std::tuple<int32_t, uint8_t, int32_t, int32_t>> Mouse; // button, kind, x, y
    std::function<void(int32_t, TRefObject*)> Also;

    void On(TRefObject*, int32_t id, TRefObject* data) {
        Ids.push_back(id);
        // The event id decides what data points to, so each cast is valid only under its own id.
        if (id == feKey) {
            auto* key = static_cast<TKeybordData*>(data);
            Keys.emplace_back(key->Kind, key->Key);
        } else if (id == feMouse) {
            auto* mouse = static_cast<TMouseData*>(data);
            Mouse.emplace_back(mouse->Button, mouse->Kind, mouse->X, mouse->Y);
        }
        // Runs last, so the event is already recorded even when Also throws, as the exception test
        // makes it do.
        if (Also)
            Also(id, data);
    }
    TEventHandler Ref() { return TEventHandler::Of<&InputLog::On>(this); }
    int Count(int32_t id) const { return int(std::count(Ids.begin(), Ids.end(), id)); }
};

class WinFormTest : public testing::Test {
protected:
    void SetUp() override {
        app = CreateApplication();
        app->Initialize();
        // The form is made after the application has been initialized, and TearDown takes them
        // down in the reverse order.
        form = TRef<TestForm>(New<TestForm>(&NewWinFormController));
        // Subscribes to the whole id range from feDestroy to feAdjustBounds. An event numbered
        // outside it would not show up in the log.
        for (int32_t id = feDestroy; id <= feAdjustBounds; ++id)
            form->Events()->Subscribe(id, log.Ref());
    }
    void TearDown() override {
        // The form goes while the application still exists, and the pump then delivers what its
        // window left in the queue. Input state is shared between tests, so keys and buttons are
        // reset at the end.
        form.Reset();
        PumpPending();
        app->Finalize();
        Free(app);
        ResetInputState();
    }
    // Pumps before returning, so that messages posted by the show have been handled. The handle is
    // good until the window is recreated, which a change of the taskbar setting does.
    HWND Shown() {
        form->Show();
        PumpPending();
        return form->Controller()->Handle();
    }
    // The cast holds because SetUp builds the form with NewWinFormController.
    auto* Controller() { return static_cast<TWinFormController*>(form->Controller()); }

    TZvApplication* app = nullptr;
    InputLog log; // outlives the form, which fires feDestroy as it goes
    TRef<TestForm> form;
};

TEST_F(WinFormTest, DefaultBoundsAreThreeQuartersOfTheWorkAreaCentred) {
    // The null backend's work area is 1920 x 1040, its frame 4 and its caption 19
    // pixels.
    EXPECT_EQ(form->Bounds(), (TRect{241, 124, 241 + 1437, 124 + 791}));
    // Reading the bounds must not create the window as a side effect.
    EXPECT_FALSE(Controller()->HandleAllocated());
}

TEST(WinFormStylesTest, EachBorderStyleHasItsStyles) {
    constexpr DWORD kFrame = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    constexpr DWORD kAllIcons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // Icons is a bit set. Comparing the rows, bit 1 brings the system menu and bit 8 the context
    // help button, as in 9 = 1 + 8. Border styles 0 and 4 ignore the icons, 5 leaves out the
    // maximize box, and 6 keeps nothing but the system menu.
    struct Case {
        uint8_t BorderStyle;
        uint8_t Icons;
        DWORD Style;
        DWORD ExStyle;
    } cases[] = {
        {0, 15, WS_POPUP, 0},
        {1, 7, kFrame | kAllIcons, WS_EX_WINDOWEDGE},
        {1, 6, kFrame, WS_EX_WINDOWEDGE}, // boxes only come with the system menu
        {2, 9, kFrame | WS_SYSMENU, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_CONTEXTHELP},
        {3, 7, kFrame | kAllIcons, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW},
        {4, 7, WS_POPUP | WS_BORDER, WS_EX_WINDOWEDGE},
        {5, 7, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_WINDOWEDGE},
        {6, 7, WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE},
    };
    // The styles are computed from the form's properties alone, so no window is shown here.
    TRef<TZvForm> form(New<TZvForm>(&NewWinFormController));
    for (const Case& c : cases) {
        form->SetBorderStyle(c.BorderStyle);
        form->SetBorderIcons(c.Icons);
        TFormStyles styles = FormStyles(*form);
        EXPECT_EQ(styles.Style, c.Style) << int(c.BorderStyle) << " " << int(c.Icons);
        EXPECT_EQ(styles.ExStyle, c.ExStyle | WS_EX_CONTROLPARENT) << int(c.BorderStyle) << " " << int(c.Icons);
    }
    // Stay on top, the maximized state and visibility add their bits to those of the border style.
    // With border style 0 no window edge is expected, and the hidden form gets no WS_VISIBLE.
    form->SetBorderStyle(0);
    form->SetStayOnTop(1);
    form->SetWindowState(kStateMaximized);
    form->SetVisible(false);
    EXPECT_EQ(FormStyles(*form).Style, WS_POPUP | WS_MAXIMIZE);
    EXPECT_EQ(FormStyles(*form).ExStyle, WS_EX_CONTROLPARENT | WS_EX_TOPMOST);
    // Border styles run from 0 to 6, and a number beyond them aborts rather than falling back to
    // some default.
    form->SetBorderStyle(7);
    EXPECT_THROW(FormStyles(*form), EAbort);
}

TEST_F(WinFormTest, AFirstShowCreatesTheWindowHiddenThenShowsIt) {
    form->SetCaption(u"Show");
    HWND window = Shown();
    // The later checks are meaningless without a window, hence the assertion that stops the test.
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(log.Count(feVisible), 1);
    EXPECT_EQ(GetWindowTextW(window), u"Show");
    EXPECT_EQ(GetParent(window), app->Handle()) << "without a taskbar button the application window owns it";
    RECT rect;
    GetWindowRect(window, rect);
    EXPECT_EQ(rect, form->Bounds());
    EXPECT_TRUE(form->Active() && form->IsActive());

    // Recreated for a taskbar button: visible from the start, owned by nobody.
    log.Ids.clear();
    // The owner is fixed when the window is created, so the form gets a new window and the old
    // handle dies. The swap must not look like a hide and a show, which is why no feVisible is
    // expected.
    form->SetShowInTaskbar(true);
    HWND recreated = form->Controller()->Handle();
    EXPECT_NE(recreated, window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetParent(recreated), nullptr);
    EXPECT_TRUE(IsWindowVisible(recreated));
    EXPECT_EQ(log.Count(feVisible), 0);
    EXPECT_EQ(log.Count(feTaskbar), 1);
}

// Changes made through the form must reach the window, and changes made to the window with plain
// API calls must come back into the form's properties.
TEST_F(WinFormTest, TheFormFollowsItsWindow) {
    HWND window = Shown();
    log.Ids.clear();
    form->SetCaption(u"Once");
    // Setting the same caption again fires no second event.
    form->SetCaption(u"Once");
    EXPECT_EQ(log.Count(feCaption), 1);
    SetWindowTextW(window, u"From outside");
    EXPECT_EQ(form->Caption(), u"From outside");

    // The form takes edges while SetWindowPos takes a position and a size: {10, 20, 410, 320} is
    // 400 x 300, and 100 x 100 at (30, 40) comes back as {30, 40, 130, 140}.
    form->SetBounds({10, 20, 410, 320});
    EXPECT_EQ(form->Bounds(), (TRect{10, 20, 410, 320}));
    RECT rect;
    GetWindowRect(window, rect);
    EXPECT_EQ(rect, (TRect{10, 20, 410, 320}));
    SetWindowPos(window, nullptr, 30, 40, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(form->Bounds(), (TRect{30, 40, 130, 140}));

    form->SetWindowState(kStateMaximized);
    EXPECT_TRUE(IsZoomed(window));
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(form->WindowState(), kStateMinimized);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(form->WindowState(), kStateNormal);

    form->SetStayOnTop(1);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Taking the window out of the topmost group from outside has to clear the form's own setting,
    // or the two would disagree.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(form->StayOnTop(), 0);

    // Hiding the window clears the active flag along with the visible one.
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->Active());
}

TEST_F(WinFormTest, AStyleChangeFromOutsideKeepsTheFormsFrame) {
    HWND window = Shown();
    DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    ASSERT_EQ(style & WS_CAPTION, WS_CAPTION);
    // The caption and sizing bits are taken away from outside, and the style read back is the old
    // one: the form's border style has the last word on them.
    SetWindowLongW(window, GWL_STYLE, LONG_PTR(style & ~(WS_CAPTION | WS_THICKFRAME)));
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_STYLE)), style);
    // Only the topmost bit is asked for. It is accepted, while the control parent and window edge
    // bits are put back.
    SetWindowLongW(window, GWL_EXSTYLE, LONG_PTR(WS_EX_TOPMOST));
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_EXSTYLE)), WS_EX_TOPMOST | WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE);

    log.Ids.clear();
    form->SetBorderStyle(0);
    // WS_CAPTION consists of two bits, so the mask checks that both are gone and that WS_POPUP has
    // taken their place.
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_STYLE)) & (WS_CAPTION | WS_POPUP), WS_POPUP);
    EXPECT_EQ(log.Count(feBorderStyle), 2) << "once applied, once more after the restyle";
    // A client rectangle starts at 0, so its right edge is its width. Being equal to the window's
    // width means that no border is left at the sides.
    RECT client;
    GetClientRect(window, client);
    EXPECT_EQ(client.Right, form->Bounds().Right - form->Bounds().Left) << "no frame left";
}

TEST_F(WinFormTest, BorderStyleThreeLooksSizableButDoesNotResize) {
    RecordingAPI api;
    // The recorder lives on this test's stack while the form lives until TearDown, so the previous
    // API must be put back before the test returns.
    TWndAPI* old = SetWndAPI(&api);
    form->SetBorderStyle(3);
    HWND window = Shown();
    RECT rect;
    GetWindowRect(window, rect);
    // The right edge of a RECT is exclusive, so Right - 1 is the last column of the window, where
    // a sizable frame answers HTRIGHT.
    POINT rightEdge{rect.Right - 1, (rect.Top + rect.Bottom) / 2};
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rightEdge.x, rightEdge.y)), HTCLIENT);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rect.Left + 20, rect.Top + 10)), HTCAPTION);
    api.Defaults.clear();
    // The system uses the low four bits of a WM_SYSCOMMAND parameter itself. SC_SIZE | 2 is
    // therefore still a sizing command and has to be held back like the bare one.
    SendMessageW(window, WM_SYSCOMMAND, SC_SIZE | 2, 0);
    EXPECT_FALSE(api.Defaulted(WM_SYSCOMMAND));
    // The same window handle is used on: this change restyles the window and does not recreate it.
    form->SetBorderStyle(1);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rightEdge.x, rightEdge.y)), HTRIGHT);
    SendMessageW(window, WM_SYSCOMMAND, SC_SIZE, 0);
    EXPECT_TRUE(api.Defaulted(WM_SYSCOMMAND));
    SetWndAPI(old);
}

TEST_F(WinFormTest, AltWithAKeyAndNoMenuDoesNotBeep) {
    RecordingAPI api;
    TWndAPI* old = SetWndAPI(&api);
    HWND window = Shown();
    // The high word of the answer is 1, MNC_CLOSE, which ends the menu mode quietly. Default
    // handling would beep, so the message must not get there.
    EXPECT_EQ(SendMessageW(window, WM_MENUCHAR, 'x', 0), 0x10000);
    EXPECT_FALSE(api.Defaulted(WM_MENUCHAR));
    SetWndAPI(old);
}

TEST_F(WinFormTest, CloseHidesMinimizesOrKeepsByTheFormsAnswer) {
    HWND window = Shown();
    form->CloseAction = kCloseKeep;
    // WM_CLOSE and the form's own Close both go through CloseQuery, so the answer counts whichever
    // way the request came.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    form->CloseAction = kCloseMinimize;
    form->Close();
    EXPECT_EQ(form->WindowState(), kStateMinimized);
    form->CloseAction = kCloseHide;
    form->Close();
    EXPECT_FALSE(form->Visible());
    // Hiding is not destroying: the window stays for the next show.
    EXPECT_TRUE(IsWindow(window));
}

// A form with a window cannot be freed inside its own close call, whose callers still use it.
// Close leaves that to a message, and the pump then frees the form and destroys its window.
TEST_F(WinFormTest, AFormClosedForFreeingGoesWhenItsMessageArrives) {
    HWND window = Shown();
    bool freed = false;
    form->Freed = &freed;
    form->CloseAction = kCloseFree;
    TWinFormController* controller = Controller();
    struct AfterHook {
        std::vector<UINT> Messages;
        void On(HWND, TMessage& message) { Messages.push_back(message.Msg); }
    } hook;
    HookManager()->AddAfterHook(controller, TAfterHandler::Of<&AfterHook::On>(&hook));

    // Detach gives up the reference, so TearDown does not release a form that has already freed
    // itself.
    TestForm* closing = form.Detach();
    closing->Close();
    EXPECT_FALSE(freed) << "the close call returns first";
    EXPECT_TRUE(IsWindow(window));
    PumpPending();
    EXPECT_TRUE(freed);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(std::count(hook.Messages.begin(), hook.Messages.end(), FreeFormMessage()), 0)
        << "no hook runs for a controller that is gone";
    // WM_DESTROY is handled while the controller still exists, so its after hook runs, once. For
    // the freeing message the controller is gone by the time the hooks would run.
    EXPECT_EQ(std::count(hook.Messages.begin(), hook.Messages.end(), WM_DESTROY), 1);
    // The controller no longer exists, and its address serves here as the key under which the hook
    // was added.
    HookManager()->RemoveAfterHook(controller, TAfterHandler::Of<&AfterHook::On>(&hook));
}

TEST_F(WinFormTest, AFormWithoutAWindowClosedForFreeingGoesAtOnce) {
    bool freed = false;
    form->Freed = &freed;
    form->CloseAction = kCloseFree;
    // With no window there is no message to wait for, so the form is gone when Close returns and
    // must not be touched again.
    form.Detach()->Close();
    EXPECT_TRUE(freed);
}

TEST_F(WinFormTest, KeysAndClicksReachTheForm) {
    HWND window = Shown();
    ASSERT_EQ(GetFocus(), window);
    InjectKey('A', 0x1E, false, true);
    InjectChar(u'a');
    InjectKey('A', 0x1E, false, false);
    InjectKey(VK_RETURN, 0x1C, false, true);
    InjectKey(VK_RETURN, 0x1C, false, false);
    // No '\r' was injected. The expected one is made by TranslateMessage from the Return key,
    // which is why the translating pump is used here.
    PumpPendingTranslated();
    EXPECT_EQ(log.Keys, (std::vector<std::tuple<uint8_t, uint16_t>>{{kKeyDown, 'A'},
                                                                    {kKeyChar, 'a'},
                                                                    {kKeyUp, 'A'},
                                                                    {kKeyDown, VK_RETURN},
                                                                    {kKeyChar, '\r'},
                                                                    {kKeyUp, VK_RETURN}}));

    // Input is injected in screen coordinates and reported in client ones: origin + (15, 25)
    // arrives as (15, 25).
    TPoint origin = form->ClientToScreen({0, 0});
    InjectMouseMove(origin.X + 15, origin.Y + 25);
    InjectMouseButton(TMouseButton::Left, true);
    InjectMouseButton(TMouseButton::Left, false);
    PumpPending();
    EXPECT_EQ(log.Mouse,
              (std::vector<std::tuple<int32_t, uint8_t, int32_t, int32_t>>{{kButtonNone, kMouseMove, 15, 25},
                                                                           {kButtonLeft, kMouseDown, 15, 25},
                                                                           {kButtonLeft, kMouseUp, 15, 25}}));
}

// Capture starts with the first button pressed and ends when no button is down, so there are two
// feCapture events in all, although two buttons are pressed and released.
TEST_F(WinFormTest, TheCaptureLastsFromThePressToTheLastRelease) {
    Shown();
    TPoint origin = form->ClientToScreen({0, 0});
    InjectMouseMove(origin.X + 5, origin.Y + 5);
    InjectMouseButton(TMouseButton::Left, true);
    PumpPending();
    EXPECT_TRUE(form->HasMouseCapture());
    EXPECT_EQ(log.Count(feCapture), 1);
    InjectMouseButton(TMouseButton::Right, true);
    InjectMouseButton(TMouseButton::Left, false);
    PumpPending();
    EXPECT_TRUE(form->HasMouseCapture()) << "the right button is still down";
    // The release at 100 pixels left of the client area reaches the form because the capture is
    // still held, and its x is reported as -100.
    InjectMouseMove(origin.X - 100, origin.Y + 5);
    InjectMouseButton(TMouseButton::Right, false);
    PumpPending();
    EXPECT_FALSE(form->HasMouseCapture());
    EXPECT_EQ(log.Count(feCapture), 2);
    ASSERT_FALSE(log.Mouse.empty());
    EXPECT_EQ(log.Mouse.back(), std::make_tuple(kButtonRight, kMouseUp, -100, 5)) << "released outside the window";
}

TEST_F(WinFormTest, TheCursorOfTheFormShowsOverItsClientArea) {
    HWND window = Shown();
    TPoint origin = form->ClientToScreen({0, 0});
    // The mouse has to be over the client area first, since a new cursor is shown at once when the
    // form is under the mouse.
    InjectMouseMove(origin.X + 5, origin.Y + 5);
    PumpPending();
    form->SetCursor(-3);
    EXPECT_EQ(form->CursorIndex(), -3);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS)) << "set at once under the mouse";
    // Index -1 means no cursor, -14 and -23 come from the program's own resources, and -24 and 5
    // show the arrow just as 0 does.
    struct Case {
        int32_t Index;
        HCURSOR Cursor;
    } cases[] = {
        {0, LoadCursorW(nullptr, IDC_ARROW)},       {-1, nullptr},
        {-21, LoadCursorW(nullptr, IDC_HAND)},      {-14, LoadCursorW(ProgramInstance(), 107)},
        {-23, LoadCursorW(ProgramInstance(), 106)}, {-24, LoadCursorW(nullptr, IDC_ARROW)},
        {5, LoadCursorW(nullptr, IDC_ARROW)},
    };
    for (const Case& c : cases) {
        form->SetCursor(c.Index);
        // The wait cursor is put up first, so the one found afterwards must have been set by
        // WM_SETCURSOR and not by the form's SetCursor.
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SendMessageW(window, WM_SETCURSOR, WPARAM(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), c.Cursor) << c.Index;
    }
}

// The callback reports activation only. Losing it clears the flag and fires feDeactivated, and the
// count moves from 1 to 2 when the window is activated again.
TEST_F(WinFormTest, ActivationReachesTheCallbackAndTheActiveFlag) {
    struct Counter {
        int Count = 0;
        void On(TZvForm*) { ++Count; }
    } counter;
    form->SetActivationCallback(TFormActivation::Of<&Counter::On>(&counter));
    HWND window = Shown();
    EXPECT_EQ(counter.Count, 1);
    EXPECT_TRUE(form->Active());
    SetActiveWindow(nullptr);
    EXPECT_FALSE(form->Active());
    EXPECT_EQ(log.Count(feDeactivated), 1);
    SetActiveWindow(window);
    EXPECT_EQ(counter.Count, 2);
    EXPECT_TRUE(form->IsActive());
}

TEST_F(WinFormTest, AnExceptionFromAHandlerIsReportedAndTheCaptureCancelled) {
    HWND window = Shown();
    log.Also = [](int32_t id, TRefObject*) {
        if (id == feKey)
            throw EConvertError("bad key");
    };
    // Captured by hand, so there is something to cancel when the handler throws.
    form->Controller()->SetCapture();
    DebugCapture capture;
    SendMessageW(window, WM_KEYDOWN, 'K', 1);
    // The next key must get through without throwing, to show that the form goes on working after
    // the report.
    log.Also = nullptr;
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_NE(capture.boxes()[0].find("bad key"), std::string::npos);
    EXPECT_FALSE(form->HasMouseCapture()) << "cancelled before the report";
    SendMessageW(window, WM_KEYDOWN, 'L', 1);
    EXPECT_EQ(log.Keys.back(), std::make_tuple(kKeyDown, uint16_t('L')));
}

TEST_F(WinFormTest, ResizingFromTheFrameLetsTheFormAdjustTheRectangle) {
    HWND window = Shown();
    log.Also = [](int32_t id, TRefObject* data) {
        if (id == feAdjustBounds)
            static_cast<TAdjustBoundsData*>(data)->Bounds.Right = 500;
    };
    RECT dragged{0, 0, 640, 480};
    // The system passes the dragged rectangle by address and reads it back after the message. Code
    // 8 is the bottom right corner. The handler moves the right edge from 640 to 500, and the
    // other edges stay.
    SendMessageW(window, WM_SIZING, 8, LPARAM(&dragged));
    EXPECT_EQ(dragged, (TRect{0, 0, 500, 480}));
}

} // namespace
