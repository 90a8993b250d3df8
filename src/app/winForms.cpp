/*
 * Runs a form's native window and keeps the form and the window in step in both directions.
 * Requests from the form change the window, and the messages that follow are turned into updates
 * that carry the window's real state back to the form. A window is created on demand through the
 * shared gCreating pointer, after which messages pass through the hooks, the controller's handler,
 * the default procedure and a last step that reads the outcome. InitWinForms has to come before
 * any window, as it sets the message ids and the class brush.
 */
#include "app/winForms.h"

#include "app/winApplication.h"
#include "app/winWndAPI.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpSysInfo.h"
#include "base/zvLog.h"

#include <mutex>

using namespace win;

namespace {

constexpr char16_t kClassName[] = u"TZvForm";
constexpr UINT kHideFocusAndAccelerators = 0x30003; // UIS_INITIALIZE with UISF_HIDEFOCUS and UISF_HIDEACCEL
// While this bit is in FStyleChange, StyleChanging lets new styles through untouched.
constexpr uint8_t kOwnStyleChange = 1;
constexpr uint8_t kFixedSizable = 3; // a border style that looks sizable but does not resize

UINT gFreeFormMessage = 0;
UINT gTaskbarButtonCreated = 0;
HBRUSH gBackgroundBrush = nullptr;
bool gClassRegistered = false;
TWndProc gCreationProc;
// Guards gCreating. It is recursive because messages sent during creation run form code on the
// same thread, which may create another form's window.
std::recursive_mutex gCreationLock;
TWinFormController* gCreating = nullptr; // the controller whose window is being created

struct TCursorEntry {
    bool Resource;
    uintptr_t Id; // 0: no cursor
};

// Form cursor indexes 0 down to -23.
constexpr TCursorEntry kCursors[] = {
    {false, IDC_ARROW},    {false, 0},           {false, IDC_ARROW},    {false, IDC_CROSS},
    {false, IDC_IBEAM},    {false, IDC_SIZEALL}, {false, IDC_SIZENESW}, {false, IDC_SIZENS},
    {false, IDC_SIZENWSE}, {false, IDC_SIZEWE},  {false, IDC_UPARROW},  {false, IDC_WAIT},
    {false, IDC_ARROW},    {false, IDC_ARROW},   {true, 107},           {true, 135},
    {false, IDC_ARROW},    {false, IDC_ARROW},   {false, IDC_NO},       {false, IDC_APPSTARTING},
    {false, IDC_HELP},     {false, IDC_HAND},    {false, IDC_SIZEALL},  {true, 106},
};

int ShowCommandOf(uint8_t windowState) {
    return windowState == kStateMinimized   ? SW_SHOWMINIMIZED
           : windowState == kStateMaximized ? SW_SHOWMAXIMIZED
                                            : SW_SHOWNORMAL;
}

// A failed query counts as normal, as does any show command that is neither minimized nor
// maximized.
uint8_t WindowStateOf(HWND window) {
    WINDOWPLACEMENT placement;
    if (!GetWindowPlacement(window, placement))
        return kStateNormal;
    switch (placement.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        return kStateMinimized;
    case SW_SHOWMAXIMIZED:
        return kStateMaximized;
    default:
        return kStateNormal;
    }
}

// The icons a border style keeps.
uint8_t EffectiveIcons(uint8_t borderStyle, uint8_t icons) {
    switch (borderStyle) {
    case 1:
    case 2:
    case 3:
        return icons;
    case 5:
        return icons & ~kIconMaximize;
    case 6:
        return icons & ~(kIconMinimize | kIconMaximize);
    // Styles 0 and 4 have no caption to hold icons, so a form with them gets no system menu
    // either.
    default:
        return 0;
    }
}

// Call it only inside a catch block, since it reports the current exception. WindowProc uses it to
// keep exceptions from escaping into the system code that called it.
void ReportException() {
    if (TWinApplication* application = WinApplication())
        application->HandleException();
    else
        ShowException(CurrentExceptObject(), CurrentExceptAddr());
}

} // namespace

void TWinFormController::RegisterFormClass() {
    if (gClassRegistered)
        return;
    gCreationProc = {&CreationProc, nullptr};
    WNDCLASSW windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = &gCreationProc;
    windowClass.hInstance = ProgramInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = gBackgroundBrush;
    windowClass.lpszClassName = kClassName;
    if (!WndAPI()->RegisterClass(windowClass))
        RaiseLastOSError();
    // Set only after success, so a failed registration is tried again with the next window.
    gClassRegistered = true;
}

// Starts from the row of the border style and adds what the form's state asks for. A visible form
// of style 5 with system menu, minimize and maximize icons gets WS_CAPTION, WS_VISIBLE, WS_SYSMENU
// and WS_MINIMIZEBOX; EffectiveIcons has dropped the maximize icon.
TFormStyles FormStyles(const TZvForm& form) {
    static constexpr DWORD kFrame = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    static constexpr TFormStyles kStyles[] = {
        {WS_POPUP, 0},
        {kFrame, WS_EX_WINDOWEDGE},
        {kFrame, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW},
        {kFrame, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW},
        {WS_POPUP | WS_BORDER, WS_EX_WINDOWEDGE},
        {WS_CAPTION, WS_EX_WINDOWEDGE},
        {WS_CAPTION, WS_EX_WINDOWEDGE},
    };
    ZV_ASSERT_MSG(form.BorderStyle() < std::size(kStyles), "Unknown form border style");
    TFormStyles styles = kStyles[form.BorderStyle()];
    styles.ExStyle |= WS_EX_CONTROLPARENT | (form.StayOnTop() == 1 ? WS_EX_TOPMOST : 0);
    styles.Style |= (form.Visible() ? WS_VISIBLE : 0) | (form.WindowState() == kStateMinimized ? WS_MINIMIZE : 0) |
                    (form.WindowState() == kStateMaximized ? WS_MAXIMIZE : 0);
    uint8_t icons = EffectiveIcons(form.BorderStyle(), form.BorderIcons());
    // Windows shows the minimize and maximize boxes only together with a system menu, so they
    // depend on its icon.
    if (icons & kIconSystemMenu)
        styles.Style |= WS_SYSMENU | ((icons & kIconMinimize) ? WS_MINIMIZEBOX : 0) |
                        ((icons & kIconMaximize) ? WS_MAXIMIZEBOX : 0);
    if (icons & kIconHelp)
        styles.ExStyle |= WS_EX_CONTEXTHELP;
    return styles;
}

// The negated index selects the entry: -21 gives entry 21, the hand. Indexes above 0 or below -23
// fall back to entry 0, the arrow. Entry 1 has no cursor, so index -1 hides the pointer.
void SetCursorByIndex(int32_t index) {
    const TCursorEntry& entry = kCursors[index <= 0 && index >= 1 - int32_t(std::size(kCursors)) ? -index : 0];
    win::SetCursor(entry.Id ? LoadCursorW(entry.Resource ? ProgramInstance() : nullptr, entry.Id) : nullptr);
}

// ---- controller

void TWinFormController::Dispose() {
    // Set first, because DestroyWindow sends messages at once and the form must not hear of them.
    FDisposing = true;
    if (FHandle)
        WndAPI()->DestroyWindow(FHandle);
    // The thunk has to outlive the window, which calls it until the end of its destruction.
    FreeWndProcThunk(FThunk);
    TCustomWinFormController::Dispose();
}

// Takes about three quarters of the work area and centres the result. With a work area of 1920 by
// 1040 at 0,0, frame metrics of 4 and a caption of 23, the width is 1916 * 3 / 4 = 1437 and the
// height 1059 * 3 / 4, rounded to 794, which puts the corner at 241,123.
void TWinFormController::GetDefaultBounds(TRect& rect) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int32_t workWidth = work.Right - work.Left, workHeight = work.Bottom - work.Top;
    int32_t width = MulDiv(workWidth - GetSystemMetrics(SM_CXFRAME), 3, 4);
    int32_t height = MulDiv(workHeight + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME), 3, 4);
    rect.Left = work.Left + (workWidth - width) / 2;
    rect.Top = work.Top + (workHeight - height) / 2;
    rect.Right = rect.Left + width;
    rect.Bottom = rect.Top + height;
}

bool TWinFormController::HasCapture() {
    // Without the null test a missing window would equal the null that GetCapture answers when
    // nobody holds the capture.
    return FHandle && GetCapture() == FHandle;
}

TPoint TWinFormController::ClientToScreen(TPoint point) {
    POINT converted{point.X, point.Y};
    win::ClientToScreen(NeedHandle(), converted);
    return {converted.x, converted.y};
}

TPoint TWinFormController::ScreenToClient(TPoint point) {
    POINT converted{point.X, point.Y};
    win::ScreenToClient(NeedHandle(), converted);
    return {converted.x, converted.y};
}

bool TWinFormController::SetBounds(const TRect& bounds) {
    if (!FHandle)
        return false;
    // The resulting WM_WINDOWPOSCHANGED reports the real bounds back to the form.
    SetWindowPos(FHandle, nullptr, bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
    return true;
}

bool TWinFormController::SetCaption(const WideString& caption) {
    if (!FHandle)
        return false;
    // The form's caption follows from WM_SETTEXT, which AfterDefault turns into an update.
    WndAPI()->SetWindowText(FHandle, caption);
    return true;
}

bool TWinFormController::SetCursor(int32_t index) {
    ApplyOne(TFormUpdate::CursorOf(index));
    // WM_SETCURSOR comes only with mouse activity, so a pointer already resting over the client
    // area is changed at once. The hit test takes screen coordinates, just as GetCursorPos
    // delivers them.
    POINT point;
    if (FHandle && GetCursorPos(point) && WindowFromPoint(point) == FHandle &&
        WndAPI()->SendMessage(FHandle, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTCLIENT)
        SetCursorByIndex(index);
    return true;
}

bool TWinFormController::SetVisible(bool visible) {
    if (visible == Form()->Visible())
        return false;
    if (visible) {
        // The form still counts as hidden here, so a new window is created without WS_VISIBLE and
        // appears only with the ShowWindow below, in the form's state.
        CreateHandle();
        ShowWindow(FHandle, ShowCommandOf(Form()->WindowState()));
        return true;
    }
    if (!FHandle)
        return false;
    ShowWindow(FHandle, SW_HIDE);
    return true;
}

bool TWinFormController::SetShowInTaskbar(bool show) {
    if (!FHandle)
        return false;
    // The taskbar choice is made through the window's owner, which CreateHandle picks from the
    // form. The new value must therefore be applied before the window is rebuilt.
    ApplyOne(TFormUpdate::Of(kUpdateTaskbar, show));
    RecreateHandle();
    return true;
}

bool TWinFormController::SetStayOnTop(uint8_t stayOnTop) {
    if (!FHandle)
        return false;
    ApplyOne(TFormUpdate::Of(kUpdateStayOnTop, stayOnTop));
    // Only the value 1 means topmost; any other value puts the window back among the normal ones.
    SetWindowPos(FHandle, stayOnTop == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    return true;
}

bool TWinFormController::SetWindowState(uint8_t state) {
    // A hidden window is left alone, since each of the show commands would make it visible.
    // SetVisible uses the form's state when the window is shown.
    if (!FHandle || !IsWindowVisible(FHandle))
        return false;
    ApplyOne(TFormUpdate::Of(kUpdateWindowState, state));
    ShowWindow(FHandle, ShowCommandOf(state));
    return true;
}

bool TWinFormController::SetBorderStyle(uint8_t style) {
    if (!FHandle)
        return false;
    ChangeStyles(kUpdateBorderStyle, style);
    return true;
}

bool TWinFormController::SetBorderIcons(uint8_t icons) {
    if (!FHandle)
        return false;
    ChangeStyles(kUpdateBorderIcons, icons);
    return true;
}

// The value goes to the form first because FormStyles reads it from there. The flag covers both
// style writes and is cleared on the error path too; left set, it would switch off StyleChanging
// for good.
void TWinFormController::ChangeStyles(uint8_t kind, uint8_t value) {
    ApplyOne(TFormUpdate::Of(kind, value));
    FStyleChange |= kOwnStyleChange;
    try {
        TFormStyles styles = FormStyles(*Form());
        WndAPI()->SetWindowLong(FHandle, GWL_STYLE, LONG_PTR(styles.Style));
        WndAPI()->SetWindowLong(FHandle, GWL_EXSTYLE, LONG_PTR(styles.ExStyle));
        // Windows keeps using the old frame after a style change until SWP_FRAMECHANGED makes it
        // recalculate.
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    } catch (...) {
        FStyleChange &= ~kOwnStyleChange;
        throw;
    }
    FStyleChange &= ~kOwnStyleChange;
    Notify(kind);
}

void TWinFormController::Activate() {
    SetActiveWindow(NeedHandle());
}

void TWinFormController::Close() {
    // Hiding is the default; CloseQuery may put another action in its place.
    uint8_t action = kCloseHide;
    Form()->CloseQuery(action);
    switch (action) {
    case kCloseKeep:
        return;
    case kCloseHide:
        Form()->SetVisible(false);
        return;
    case kCloseFree:
        // The form cannot be freed inside its own message handler, so a posted message lets
        // WindowProc do it once the current message is finished. Without a window no message could
        // arrive, and the form is freed directly.
        if (FHandle)
            WndAPI()->PostMessage(FHandle, gFreeFormMessage, 0, 0);
        else
            Free(Form());
        return;
    case kCloseMinimize:
        Form()->SetWindowState(kStateMinimized);
        return;
    default:
        AssertFailed("Unknown form close action", __FILE__, __LINE__);
    }
}

void TWinFormController::SetCapture() {
    win::SetCapture(NeedHandle());
    // Only a capture that was really obtained is announced. Its loss is announced by
    // WM_CAPTURECHANGED.
    if (HasCapture())
        Notify(kUpdateCapture);
}

void TWinFormController::ReleaseCapture() {
    NeedHandle();
    // Leaves a capture held by another window untouched.
    if (HasCapture())
        win::ReleaseCapture();
}

void TWinFormController::Invalidate() {
    win::InvalidateRect(NeedHandle(), nullptr, false);
}

void TWinFormController::InvalidateRect(const TRect& rect) {
    win::InvalidateRect(NeedHandle(), &rect, false);
}

void TWinFormController::GetClientRect(TRect& rect) {
    // Handle creates a missing window, so merely asking for the client size can bring the window
    // into being.
    win::GetClientRect(Handle(), rect);
}

// Subtracts the client size from the outer size: bounds of 816 by 639 around a client area of 800
// by 600 give 16 and 39.
void TWinFormController::GetNonClientSize(int32_t& width, int32_t& height) {
    TRect client;
    GetClientRect(client);
    const TRect& bounds = Form()->Bounds();
    width = bounds.Right - bounds.Left - (client.Right - client.Left);
    height = bounds.Bottom - bounds.Top - (client.Bottom - client.Top);
}

HWND TWinFormController::Handle() {
    CreateHandle();
    return FHandle;
}

bool TWinFormController::IsActive() {
    return FHandle && GetForegroundWindow() == FHandle;
}

// Unlike Handle, this never creates the window: callers need one that already exists.
HWND TWinFormController::NeedHandle() {
    ZV_ASSERT_MSG(FHandle, "The form has no window");
    return FHandle;
}

void TWinFormController::CreateHandle() {
    if (FHandle)
        return;
    RegisterFormClass();
    TFormStyles styles = FormStyles(*Form());
    const TRect& bounds = Form()->Bounds();
    TWndCreateParams params;
    params.ClassName = kClassName;
    params.WindowName = Form()->Caption();
    params.Style = styles.Style;
    params.ExStyle = styles.ExStyle;
    params.X = bounds.Left;
    params.Y = bounds.Top;
    params.Width = bounds.Right - bounds.Left;
    params.Height = bounds.Bottom - bounds.Top;
    TWinApplication* application = WinApplication();
    // An owned window gets no taskbar button, so a form that should stay out of the taskbar is
    // owned by the application's window. Without an application it has no owner.
    params.Parent = Form()->ShowInTaskbar() || !application ? nullptr : application->Handle();
    {
        std::lock_guard lock(gCreationLock);
        // Made once and kept, so a recreated window uses the same thunk.
        if (!FThunk)
            FThunk = MakeWndProcThunk(&WindowProc, this);
        gCreating = this;
        // Clears the pointer on every way out, including an exception, so that no later window can
        // pick up this controller.
        struct TClear {
            ~TClear() { gCreating = nullptr; }
        } clear;
        WndAPI()->CreateWindow(params, nullptr);
    }
    // FHandle is set by CreationProc during the call, so null here means that no window came to
    // life.
    if (!FHandle)
        RaiseLastOSError();
    TRect rect;
    WndAPI()->GetWindowRectInParent(FHandle, rect);
    // Puts the window where it already is; the purpose is the frame recalculation.
    SetWindowPos(FHandle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
    // Windows knows this message from Windows 2000 on.
    if (IsWin2000OrLater())
        WndAPI()->SendMessage(FHandle, WM_CHANGEUISTATE, kHideFocusAndAccelerators, 0);
}

void TWinFormController::RecreateHandle() {
    if (FHandle)
        WndAPI()->DestroyWindow(FHandle);
    CreateHandle();
}

void TWinFormController::SetProgress(uint8_t state, float value) {
    FProgressState = state;
    FProgressValue = value;
}

// ---- window procedure

LRESULT TWinFormController::CreationProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Taking the pointer out at once leaves gCreating free for another form created while this
    // window is still being built.
    TWinFormController* self = std::exchange(gCreating, nullptr);
    ZV_ASSERT_MSG(self, "A form window without its controller");
    self->FHandle = window;
    WndAPI()->SetWindowLong(window, GWL_WNDPROC, LONG_PTR(self->FThunk));
    // The first message is handled like any other, now that the handle and the procedure are in
    // place.
    return WindowProc(self, window, message, wParam, lParam);
}

// A message passes the hooks, then HandleMessage, then the default procedure and AfterDefault if
// nobody handled it, and last the after-hooks, which run in either case.
LRESULT TWinFormController::WindowProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TWinFormController*>(object);
    if (message == gFreeFormMessage) {
        // Freeing the form frees this controller: nothing may touch it afterwards.
        Free(self->Form());
        return 0;
    }
    TMessage record{message, wParam, lParam, 0};
    bool handled = false;
    try {
        HookManager()->Dispatch(self, window, record, handled);
        if (!handled)
            handled = self->HandleMessage(record);
    } catch (...) {
        // If HandleMessage throws, handled stays false, so the message still gets its default
        // processing.
        ReportException();
    }
    if (!handled) {
        // Uses the original parameters, so changes to the fields of record do not reach the
        // default procedure, while changes behind an LParam pointer do.
        record.Result = WndAPI()->DefWindowProc(window, message, wParam, lParam);
        try {
            self->AfterDefault(record);
        } catch (...) {
            ReportException();
        }
    }
    HookManager()->DispatchAfter(self, window, record);
    return record.Result;
}

// The translators are tried in turn until one accepts the message. Mouse input goes through
// MouseInput for capture and coordinates, while wheel and keys go straight to the form.
// HandleMessage answers false for translated input, so the default procedure still sees it.
bool TWinFormController::TranslateInput(const TMessage& message) {
    TZvForm* form = Form();
    return TranslateMouseMessage(FHandle, message, TMouseHandler::Of<&TWinFormController::MouseInput>(this)) ||
           TranslateWheelMessage(FHandle, message, TWheelHandler::Of<&TZvForm::MouseWheel>(form)) ||
           TranslateKeyMessage(FHandle, message, FKeyState, TKeyHandler::Of<&TZvForm::KeyEvent>(form));
}

bool TWinFormController::HandleMessage(TMessage& message) {
    // Done before the disposing test, so the handle is cleared during disposal as well.
    // RecreateHandle depends on this, as CreateHandle does nothing while a handle is set.
    if (message.Msg == WM_DESTROY)
        FHandle = nullptr;
    // The form announced its end: it hears of nothing more.
    if (FDisposing || TranslateInput(message))
        return false;
    switch (message.Msg) {
    case WM_ACTIVATE:
        if (message.WParam && Form()->ActivationCallback())
            Form()->ActivationCallback()(Form());
        ApplyVisibleAndState();
        return false;
    case WM_CLOSE:
        Close();
        return true;
    case WM_SETCURSOR:
        // Outside the client area the default procedure chooses the cursor, such as the sizing
        // arrows on the border.
        if (LOWORD(uintptr_t(message.LParam)) != HTCLIENT)
            return false;
        SetCursorByIndex(Form()->CursorIndex());
        message.Result = 1;
        return true;
    case WM_WINDOWPOSCHANGED:
        WindowPosChanged();
        return false;
    case WM_STYLECHANGING:
        StyleChanging(message);
        return false;
    case WM_SYSCOMMAND:
        // The low four bits of the command carry system details such as the dragged edge: 0xF008
        // masked with 0xFFF0 gives 0xF000, SC_SIZE. Answering true swallows the command, so a
        // fixed form cannot be resized from its menu either.
        if ((message.WParam & 0xFFF0) != SC_SIZE || Form()->BorderStyle() != kFixedSizable)
            return false;
        message.Result = 0;
        return true;
    case WM_MENUCHAR:
        message.Result = 0x10000; // closes the menu without a beep
        return true;
    case WM_SIZING:
        // The form receives the live drag rectangle, so a correction made there shapes the drag
        // itself.
        if (message.LParam)
            Form()->AdjustBounds(*reinterpret_cast<RECT*>(message.LParam));
        return false;
    case WM_CAPTURECHANGED:
        Notify(kUpdateCapture);
        return false;
    default:
        return false;
    }
}

// Reads both values from the window, so the form catches up with changes made from outside, such
// as a restore from the taskbar.
void TWinFormController::ApplyVisibleAndState() {
    const TFormUpdate updates[] = {TFormUpdate::Of(kUpdateVisible, IsWindowVisible(FHandle)),
                                   TFormUpdate::Of(kUpdateWindowState, WindowStateOf(FHandle))};
    ApplyUpdates(updates);
}

void TWinFormController::WindowPosChanged() {
    TRect rect;
    WndAPI()->GetWindowRectInParent(FHandle, rect);
    // Read back from the window because the topmost bit can change without SetStayOnTop.
    bool topmost = DWORD(WndAPI()->GetWindowLong(FHandle, GWL_EXSTYLE)) & WS_EX_TOPMOST;
    const TFormUpdate updates[] = {
        TFormUpdate::Position(rect.Left, rect.Top), TFormUpdate::Size(rect.Right - rect.Left, rect.Bottom - rect.Top),
        TFormUpdate::Of(kUpdateStayOnTop, topmost), TFormUpdate::Of(kUpdateWindowState, WindowStateOf(FHandle))};
    ApplyUpdates(updates);
}

// Holds the form's own frame bits against style changes that do not come from ChangeStyles. Bits
// in the masks are taken from the form and the rest from the request: if someone removes
// WS_CAPTION from a form of style 1 it is put back, while a change of WS_VISIBLE or WS_DISABLED
// goes through.
void TWinFormController::StyleChanging(const TMessage& message) {
    if ((FStyleChange & kOwnStyleChange) || !message.LParam)
        return;
    static constexpr DWORD kStyleBits = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                        WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    static constexpr DWORD kExStyleBits = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW;
    auto* change = reinterpret_cast<STYLESTRUCT*>(message.LParam);
    TFormStyles styles = FormStyles(*Form());
    int index = int(intptr_t(message.WParam));
    if (index == GWL_STYLE)
        change->styleNew = (change->styleNew & ~kStyleBits) | (styles.Style & kStyleBits);
    else if (index == GWL_EXSTYLE)
        change->styleNew = (change->styleNew & ~kExStyleBits) | (styles.ExStyle & kExStyleBits);
}

// These cases need the outcome of the default procedure: it stores the new caption before
// WM_SETTEXT is read back, and it supplies the hit test result that is corrected here.
void TWinFormController::AfterDefault(TMessage& message) {
    if (FDisposing)
        return;
    switch (message.Msg) {
    case WM_ACTIVATE:
        ApplyOne(TFormUpdate::Of(message.WParam == 0 ? kUpdateDeactivated : kUpdateActivated));
        break;
    case WM_SETTEXT:
        ApplyOne(TFormUpdate::CaptionOf(WndAPI()->GetWindowText(FHandle)));
        break;
    case WM_SHOWWINDOW:
        ApplyOne(TFormUpdate::Of(kUpdateVisible, message.WParam != 0));
        break;
    case WM_CANCELMODE:
        // The message does not tell whether the form is still active, so the window is compared
        // with the active one.
        ApplyOne(TFormUpdate::Of(GetActiveWindow() == FHandle ? kUpdateActivated : kUpdateDeactivated));
        break;
    case WM_NCHITTEST:
        // The range runs over the eight edge and corner codes. Reported as client area, they offer
        // neither a sizing cursor nor a drag.
        if (Form()->BorderStyle() == kFixedSizable && message.Result >= HTLEFT && message.Result <= HTBOTTOMRIGHT)
            message.Result = HTCLIENT;
        break;
    default:
        break;
    }
}

// With FCaptureOnPress the first press takes the capture and the release of the last button gives
// it up, so a drag that leaves the window is still followed to its end.
void TWinFormController::MouseInput(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    bool release = false;
    if (FCaptureOnPress) {
        if (kind == kMouseDown && !HasCapture())
            SetCapture();
        else if (kind == kMouseUp && !(shift & kShiftButtons))
            release = true;
    }
    POINT cursor;
    // The current pointer position replaces the one in the message: a cursor at 500,400 over a
    // client origin at 420,330 gives 80,70. If the query fails, the message's own coordinates
    // stand.
    if (GetCursorPos(cursor)) {
        TPoint origin = ClientToScreen({0, 0});
        x = cursor.x - origin.X;
        y = cursor.y - origin.Y;
    }
    try {
        Form()->MouseEvent(shift, x, y, button, kind);
    } catch (...) {
        // The capture must not outlive the press even if the form's handler throws.
        if (release && HasCapture())
            win::ReleaseCapture();
        throw;
    }
    // Released only after the form has handled the event. The capture is tested again because the
    // handler may have released it or destroyed the window.
    if (release && HasCapture())
        win::ReleaseCapture();
}

// ---- unit

TRef<TFormController> NewWinFormController(TZvForm* form) {
    return TRef<TFormController>(New<TWinFormController>(form));
}

void InstallWinFormControllers() {
    SetFormControllerFactory(&NewWinFormController);
}

HBRUSH FormBackgroundBrush() {
    return gBackgroundBrush;
}

// Takes effect only before the first form window, since the class copies the brush when it is
// registered.
void SetFormBackgroundBrush(HBRUSH brush) {
    gBackgroundBrush = brush;
}

UINT FreeFormMessage() {
    return gFreeFormMessage;
}

UINT TaskbarButtonCreatedMessage() {
    return gTaskbarButtonCreated;
}

// Must run before any form window exists: WindowProc compares each message with gFreeFormMessage,
// which is 0 until then, the value of WM_NULL.
void InitWinForms() {
    gFreeFormMessage = HookManager()->NewMessageId();
    gTaskbarButtonCreated = WndAPI()->RegisterWindowMessage(u"TaskbarButtonCreated");
    // System colour brushes belong to Windows, so this one is never deleted.
    gBackgroundBrush = GetSysColorBrush(COLOR_BTNFACE);
}

void DoneWinForms() {
    if (!gClassRegistered)
        return;
    // Windows refuses to unregister a class that still has windows. The flag then stays set,
    // matching the class that remains.
    if (WndAPI()->UnregisterClass(kClassName, ProgramInstance()))
        gClassRegistered = false;
    else
        GetLog()->Write(u"The form window class stays registered: form windows still exist");
}
