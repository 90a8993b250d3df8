/*
 * Tests the hidden helper window, the session lock state, the diagnostics log and the native
 * control base. Most checks compare a window handle or a counter before and after a step, so that
 * creation and clean-up are both seen. The session test puts its own module in place of the system
 * library and must remove it again. The control test plants an outdated window class to see that
 * the control replaces it.
 */
#include "app/winDumbWindow.h"
#include "app/winApplication.h"
#include "app/winControls.h"
#include "app/winDiagnostics.h"
#include "app/winSessionInformation.h"
#include "app/winWndAPI.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

// There is no handle until SetBounds makes one. After DestroyHandle the object stays usable, and
// CreateHandle gives it a new window.
TEST(DumbWindowTest, SetBoundsCreatesTheWindowAndNeverShowsIt) {
    auto window = MakeRef<TDumbWindow>();
    EXPECT_EQ(window->Handle(), nullptr);
    window->SetBounds({10, 20, 330, 260});
    HWND handle = window->Handle();
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_FALSE(IsWindowVisible(handle));
    RECT rect;
    GetWindowRect(handle, rect);
    EXPECT_EQ(rect, (RECT{10, 20, 330, 260}));
    EXPECT_EQ(DWORD(GetWindowLongW(handle, GWL_STYLE)) & WS_POPUP, WS_POPUP);
    window->DestroyHandle();
    EXPECT_EQ(window->Handle(), nullptr);
    EXPECT_FALSE(IsWindow(handle));
    window->CreateHandle();
    EXPECT_TRUE(IsWindow(window->Handle()));
}

TEST(SessionTest, WithoutTheSessionLibraryTheSessionIsNeverLocked) {
    EXPECT_FALSE(IsSessionLocked());
    EXPECT_FALSE(IsSessionLocked());
}

// Rises with each registration and falls with each release, so 0 means that both are balanced. It
// is global because the replacement functions capture nothing.
int gRegistered = 0;

TEST(SessionTest, SessionNotificationsSetAndClearTheLockedFlag) {
    static const TProcEntry kEntries[] = {
        {"WTSRegisterSessionNotification", reinterpret_cast<void*>(+[](HWND, DWORD) { return ++gRegistered; })},
        {"WTSUnRegisterSessionNotification", reinterpret_cast<void*>(+[](HWND) { return --gRegistered; })},
    };
    // Must come before the manager is made, as the manager registers itself on creation and the
    // count is checked right after.
    RegisterBuiltinModule(u"WtsApi32", kEntries);
    TZvApplication* app = CreateApplication();
    app->Initialize();
    auto manager = MakeRef<TSessionManager>();
    EXPECT_EQ(gRegistered, 1);
    // Code 7 reports that the session was locked, and 8 below that it was unlocked.
    SendMessageW(app->Handle(), WM_WTSSESSION_CHANGE, 7, 0);
    EXPECT_TRUE(manager->Locked());
    SendMessageW(app->Handle(), WM_WTSSESSION_CHANGE, 8, 0);
    EXPECT_FALSE(manager->Locked());
    app->Terminate();
    app->Run();
    // The manager still exists at this point, so the release came from the end of the loop and not
    // from its destructor.
    EXPECT_EQ(gRegistered, 0) << "given up when the loop ended";
    Free(app);
    UnregisterModule(u"WtsApi32");
}

TEST(DiagnosticsLogTest, ExistsAndDiscards) {
    ASSERT_NE(GetDiagnosticsLog(), nullptr);
    GetDiagnosticsLog()->Write(u"line");
}

// A native control over a class of its own whose procedure answers WM_GETTEXTLENGTH with 5.
class TTestControl : public TWinControl {
protected:
    void GetClassInfo(WNDCLASSW& windowClass) override {
        // Static, because the window class keeps its address for as long as it is registered.
        static TWndProc native{[](void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                   return message == WM_GETTEXTLENGTH ? 5
                                                                      : DefWindowProcW(window, message, wParam, lParam);
                               },
                               nullptr};
        windowClass = {};
        windowClass.lpfnWndProc = &native;
    }
};

TEST(WinControlTest, TakesTheParentsFontAndReRegistersItsClass) {
    MessageRecorder parents{u"TControlParent"};
    // Answers just WM_GETFONT. The value is no real font and is merely compared with what the
    // control reports.
    parents.OnMessage = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 0x1234;
        return message == WM_GETFONT;
    };
    HWND parent = parents.Create();
    WNDCLASSW stale;
    static TWndProc other{[](void*, HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); },
                          nullptr};
    stale.lpfnWndProc = &other;
    // The same name as the control's class, but with another procedure. The control must not take
    // over this registration.
    stale.lpszClassName = u"TTestControl";
    RegisterClassW(stale);

    // Taken first, so that subclasses from elsewhere do not count. Creating the control adds one
    // and freeing it takes that one away.
    int subclasses = SubclassCount();
    auto* control = New<TTestControl>(parent);
    HWND window = control->Handle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_EQ(SendMessageW(window, WM_GETFONT, 0, 0), 0x1234);
    EXPECT_EQ(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0), 5) << "passed to the class's own procedure";
    WNDCLASSW registered;
    ASSERT_TRUE(GetClassInfoW(ProgramInstance(), u"TTestControl", registered));
    EXPECT_NE(registered.lpfnWndProc, &other);
    control->SetBounds({1, 2, 31, 42});
    RECT bounds;
    control->GetBounds(bounds);
    EXPECT_EQ(bounds, (RECT{1, 2, 31, 42}));
    EXPECT_EQ(SubclassCount(), subclasses + 1);
    Free(control);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SubclassCount(), subclasses);
}

} // namespace
