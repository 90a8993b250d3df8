/*
 * Wraps native child windows in objects. Creation registers a class whose procedure takes a
 * window's first message, binds the window to the object waiting in gCreatingControl and puts
 * SubclassProc in front; messages then go through the virtual WndProc and on to the native class's
 * own procedure. FHandle is set by that first message and reset at WM_NCDESTROY. Two free
 * functions at the end deal with the mouse cursor.
 */
#include "app/winControls.h"

#include "app/winWndAPI.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"

using namespace win;

namespace {

TWndProc gNativeControlProc;
TWinControl* gCreatingControl = nullptr; // GUI thread only

} // namespace

void TWinControl::Create(HWND parent) {
    FClassName = AsciiToWide(ClassName());
    CreateWnd(parent);
    SetParent(FHandle, parent);
    WPARAM font = WPARAM(WndAPI()->SendMessage(parent, WM_GETFONT, 0, 0));
    WndAPI()->SendMessage(FHandle, WM_SETFONT, font, 0);
}

void TWinControl::Dispose() {
    // Destroying the window sends messages through SubclassProc to this object, so it must happen
    // before the base Dispose.
    if (FHandle)
        WndAPI()->DestroyWindow(FHandle);
    TRefObject::Dispose();
}

void TWinControl::CreateParams(TCreateParams& params) {
    params = {};
    params.Style = WS_CHILD;
}

LRESULT TWinControl::WndProc(TMessage& message) {
    if (message.Msg == WM_SETFONT) {
        // The message still goes on to the class's own procedure below.
        FFont = message.WParam;
    } else if (message.Msg == WM_GETFONT && FFont) {
        return LRESULT(FFont);
    }
    return WndAPI()->CallWindowProc(FClassProc, FHandle, message.Msg, message.WParam, message.LParam);
}

void TWinControl::CreateWnd(HWND parent) {
    WNDCLASSW windowClass;
    GetClassInfo(windowClass);
    // This is kept before the field is overwritten for registration, since WndProc forwards to it.
    FClassProc = windowClass.lpfnWndProc;
    gNativeControlProc = {&NativeControlProc, nullptr};
    WNDCLASSW registered;
    bool known = GetClassInfoW(ProgramInstance(), FClassName, registered);
    // A class of this name with another procedure would create windows that never reach
    // NativeControlProc, so it is registered anew.
    if (!known || registered.lpfnWndProc != &gNativeControlProc) {
        if (known)
            WndAPI()->UnregisterClass(FClassName, ProgramInstance());
        windowClass.lpszClassName = FClassName;
        windowClass.lpfnWndProc = &gNativeControlProc;
        windowClass.hInstance = ProgramInstance();
        WndAPI()->RegisterClass(windowClass);
    }
    TCreateParams params;
    CreateParams(params);
    // Creation sends messages before it returns a handle; the first of them picks up the object
    // here.
    gCreatingControl = this;
    HWND window = CreateWindowKeepFpu(params.ExStyle, FClassName, params.WindowName, params.Style, params.X, params.Y,
                                      params.Width, params.Height, parent, ProgramInstance(), params.Param);
    gCreatingControl = nullptr;
    if (!window)
        RaiseLastOSError();
}

LRESULT TWinControl::NativeControlProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ZV_ASSERT_MSG(GetCurrentThreadId() == MainThreadID(), "A native control outside the main thread");
    // The pointer is taken and cleared at once, so that no other window can bind to this object.
    TWinControl* self = std::exchange(gCreatingControl, nullptr);
    ZV_ASSERT_MSG(self, "A native control window without its object");
    self->FHandle = window;
    self->FPrevious = SubclassWindow(WndAPI(), window, &SubclassProc, self);
    // The first message arrived before the subclassing and is passed on by hand.
    return SubclassProc(self, window, message, wParam, lParam);
}

LRESULT TWinControl::SubclassProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TWinControl*>(object);
    TMessage record{message, wParam, lParam, 0};
    LRESULT result = self->WndProc(record);
    // This is the last message a window gets. Resetting FHandle keeps Dispose from destroying a
    // window that already went with its parent.
    if (message == WM_NCDESTROY) {
        UnsubclassWindow(WndAPI(), window, self->FPrevious, &SubclassProc, self);
        self->FHandle = nullptr;
    }
    return result;
}

void TWinControl::GetBounds(RECT& rect) {
    WINDOWPLACEMENT placement;
    GetWindowPlacement(FHandle, placement);
    rect = placement.rcNormalPosition;
}

void TWinControl::SetBounds(const RECT& rect) {
    SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinControl::SetVisible(bool visible) {
    win::ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE);
}

void TWinControl::SetText(const WideString& text) {
    SetWindowTextW(FHandle, text);
}

void RefreshCursorUnderMouse() {
    POINT point;
    GetCursorPos(point);
    HWND window = WindowFromPoint(point);
    // Windows of other threads are left alone; SendMessageW would have to wait for them.
    if (!window || GetWindowThreadProcessId(window) != GetCurrentThreadId())
        return;
    LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    SendMessageW(window, WM_SETCURSOR, WPARAM(window), LPARAM(LOWORD(uintptr_t(hit))));
}

void GetMouseCursorPos(POINT& point) {
    GetCursorPos(point);
}
