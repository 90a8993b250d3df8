// The window API table: the window code's only route to the window functions, replaceable as a
// whole. Window procedures are a code address paired with an object (no generated machine
// code); subclassing a window keeps a chain of such procedures with CallWindowProc semantics.
#pragma once

#include "base/SysObj2.h"
#include "platform/winUser.h"

struct TWndCreateParams {
    WideString ClassName;
    WideString WindowName;
    win::DWORD Style = 0;
    win::DWORD ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    win::HWND Parent = nullptr;
    win::HINSTANCE Instance = nullptr;
};

// The code of a window procedure: called with its object.
using TWndMethod = decltype(win::TWndProc::Code);

class TWndAPI {
public:
    virtual ~TWndAPI() = default;

    virtual win::ATOM RegisterClass(const win::WNDCLASSW& windowClass);
    virtual bool UnregisterClass(const WideString& className, win::HINSTANCE instance);
    // Always with the program's own module instance, the floating-point state kept.
    virtual win::HWND CreateWindow(const TWndCreateParams& params, void* param);
    virtual bool DestroyWindow(win::HWND window);
    // The show index (0..11) names a show command in alphabetical order: SW_HIDE, SW_MAXIMIZE,
    // SW_MINIMIZE, SW_RESTORE, SW_SHOW, SW_SHOWDEFAULT, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED,
    // SW_SHOWMINNOACTIVE, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWNORMAL. Not direct: through the placement.
    virtual bool ShowWindow(win::HWND window, int showIndex, bool direct);
    virtual win::LRESULT CallWindowProc(win::WNDPROC procedure, win::HWND window, win::UINT message, win::WPARAM wParam,
                                        win::LPARAM lParam);
    virtual win::LRESULT DefWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    virtual bool GetMessage(win::MSG& message, win::HWND window, win::UINT first, win::UINT last);
    virtual bool PeekMessage(win::MSG& message, win::HWND window, win::UINT first, win::UINT last, bool remove);
    virtual bool PostMessage(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    virtual win::LRESULT SendMessage(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    virtual bool SendNotifyMessage(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    virtual bool TranslateMessage(const win::MSG& message);
    virtual win::LRESULT DispatchMessage(const win::MSG& message);
    virtual WideString GetWindowText(win::HWND window);
    virtual bool SetWindowText(win::HWND window, const WideString& text);
    virtual win::LONG_PTR GetWindowLong(win::HWND window, int8_t index);
    virtual win::LONG_PTR SetWindowLong(win::HWND window, int8_t index, win::LONG_PTR value);
    // The normal-position rectangle of a minimized window, else its window rectangle; a child's
    // in its parent's client coordinates.
    virtual void GetWindowRectInParent(win::HWND window, win::RECT& rect);
    virtual int MessageBox(win::HWND window, const WideString& text, const WideString& caption, win::UINT type);
    virtual win::UINT RegisterWindowMessage(const WideString& name);
};

// The table in use; SetWndAPI puts another in its place (nullptr: the default) and answers the previous.
TWndAPI* WndAPI();
TWndAPI* SetWndAPI(TWndAPI* table);

// CreateWindowExW with the floating-point environment saved before and restored after the call.
win::HWND CreateWindowKeepFpu(win::DWORD exStyle, const WideString& className, const WideString& windowName,
                              win::DWORD style, int32_t x, int32_t y, int32_t width, int32_t height, win::HWND parent,
                              win::HINSTANCE instance, void* param);

// A window procedure that calls code with object; freed by its owner.
win::WNDPROC MakeWndProcThunk(TWndMethod code, void* object);
void FreeWndProcThunk(win::WNDPROC& thunk);

// GUI thread only. Installs code with object as the window's procedure and answers the
// procedure it replaced, to which the code passes what it does not handle.
win::WNDPROC SubclassWindow(TWndAPI* api, win::HWND window, TWndMethod code, void* object);
// Puts the replaced procedure back. When another subclass sits on top, this one's procedure
// is rewritten to forward to the replaced procedure until the window is gone.
void UnsubclassWindow(TWndAPI* api, win::HWND window, win::WNDPROC previous, TWndMethod code, void* object);
// The subclass records still kept (for tests).
int SubclassCount();
