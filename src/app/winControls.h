// Native child windows (TWinControl) and the cursor helpers of the window layer.
#pragma once

#include "app/winHooks.h"

struct TCreateParams {
    WideString WindowName;
    win::DWORD Style = 0;
    win::DWORD ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    void* Param = nullptr;
};

// A child window of a class named after the object's class. The class is (re)registered with
// the native-control procedure, which subclasses each new window with the control's WndProc;
// what WndProc does not handle goes to the procedure the derived class names in GetClassInfo.
class TWinControl : public TRefObject {
public:
    // Creates the window under the parent and gives it the parent's font.
    void Create(win::HWND parent);
    void Dispose() override;

    void GetBounds(win::RECT& rect);
    void SetBounds(const win::RECT& rect);
    void SetVisible(bool visible);
    void SetText(const WideString& text);
    win::HWND Handle() const { return FHandle; }

protected:
    // Zeroed, with the style WS_CHILD.
    virtual void CreateParams(TCreateParams& params);
    virtual void GetClassInfo(win::WNDCLASSW& windowClass) = 0;
    // Keeps the font of WM_SETFONT and answers WM_GETFONT with it; the rest goes to the class's
    // own procedure.
    virtual win::LRESULT WndProc(TMessage& message);

private:
    static win::LRESULT NativeControlProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                          win::LPARAM lParam);
    static win::LRESULT SubclassProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam);
    void CreateWnd(win::HWND parent);

    win::HWND FHandle = nullptr;
    win::WPARAM FFont = 0;
    win::WNDPROC FClassProc = nullptr;
    win::WNDPROC FPrevious = nullptr;
    WideString FClassName;
};

// Lets the window under the mouse, when it belongs to the calling thread, set its cursor again.
void RefreshCursorUnderMouse();
// The cursor position on the screen.
void GetMouseCursorPos(win::POINT& point);
