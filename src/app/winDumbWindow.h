// A hidden window whose handle the device and sound layers need. Its window is made on
// demand and is never shown.
#pragma once

#include "app/winHooks.h"

class TDumbWindow : public TRefObject {
public:
    // Destroys the window and frees the procedure.
    void Dispose() override;

    void CreateHandle();
    // Creates the window first, then moves it, keeping it hidden.
    void SetBounds(const win::RECT& rect);
    void DestroyHandle();
    win::HWND Handle() const { return FHandle; }

    // Here DefWindowProcW.
    virtual void WndProc(win::HWND window, TMessage& message);

private:
    static win::LRESULT CreationProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam);
    static win::LRESULT ObjectProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam);

    win::HWND FHandle = nullptr;
    win::WNDPROC FThunk = nullptr;
};
