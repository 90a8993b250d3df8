// The window form controller: the native side of a form. It creates the form's
// window on demand, turns the form's properties into window styles, translates
// the window's input into the form's input operations and reports every real
// change of the window back to the form. GUI thread only.
#pragma once

#include "app/winHooks.h"
#include "app/winInputTranslation.h"
#include "app/zvForms.h"

class TCustomWinFormController : public TFormController {
public:
    virtual bool HandleAllocated() = 0;
    virtual void CreateHandle() = 0;
    virtual void RecreateHandle() = 0;
};

struct TFormStyles {
    win::DWORD Style = 0;
    win::DWORD ExStyle = 0;
};

// The window styles of a form's border style, border icons, visibility,
// stay-on-top and window state; an unknown border style is an assertion
// failure.
TFormStyles FormStyles(const TZvForm& form);

class TWinFormController : public TCustomWinFormController {
public:
    // Destroys the window.
    void Dispose() override;

    // Three quarters of the work area, centred in it.
    void GetDefaultBounds(TRect& rect) override;
    bool HasCapture() override;
    TPoint ClientToScreen(TPoint point) override;
    TPoint ScreenToClient(TPoint point) override;
    bool SetBounds(const TRect& bounds) override;
    bool SetCaption(const WideString& caption) override;
    // Always applies the cursor itself; sets it at once while the mouse is over
    // the client area.
    bool SetCursor(int32_t index) override;
    bool SetVisible(bool visible) override;
    bool SetShowInTaskbar(bool show) override;
    bool SetStayOnTop(uint8_t stayOnTop) override;
    bool SetWindowState(uint8_t state) override;
    bool SetBorderStyle(uint8_t style) override;
    bool SetBorderIcons(uint8_t icons) override;
    void Activate() override;
    // By the form's CloseQuery: keep, hide, free (after the window's queue, when
    // there is a window) or minimize.
    void Close() override;
    void SetCapture() override;
    void ReleaseCapture() override;
    void Invalidate() override;
    void InvalidateRect(const TRect& rect) override;
    void GetClientRect(TRect& rect) override;
    void GetNonClientSize(int32_t& width, int32_t& height) override;
    win::HWND Handle() override;
    bool IsActive() override;
    bool HandleAllocated() override { return FHandle != nullptr; }
    void CreateHandle() override;
    void RecreateHandle() override;

    // The state and value of the taskbar button's progress indicator. The taskbar
    // interface is not part of this system, so they are only kept.
    void SetProgress(uint8_t state, float value);
    uint8_t ProgressState() const { return FProgressState; }
    float ProgressValue() const { return FProgressValue; }

private:
    static void RegisterFormClass();
    static win::LRESULT CreationProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam);
    static win::LRESULT WindowProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam);
    // The controller's own handling; true when it handled the message.
    bool HandleMessage(TMessage& message);
    bool TranslateInput(const TMessage& message);
    void AfterDefault(TMessage& message);
    void StyleChanging(const TMessage& message);
    void WindowPosChanged();
    void ApplyVisibleAndState();
    void ChangeStyles(uint8_t kind, uint8_t value);
    void MouseInput(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind);
    void ApplyOne(const TFormUpdate& update) { ApplyUpdates({&update, 1}); }
    win::HWND NeedHandle();

    win::HWND FHandle = nullptr;
    win::WNDPROC FThunk = nullptr;
    uint8_t FStyleChange = 0; // bit 0: the controller itself changes the window's styles
    uint8_t FProgressState = 0;
    float FProgressValue = 0;
    TKeyState FKeyState;
    bool FCaptureOnPress = true;
    bool FDisposing = false;
};

// Makes a window controller for the form.
TRef<TFormController> NewWinFormController(TZvForm* form);
// Makes every form of the program get a window controller.
void InstallWinFormControllers();
// Loads the cursor of a form cursor index and makes it the current cursor.
void SetCursorByIndex(int32_t index);

// The background brush of the form window class; set it before the first form
// window exists.
win::HBRUSH FormBackgroundBrush();
void SetFormBackgroundBrush(win::HBRUSH brush);
// The private message that frees a form, and the registered
// "TaskbarButtonCreated".
win::UINT FreeFormMessage();
win::UINT TaskbarButtonCreatedMessage();

void InitWinForms();
void DoneWinForms();
