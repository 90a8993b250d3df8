// The window layer: window classes and handles, window procedures, per-thread message queues
// with posted and sent messages, timers, painting, activation, capture, cursors and input state,
// shaped like the Win32 window functions the system calls. A backend (the null backend by
// default, or SDL2) shows top-level windows and feeds the input.
#pragma once

#include "platform/winDef.h"

#include <cstdint>
#include <vector>

namespace win {

struct TGdiRegion;
using HRGN = TGdiRegion*;

// A window procedure is code called with an object: plain functions leave the object unset.
// Windows hold a pointer to the pair, so its owner can rewrite it in place.
struct TWndProc {
    LRESULT (*Code)(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    void* Object = nullptr;
};
using WNDPROC = TWndProc*;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WNDCLASSW {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    WideString lpszClassName;
};

struct CREATESTRUCTW {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HWND hwndParent = nullptr;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    DWORD style = 0;
    WideString lpszName;
    WideString lpszClass;
    DWORD dwExStyle = 0;
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};

struct WINDOWPLACEMENT {
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

struct STYLESTRUCT {
    DWORD styleOld = 0;
    DWORD styleNew = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_CHANGEUISTATE = 0x0127;
constexpr UINT WM_UPDATEUISTATE = 0x0128;
constexpr UINT WM_QUERYUISTATE = 0x0129;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
constexpr UINT WM_THEMECHANGED = 0x031A;
constexpr UINT WM_USER = 0x0400;

// The edge of WM_SIZING.
constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr int32_t WHEEL_DELTA = 120;

// UI state: the action in the low word of WM_CHANGEUISTATE and WM_UPDATEUISTATE, the flags in the
// high word; WM_QUERYUISTATE answers the flags set.
constexpr uint16_t UIS_SET = 1;
constexpr uint16_t UIS_CLEAR = 2;
constexpr uint16_t UIS_INITIALIZE = 3;
constexpr uint16_t UISF_HIDEFOCUS = 0x1;
constexpr uint16_t UISF_HIDEACCEL = 0x2;

// Answers to WM_MOUSEACTIVATE.
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_ACTIVATEANDEAT = 2;
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// Mouse-message key flags.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Hit-test answers.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;

constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000);

// Window long indexes.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// System cursors.
constexpr uintptr_t IDC_ARROW = 32512;
constexpr uintptr_t IDC_IBEAM = 32513;
constexpr uintptr_t IDC_WAIT = 32514;
constexpr uintptr_t IDC_CROSS = 32515;
constexpr uintptr_t IDC_UPARROW = 32516;
constexpr uintptr_t IDC_SIZENWSE = 32642;
constexpr uintptr_t IDC_SIZENESW = 32643;
constexpr uintptr_t IDC_SIZEWE = 32644;
constexpr uintptr_t IDC_SIZENS = 32645;
constexpr uintptr_t IDC_SIZEALL = 32646;
constexpr uintptr_t IDC_NO = 32648;
constexpr uintptr_t IDC_HAND = 32649;
constexpr uintptr_t IDC_APPSTARTING = 32650;
constexpr uintptr_t IDC_HELP = 32651;

// System metrics and parameters.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_SETSCREENSAVERRUNNING = 0x0061;
constexpr DWORD ES_DISPLAY_REQUIRED = 0x00000002;
constexpr DWORD ES_CONTINUOUS = 0x80000000;

// Virtual keys.
constexpr uint16_t VK_LBUTTON = 0x01;
constexpr uint16_t VK_RBUTTON = 0x02;
constexpr uint16_t VK_MBUTTON = 0x04;
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_PAUSE = 0x13;
constexpr uint16_t VK_CAPITAL = 0x14;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_SNAPSHOT = 0x2C;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_LWIN = 0x5B;
constexpr uint16_t VK_RWIN = 0x5C;
constexpr uint16_t VK_APPS = 0x5D;
constexpr uint16_t VK_NUMPAD0 = 0x60;
constexpr uint16_t VK_MULTIPLY = 0x6A;
constexpr uint16_t VK_ADD = 0x6B;
constexpr uint16_t VK_SUBTRACT = 0x6D;
constexpr uint16_t VK_DECIMAL = 0x6E;
constexpr uint16_t VK_DIVIDE = 0x6F;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F10 = 0x79;
constexpr uint16_t VK_NUMLOCK = 0x90;
constexpr uint16_t VK_SCROLL = 0x91;
constexpr uint16_t VK_LSHIFT = 0xA0;
constexpr uint16_t VK_RSHIFT = 0xA1;
constexpr uint16_t VK_LCONTROL = 0xA2;
constexpr uint16_t VK_RCONTROL = 0xA3;
constexpr uint16_t VK_LMENU = 0xA4;
constexpr uint16_t VK_RMENU = 0xA5;
constexpr uint16_t VK_OEM_1 = 0xBA;
constexpr uint16_t VK_OEM_PLUS = 0xBB;
constexpr uint16_t VK_OEM_COMMA = 0xBC;
constexpr uint16_t VK_OEM_MINUS = 0xBD;
constexpr uint16_t VK_OEM_PERIOD = 0xBE;
constexpr uint16_t VK_OEM_2 = 0xBF;
constexpr uint16_t VK_OEM_3 = 0xC0;
constexpr uint16_t VK_OEM_4 = 0xDB;
constexpr uint16_t VK_OEM_5 = 0xDC;
constexpr uint16_t VK_OEM_6 = 0xDD;
constexpr uint16_t VK_OEM_7 = 0xDE;

// Packing of message parameters.
constexpr uint16_t LOWORD(uintptr_t value) {
    return uint16_t(value & 0xFFFF);
}
constexpr uint16_t HIWORD(uintptr_t value) {
    return uint16_t((value >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(int32_t low, int32_t high) {
    return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
constexpr int32_t GET_X_LPARAM(LPARAM value) {
    return int16_t(LOWORD(uintptr_t(value)));
}
constexpr int32_t GET_Y_LPARAM(LPARAM value) {
    return int16_t(HIWORD(uintptr_t(value)));
}

DWORD GetCurrentThreadId();
// The thread that started the window layer: the GUI thread that runs the message loop.
DWORD MainThreadID();
// The program's module instance.
// Low-level keyboard hooks: each key the devices deliver passes the installed procedures, newest
// first, before it reaches any window; a procedure that answers non-zero swallows the key (no
// message, no key state change). A procedure hands the key on with CallNextHookEx.
constexpr int32_t WH_KEYBOARD_LL = 13;
constexpr int32_t HC_ACTION = 0;
constexpr DWORD LLKHF_EXTENDED = 0x01;
constexpr DWORD LLKHF_ALTDOWN = 0x20;
constexpr DWORD LLKHF_UP = 0x80;
struct KBDLLHOOKSTRUCT {
    DWORD vkCode = 0;
    DWORD scanCode = 0;
    DWORD flags = 0;
    DWORD time = 0;
    uintptr_t dwExtraInfo = 0;
};
struct THookRecord;
using HHOOK = THookRecord*;
// code, the key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP), a KBDLLHOOKSTRUCT*.
using HOOKPROC = LRESULT (*)(int32_t code, WPARAM wParam, LPARAM lParam);
// Only WH_KEYBOARD_LL; nullptr for another kind or no procedure.
HHOOK SetWindowsHookExW(int32_t kind, HOOKPROC procedure, HINSTANCE instance, DWORD threadId);
bool UnhookWindowsHookEx(HHOOK hook);
// The answer of the procedures after hook; 0 when it is the last.
LRESULT CallNextHookEx(HHOOK hook, int32_t code, WPARAM wParam, LPARAM lParam);

HINSTANCE ProgramInstance();

// Classes: names compare without regard to case; a class is bound to its module instance.
ATOM RegisterClassW(const WNDCLASSW& windowClass);
bool UnregisterClassW(const WideString& className, HINSTANCE instance);
bool GetClassInfoW(HINSTANCE instance, const WideString& className, WNDCLASSW& windowClass);

HWND CreateWindowExW(DWORD exStyle, const WideString& className, const WideString& windowName, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HINSTANCE instance, void* param);
// Only the window's own thread may destroy it; its owned and child windows go first.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
DWORD GetWindowThreadProcessId(HWND window);

bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags);
bool GetWindowPlacement(HWND window, WINDOWPLACEMENT& placement);
bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT& placement);
// Screen coordinates of the outer window.
bool GetWindowRect(HWND window, RECT& rect);
bool GetClientRect(HWND window, RECT& rect);
bool ClientToScreen(HWND window, POINT& point);
bool ScreenToClient(HWND window, POINT& point);
// Grows a client rectangle to the outer rectangle of a window of these styles.
bool AdjustWindowRectEx(RECT& rect, DWORD style, DWORD exStyle);
HWND GetParent(HWND window);
// The next child window of the parent after the given one (nullptr: the first), in creation order.
HWND FindWindowExW(HWND parent, HWND childAfter);
HWND SetParent(HWND window, HWND parent);

LONG_PTR GetWindowLongW(HWND window, int index);
// GWL_STYLE and GWL_EXSTYLE changes are announced by WM_STYLECHANGING and WM_STYLECHANGED.
LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);
int GetWindowTextLengthW(HWND window);
WideString GetWindowTextW(HWND window);
bool SetWindowTextW(HWND window, const WideString& text);

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages. A message sent to a window of another thread waits until that thread retrieves
// messages; meanwhile the sender handles the messages sent to it. Sent messages are delivered
// before posted ones; WM_QUIT of PostQuitMessage, WM_PAINT and WM_TIMER come when nothing else is queued.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// False when WM_QUIT was retrieved.
bool GetMessageW(MSG& message, HWND window, UINT first, UINT last);
bool PeekMessageW(MSG& message, HWND window, UINT first, UINT last, UINT remove);
bool TranslateMessage(const MSG& message);
LRESULT DispatchMessageW(const MSG& message);
DWORD GetMessageTime();
// Names compare without regard to case; numbers from 0xC000.
UINT RegisterWindowMessageW(const WideString& name);

// Timers of the calling thread: WM_TIMER with the id in wParam, due on the program clock
// (GetMilliseconds), at most one pending per timer; intervals below 10 ms count as 10 ms.
// Timer procedures are not offered. A window timer answers its id, a thread timer a new id.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse);
bool KillTimer(HWND window, UINT_PTR id);

// Each window keeps an update region in client coordinates: invalidating adds to it (within the
// client area), validating takes away; nullptr stands for the whole client area. A window waits
// for WM_PAINT while its region is not empty.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool InvalidateRgn(HWND window, HRGN region, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool ValidateRgn(HWND window, HRGN region);
// Copies the update region into region: NULLREGION, SIMPLEREGION or COMPLEXREGION; 0 for no
// window or no region.
int32_t GetUpdateRgn(HWND window, HRGN region, bool erase);
// Updates the window and then its children that wait for a paint.
bool UpdateWindow(HWND window);
// The paint context draws into the window's own pixels (made at the first drawing, at the client
// size), clipped to the update region, which it takes and empties; rcPaint is the region's bounds.
// BeginPaint first sends WM_ERASEBKGND with it. EndPaint frees the context, and a paint that drew
// is shown by the backend.
HDC BeginPaint(HWND window, PAINTSTRUCT& paint);
bool EndPaint(HWND window, const PAINTSTRUCT& paint);

HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND window);
HWND GetFocus();
HWND SetFocus(HWND window);
HWND GetCapture();
HWND SetCapture(HWND window);
bool ReleaseCapture();
// The deepest visible window at a screen point, topmost first.
HWND WindowFromPoint(POINT point);

bool GetCursorPos(POINT& point);
bool SetCursorPos(int32_t x, int32_t y);
// High bit set while the key is down, low bit toggled by each press.
int16_t GetKeyState(int virtualKey);
// The 256 key states as GetKeyState gives them (high bit down, low bit toggled).
bool GetKeyboardState(uint8_t* keyState);
// The characters a key makes on the keyboard layout (US) under the given key states: the count
// written to the buffer, 0 for a key that makes none.
int32_t ToUnicode(UINT virtualKey, UINT scanCode, const uint8_t* keyState, char16_t* buffer, int32_t size, UINT flags);
HCURSOR LoadCursorW(HINSTANCE instance, uintptr_t id);
// A cursor resource by name; the program carries none, so the answer is nullptr.
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);
// A ".cur" file whose first image has 32-bit pixels; nullptr (and a log line) for anything else.
[[nodiscard]] HCURSOR LoadCursorFromFileW(const char16_t* fileName);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

struct TGdiBitmap;
struct ICONINFO {
    BOOL fIcon = false; // false: a cursor with the hot spot below
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    TGdiBitmap* hbmMask = nullptr;
    TGdiBitmap* hbmColor = nullptr; // 32 bits with alpha
};
// A cursor (or icon) from a 32-bit colour bitmap with alpha; nullptr for any other bitmap.
[[nodiscard]] HICON CreateIconIndirect(const ICONINFO* info);
// Made cursors only; a destroyed cursor that was current gives way to the arrow.
BOOL DestroyCursor(HCURSOR cursor);

// The picture of a cursor made by CreateIconIndirect or LoadCursorFromFileW: ARGB pixels, top row
// first.
struct TCursorPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    POINT HotSpot;
    std::vector<uint32_t> Pixels;
};
// False for system cursors and unknown handles.
bool GetCursorPicture(HCURSOR cursor, TCursorPicture& picture);

// The primary monitor's size, the fixed frame metrics of the window layer and the scroll-bar
// sizes (17 at 96 dpi, scaled with the screen's resolution).
int GetSystemMetrics(int index);
// The brush of a system colour; it is never freed.
HBRUSH GetSysColorBrush(int index);
// A brush of one colour (0x00BBGGRR); it holds nothing and needs no freeing.
HBRUSH CreateSolidBrush(uint32_t color);
// The colour of a system or solid brush; 0xFFFFFFFF for anything else.
uint32_t BrushColor(HBRUSH brush);
// SPI_GETWORKAREA: the primary monitor's work area (false when the display has none);
// SPI_SETSCREENSAVEACTIVE and SPI_GETSCREENSAVEACTIVE: whether the backend lets the desktop's
// screen saver start (param, or a BOOL at value); SPI_SETSCREENSAVERRUNNING: only kept.
bool SystemParametersInfoA(UINT action, UINT param, void* value, UINT winIni);
// ES_CONTINUOUS with ES_DISPLAY_REQUIRED keeps the screen saver off until ES_CONTINUOUS alone
// clears it; answers the previous state.
DWORD SetThreadExecutionState(DWORD flags);
// Whether the desktop's screen saver may start: active and no display required.
bool ScreenSaverAllowed();
bool ScreenSaverRunning();
UINT GetDoubleClickTime();
// A light scheme: button face light grey, window white, three-dimensional edges in greys, the
// selection blue with white text, tooltips pale yellow, texts and frames black; other indices
// black. Colours are 0x00BBGGRR.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOBK = 24;
uint32_t GetSysColor(int index);
// Changes system colours, then sends WM_SYSCOLORCHANGE to every top-level window.
bool SetSysColors(int count, const int* indices, const uint32_t* colors);
// Puts the scheme's own colours back (no message).
void ResetSysColors();

void InitWindows();
void DoneWindows();

} // namespace win
