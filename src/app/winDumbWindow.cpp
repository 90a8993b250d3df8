/*
 * Gives each object a private window of one shared class. The first message of a new window
 * reaches the class procedure, which finds the object in gCreating and points the window at the
 * object's own thunk. Later messages go through that thunk to ObjectProc and on to the virtual
 * WndProc.
 */
#include "app/winDumbWindow.h"

#include "app/winWndAPI.h"
#include "base/zpAssertions.h"

using namespace win;

namespace {

constexpr char16_t kClassName[] = u"TDumbWindow";

TWndProc gCreationProc;
TDumbWindow* gCreating = nullptr; // GUI thread only

} // namespace

LRESULT TDumbWindow::CreationProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TDumbWindow* self = std::exchange(gCreating, nullptr);
    ZV_ASSERT_MSG(self, "A hidden window without its object");
    self->FHandle = window;
    WndAPI()->SetWindowLong(window, GWL_WNDPROC, LONG_PTR(self->FThunk));
    return ObjectProc(self, window, message, wParam, lParam);
}

LRESULT TDumbWindow::ObjectProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TDumbWindow*>(object);
    TMessage record{message, wParam, lParam, 0};
    self->WndProc(window, record);
    // Cleared only after WndProc has seen the message; a later CreateHandle can then build a new
    // window on the same thunk.
    if (message == WM_DESTROY)
        self->FHandle = nullptr;
    return record.Result;
}

void TDumbWindow::WndProc(HWND window, TMessage& message) {
    message.Result = WndAPI()->DefWindowProc(window, message.Msg, message.WParam, message.LParam);
}

void TDumbWindow::CreateHandle() {
    if (FHandle)
        return;
    if (!FThunk)
        FThunk = MakeWndProcThunk(&ObjectProc, this);
    WNDCLASSW windowClass;
    // The class is registered by the first object and found again by later ones.
    if (!GetClassInfoW(ProgramInstance(), kClassName, windowClass)) {
        gCreationProc = {&CreationProc, nullptr};
        windowClass = {};
        windowClass.lpfnWndProc = &gCreationProc;
        windowClass.hInstance = ProgramInstance();
        windowClass.lpszClassName = kClassName;
        ZV_ASSERT_MSG(WndAPI()->RegisterClass(windowClass), "The hidden window class cannot be registered");
    }
    TWndCreateParams params;
    params.ClassName = kClassName;
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOOLWINDOW;
    // Windows sends the first messages before CreateWindow returns, so the object must be in place
    // here.
    gCreating = this;
    WndAPI()->CreateWindow(params, nullptr);
    gCreating = nullptr;
    ZV_ASSERT_MSG(FHandle, "The hidden window was not created");
}

void TDumbWindow::SetBounds(const RECT& rect) {
    CreateHandle();
    SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::DestroyHandle() {
    if (FHandle)
        WndAPI()->DestroyWindow(FHandle);
}

void TDumbWindow::Dispose() {
    DestroyHandle();
    // Freed after the window, whose last messages still arrive through it.
    FreeWndProcThunk(FThunk);
    TRefObject::Dispose();
}
