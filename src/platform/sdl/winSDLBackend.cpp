/*
 * Shows the window layer's visible non-child windows as SDL windows and turns SDL's events into
 * window messages and input. The functions are reached through one table: Start opens video and
 * reads the displays, WindowChanged brings the native window in line with the window's record,
 * Pump waits for events and hands them on, and Stop destroys the native windows and cursors. They
 * share one state record, in which a native window is found by its handle and a handle by SDL's
 * window id. Stop leaves the video subsystem open; DoneSDLBackend closes it.
 */
#include "platform/sdl/winSDLBackend.h"

#include "base/zpTypes.h"
#include "base/zvLog.h"
#include "platform/sdl/winSDLPresent.h"
#include "platform/sdl/winSDLTitle.h"
#include "platform/winInput.h"
#include "platform/winUser.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace win {

namespace {

struct TSDLState {
    // Windows and ById hold the same pairs in both directions. NativeFor adds to both and Forget
    // removes from both; an entry left in one alone would lead events or updates to a destroyed
    // window.
    std::map<HWND, SDL_Window*> Windows;
    std::map<uint32_t, HWND> ById;
    // Keyed by SDL's system cursor number, filled on first use and freed in Stop.
    std::map<uintptr_t, SDL_Cursor*> Cursors;
    SDL_Cursor* ColorCursor = nullptr; // the made cursor shown last
    bool VideoOpen = false;
    // The event type registered for Wake; it has a meaning only after OpenVideo has succeeded.
    uint32_t WakeEvent = 0;
    std::mutex DisplayLock; // the display is read from any thread
    TDisplay Display;
};

// Built on the first call, so the state does not depend on the order in which static objects are
// initialised.
TSDLState& State() {
    static TSDLState state;
    return state;
}

struct TKeyEntry {
    SDL_Scancode Scancode;
    TKeyCode Code;
};

// Keys other than letters and digits, by position.
const TKeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, {VK_ESCAPE, 0x01}},
    {SDL_SCANCODE_BACKSPACE, {VK_BACK, 0x0E}},
    {SDL_SCANCODE_TAB, {VK_TAB, 0x0F}},
    {SDL_SCANCODE_RETURN, {VK_RETURN, 0x1C}},
    {SDL_SCANCODE_SPACE, {VK_SPACE, 0x39}},
    {SDL_SCANCODE_LCTRL, {VK_CONTROL, 0x1D}},
    {SDL_SCANCODE_RCTRL, {VK_CONTROL, 0x1D, true}},
    {SDL_SCANCODE_LSHIFT, {VK_SHIFT, 0x2A}},
    {SDL_SCANCODE_RSHIFT, {VK_SHIFT, 0x36}},
    {SDL_SCANCODE_LALT, {VK_MENU, 0x38}},
    {SDL_SCANCODE_RALT, {VK_MENU, 0x38, true}},
    {SDL_SCANCODE_LGUI, {VK_LWIN, 0x5B, true}},
    {SDL_SCANCODE_RGUI, {VK_RWIN, 0x5C, true}},
    {SDL_SCANCODE_APPLICATION, {VK_APPS, 0x5D, true}},
    {SDL_SCANCODE_CAPSLOCK, {VK_CAPITAL, 0x3A}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {VK_NUMLOCK, 0x45}},
    {SDL_SCANCODE_SCROLLLOCK, {VK_SCROLL, 0x46}},
    {SDL_SCANCODE_PAUSE, {VK_PAUSE, 0x45}},
    {SDL_SCANCODE_PRINTSCREEN, {VK_SNAPSHOT, 0x37, true}},
    {SDL_SCANCODE_UP, {VK_UP, 0x48, true}},
    {SDL_SCANCODE_DOWN, {VK_DOWN, 0x50, true}},
    {SDL_SCANCODE_LEFT, {VK_LEFT, 0x4B, true}},
    {SDL_SCANCODE_RIGHT, {VK_RIGHT, 0x4D, true}},
    {SDL_SCANCODE_HOME, {VK_HOME, 0x47, true}},
    {SDL_SCANCODE_END, {VK_END, 0x4F, true}},
    {SDL_SCANCODE_PAGEUP, {VK_PRIOR, 0x49, true}},
    {SDL_SCANCODE_PAGEDOWN, {VK_NEXT, 0x51, true}},
    {SDL_SCANCODE_INSERT, {VK_INSERT, 0x52, true}},
    {SDL_SCANCODE_DELETE, {VK_DELETE, 0x53, true}},
    {SDL_SCANCODE_MINUS, {VK_OEM_MINUS, 0x0C}},
    {SDL_SCANCODE_EQUALS, {VK_OEM_PLUS, 0x0D}},
    {SDL_SCANCODE_LEFTBRACKET, {VK_OEM_4, 0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {VK_OEM_6, 0x1B}},
    {SDL_SCANCODE_SEMICOLON, {VK_OEM_1, 0x27}},
    {SDL_SCANCODE_APOSTROPHE, {VK_OEM_7, 0x28}},
    {SDL_SCANCODE_GRAVE, {VK_OEM_3, 0x29}},
    {SDL_SCANCODE_BACKSLASH, {VK_OEM_5, 0x2B}},
    {SDL_SCANCODE_COMMA, {VK_OEM_COMMA, 0x33}},
    {SDL_SCANCODE_PERIOD, {VK_OEM_PERIOD, 0x34}},
    {SDL_SCANCODE_SLASH, {VK_OEM_2, 0x35}},
    {SDL_SCANCODE_KP_DIVIDE, {VK_DIVIDE, 0x35, true}},
    {SDL_SCANCODE_KP_MULTIPLY, {VK_MULTIPLY, 0x37}},
    {SDL_SCANCODE_KP_MINUS, {VK_SUBTRACT, 0x4A}},
    {SDL_SCANCODE_KP_PLUS, {VK_ADD, 0x4E}},
    {SDL_SCANCODE_KP_ENTER, {VK_RETURN, 0x1C, true}},
    {SDL_SCANCODE_KP_PERIOD, {VK_DECIMAL, 0x53}},
    {SDL_SCANCODE_KP_0, {VK_NUMPAD0, 0x52}},
    {SDL_SCANCODE_KP_1, {VK_NUMPAD0 + 1, 0x4F}},
    {SDL_SCANCODE_KP_2, {VK_NUMPAD0 + 2, 0x50}},
    {SDL_SCANCODE_KP_3, {VK_NUMPAD0 + 3, 0x51}},
    {SDL_SCANCODE_KP_4, {VK_NUMPAD0 + 4, 0x4B}},
    {SDL_SCANCODE_KP_5, {VK_NUMPAD0 + 5, 0x4C}},
    {SDL_SCANCODE_KP_6, {VK_NUMPAD0 + 6, 0x4D}},
    {SDL_SCANCODE_KP_7, {VK_NUMPAD0 + 7, 0x47}},
    {SDL_SCANCODE_KP_8, {VK_NUMPAD0 + 8, 0x48}},
    {SDL_SCANCODE_KP_9, {VK_NUMPAD0 + 9, 0x49}},
};

// Set-1 scan codes of the letters A..Z and of the digits 0..9.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit's value, not by its place on the keyboard: 0 comes first here, although its
// key follows 9 and so has the code 0x0B.
constexpr uint8_t kDigitScans[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Events may still be queued for a native window that is already destroyed; they get nullptr here
// and the callers drop them.
HWND WindowOfId(uint32_t id) {
    auto found = State().ById.find(id);
    return found == State().ById.end() ? nullptr : found->second;
}

// A client rectangle starts at 0,0, so its Right and Bottom are the width and height. With the
// origin at 108,127 and a client area of 640 x 480 the result is 108,127,748,607. SDL places and
// sizes windows by this same area, without the frame.
bool ClientOnScreen(HWND window, RECT& rect) {
    POINT origin{0, 0};
    if (!GetClientRect(window, rect) || !ClientToScreen(window, origin))
        return false;
    rect = {origin.x, origin.y, origin.x + rect.Right, origin.y + rect.Bottom};
    return true;
}

RECT RectOf(const SDL_Rect& r) {
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

// SDL's display list (the null backend's display when SDL lists none); the primary monitor is
// the one at the origin, else the first. Depth, refresh rate and pixels per inch stay at the
// model's defaults where SDL cannot tell them.
void ReadDisplays() {
    TDisplay display;
    // The model's default monitors must go, or SDL's would be appended to them.
    display.Monitors.clear();
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds, usable;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        // Without a known work area the whole monitor counts as usable.
        if (SDL_GetDisplayUsableBounds(i, &usable) != 0)
            usable = bounds;
        display.Monitors.push_back({RectOf(bounds), RectOf(usable), bounds.x == 0 && bounds.y == 0});
    }
    if (display.Monitors.empty())
        NullWindowBackend().GetDisplay(display);
    // Mirrored monitors can both sit at the origin. The first one found stays primary and the
    // later ones lose the mark, so that a single primary remains.
    auto primary = std::find_if(display.Monitors.begin(), display.Monitors.end(),
                                [](const TDisplayMonitor& monitor) { return monitor.Primary; });
    if (primary == display.Monitors.end())
        display.Monitors.front().Primary = true;
    else
        std::for_each(primary + 1, display.Monitors.end(), [](TDisplayMonitor& monitor) { monitor.Primary = false; });
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        // SDL reports 0 for an unknown refresh rate, which must not replace the default.
        if (mode.refresh_rate > 0)
            display.RefreshRate = mode.refresh_rate;
        // An unknown pixel format has 0 bytes per pixel and leaves the default depth; a format of
        // 4 bytes gives 32 bits.
        if (SDL_BYTESPERPIXEL(mode.format) >= 2)
            display.BitsPerPixel = 8 * SDL_BYTESPERPIXEL(mode.format);
    }
    // The lock covers only the assignment, so readers on other threads do not wait while SDL is
    // asked.
    std::lock_guard lock(State().DisplayLock);
    State().Display = display;
}

// SDL falls back to drivers that draw into memory when no display answers.
bool ShowsOnAScreen(const char* driver) {
    // SDL gives a null name when no video driver is running, which also counts as no screen.
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// Without a runtime folder no Wayland display can be reached (unless named by an absolute path),
// and the Wayland library says so on standard error at each try: X11 is asked alone then.
void SkipWaylandWithoutRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    struct stat status {};
    const bool runtimeFolder = runtime && ::stat(runtime, &status) == 0 && S_ISDIR(status.st_mode);
    // An existing runtime folder, an absolute Wayland socket path or a driver chosen in the
    // environment each leave SDL's own search alone. A driver variable that is set but empty
    // counts as no choice.
    if (runtimeFolder || (wayland && wayland[0] == '/') || (chosen && *chosen))
        return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    WriteLogLine("XDG_RUNTIME_DIR names no folder: the display is looked for through X11 only");
}

// The video subsystem, and with it the display connection, opens on the first start and stays
// open until DoneSDLBackend: an X server resets when its last client leaves and refuses
// connections meanwhile, so closing and reopening the display at once fails at random.
bool OpenVideo() {
    if (State().VideoOpen)
        return true;
    // SDL would otherwise turn an interrupt or termination signal into a quit event. HandleEvent
    // ignores that event, so the signal would no longer end the program. The hint has to be set
    // before the subsystem starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SkipWaylandWithoutRuntimeFolder();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    if (!ShowsOnAScreen(SDL_GetCurrentVideoDriver())) {
        // Windows nobody can see would leave a message box waiting for ever.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    State().WakeEvent = SDL_RegisterEvents(1);
    // SDL returns this value when no event numbers are left. Without a wake event a thread blocked
    // in Pump could not be called back, so the start fails and video is closed again. VideoOpen
    // stays false and a later Start tries anew.
    if (State().WakeEvent == uint32_t(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    State().VideoOpen = true;
    return true;
}

void SetScreenSaverAllowed(bool allowed) {
    if (allowed)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

// False means that this backend cannot be used, for want of a display or of a wake event. Video
// has to be open before the other calls here, which all work on it.
bool Start() {
    if (!OpenVideo())
        return false;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // left from an earlier run of the backend
    ReadDisplays();
    SetScreenSaverAllowed(ScreenSaverAllowed()); // SDL itself holds the screen saver off
    // SDL sends typed characters as text events only while text input is on; Stop turns it off
    // again.
    SDL_StartTextInput();
    return true;
}

// Undoes what the windows and cursors of a run have built up, but leaves VideoOpen and the display
// connection as they are for the next Start.
void Stop() {
    // Forget is not used here because it erases from the map that this loop walks.
    for (auto& [window, native] : State().Windows)
        SDL_DestroyWindow(native);
    State().Windows.clear();
    State().ById.clear();
    for (auto& [id, cursor] : State().Cursors)
        SDL_FreeCursor(cursor);
    State().Cursors.clear();
    if (State().ColorCursor)
        SDL_FreeCursor(std::exchange(State().ColorCursor, nullptr));
    SDL_StopTextInput();
}

// What the native window shows of a window's styles.
struct TNativeLook {
    // Set when the window lacks a complete caption; it may still have a thin border in its style.
    bool Borderless;
    bool Resizable;
    bool SkipTaskbar; // a tool window, or one with an owner
    bool FullScreen;  // a frameless window that covers a display
    bool Topmost;
};

// The match must be exact: on a 1920 x 1080 display at the origin, 0,0,1920,1080 counts, while a
// window one pixel larger or one spanning two displays does not.
bool CoversDisplay(const RECT& rect) {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0 &&
            rect == RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h})
            return true;
    }
    return false;
}

TNativeLook LookOf(HWND window, const RECT& client) {
    DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE));
    DWORD exStyle = DWORD(GetWindowLongW(window, GWL_EXSTYLE));
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared. A
    // window with WS_BORDER alone has no caption and counts as borderless, yet it is not frameless
    // and so does not become full screen.
    bool borderless = (style & WS_CAPTION) != WS_CAPTION;
    bool frameless = borderless && !(style & (WS_THICKFRAME | WS_BORDER | WS_DLGFRAME));
    return {borderless, (style & WS_THICKFRAME) != 0, (exStyle & WS_EX_TOOLWINDOW) || GetParent(window),
            frameless && CoversDisplay(client), (exStyle & WS_EX_TOPMOST) != 0};
}

// The id is read first, because the native window cannot be asked for it once it is destroyed.
void Forget(HWND window, SDL_Window* native) {
    State().ById.erase(SDL_GetWindowID(native));
    State().Windows.erase(window);
    SDL_DestroyWindow(native);
}

// The native window of a window; a taskbar button comes or goes only with a new native window.
SDL_Window* NativeFor(HWND window, const RECT& client, const TNativeLook& look) {
    // The other parts of the look can be changed on a living window, which ApplyLook does, so the
    // taskbar flag alone decides whether the window is kept.
    if (SDL_Window* native = SDLWindowOf(window)) {
        if (bool(SDL_GetWindowFlags(native) & SDL_WINDOW_SKIP_TASKBAR) == look.SkipTaskbar)
            return native;
        Forget(window, native);
    }
    // Created hidden, so that title, look and position are settled before WindowChanged shows it.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    flags |= look.Borderless ? SDL_WINDOW_BORDERLESS : 0;
    flags |= look.Resizable ? SDL_WINDOW_RESIZABLE : 0;
    flags |= look.SkipTaskbar ? SDL_WINDOW_SKIP_TASKBAR : 0;
    // Untitled: the title follows in WindowChanged, through SetNativeTitle.
    SDL_Window* native = SDL_CreateWindow("", client.Left, client.Top, std::max(1, client.Right - client.Left),
                                          std::max(1, client.Bottom - client.Top), flags);
    if (!native)
        return nullptr;
    // From here on events with this id find their window, and SDLWindowOf finds the native one.
    State().Windows[window] = native;
    State().ById[SDL_GetWindowID(native)] = window;
    return native;
}

// Compares the wanted look with SDL's present flags and asks only for the differences, since
// WindowChanged may run often with nothing of the look changed.
void ApplyLook(SDL_Window* native, const TNativeLook& look) {
    uint32_t flags = SDL_GetWindowFlags(native);
    if (bool(flags & SDL_WINDOW_BORDERLESS) != look.Borderless)
        SDL_SetWindowBordered(native, look.Borderless ? SDL_FALSE : SDL_TRUE);
    if (bool(flags & SDL_WINDOW_RESIZABLE) != look.Resizable)
        SDL_SetWindowResizable(native, look.Resizable ? SDL_TRUE : SDL_FALSE);
    if (bool(flags & SDL_WINDOW_ALWAYS_ON_TOP) != look.Topmost)
        SDL_SetWindowAlwaysOnTop(native, look.Topmost ? SDL_TRUE : SDL_FALSE);
    // The desktop mode is the full-screen bit plus a second bit, so both must be set; testing for
    // a nonzero result would also accept the plain full-screen mode.
    bool fullScreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullScreen != look.FullScreen)
        SDL_SetWindowFullscreen(native, look.FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Carries the minimized or maximized state over to the native window. A state that the native
// window already has, for example because the user caused it there, is not requested again.
// Minimized is tested first and so wins over maximized.
void SyncState(HWND window, SDL_Window* native) {
    uint32_t flags = SDL_GetWindowFlags(native);
    if (IsIconic(window)) {
        if (!(flags & SDL_WINDOW_MINIMIZED))
            SDL_MinimizeWindow(native);
    } else if (IsZoomed(window)) {
        if (!(flags & SDL_WINDOW_MAXIMIZED))
            SDL_MaximizeWindow(native);
    } else if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) {
        SDL_RestoreWindow(native);
    }
}

// Brings the native window in line with the window's present style, title, place and state. It
// compares before it sets, so it can be called after any change. Child windows have no native
// window of their own and are skipped.
void WindowChanged(HWND window) {
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
        return;
    RECT client;
    if (!ClientOnScreen(window, client))
        return;
    if (!IsWindowVisible(window)) {
        // A hidden window keeps its native window for the next time it is shown; one that was
        // never visible has none yet.
        if (SDL_Window* native = SDLWindowOf(window))
            SDL_HideWindow(native);
        return;
    }
    TNativeLook look = LookOf(window, client);
    SDL_Window* native = NativeFor(window, client, look);
    if (!native)
        return;
    const WideString title = GetWindowTextW(window);
    // SDL holds the title as UTF-8, so the comparison is made in that form.
    if (WideToOSText(title) != SDL_GetWindowTitle(native))
        SetNativeTitle(native, title);
    ApplyLook(native, look);
    int x, y, width, height;
    // Read after ApplyLook, which may itself have changed the place or size.
    SDL_GetWindowPosition(native, &x, &y);
    SDL_GetWindowSize(native, &width, &height);
    // While minimized, maximized or full screen, the native window gets its rectangle from that
    // state; setting place and size here would work against it.
    if (!IsIconic(window) && !IsZoomed(window) && !look.FullScreen) {
        if (x != client.Left || y != client.Top)
            SDL_SetWindowPosition(native, client.Left, client.Top);
        if (width != client.Right - client.Left || height != client.Bottom - client.Top)
            SDL_SetWindowSize(native, std::max(1, client.Right - client.Left), std::max(1, client.Bottom - client.Top));
    }
    // The flags are read anew, since the window may have been created just now. The pixels follow
    // the showing at once, so that the window does not stay blank until its next paint.
    if (!(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN)) {
        SDL_ShowWindow(native);
        PresentWindowPixels(window);
    }
    SyncState(window, native);
}

void WindowDestroyed(HWND window) {
    if (SDL_Window* native = SDLWindowOf(window))
        Forget(window, native);
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
    HWND window = WindowOfId(event.windowID);
    if (!window)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // A close request is only posted, as the system menu's command would be. The window's
        // procedure decides, and the native window stays until WindowDestroyed is called.
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
    // SDL sends this event for size changes made by the program as well as by the user. The
    // geometry is read from the window and not from the event, so an event that waited in the
    // queue still reports the present rectangle.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        SDL_Window* native = SDLWindowOf(window);
        int x, y, width, height;
        SDL_GetWindowPosition(native, &x, &y);
        SDL_GetWindowSize(native, &width, &height);
        BackendWindowMoved(window, {x, y, x + width, y + height});
        if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            PresentWindowPixels(window); // the native window's pixels were made anew
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        BackendWindowStateChanged(window, SW_SHOWMINIMIZED);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        BackendWindowStateChanged(window, SW_SHOWMAXIMIZED);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        BackendWindowStateChanged(window, SW_SHOWNORMAL);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        BackendWindowActivated(window, event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // What the window showed comes back at once; its paints follow.
        PresentWindowPixels(window);
        BackendWindowExposed(window);
        break;
    default:
        break;
    }
}

// Moves the cursor to a point of an SDL window's client area.
void PlaceCursor(uint32_t windowId, int x, int y) {
    HWND window = WindowOfId(windowId);
    POINT point{x, y};
    // A window without a record, or a failed conversion, leaves the cursor where it was.
    if (window && ClientToScreen(window, point))
        SetCursorPos(point.x, point.y);
}

void HandleButton(const SDL_MouseButtonEvent& event) {
    // The cursor goes first, so that the button is injected at the place of the click and not at
    // that of the last motion. Buttons other than these three move the cursor but inject nothing.
    PlaceCursor(event.windowID, event.x, event.y);
    if (event.button == SDL_BUTTON_LEFT)
        InjectMouseButton(TMouseButton::Left, event.state == SDL_PRESSED);
    else if (event.button == SDL_BUTTON_RIGHT)
        InjectMouseButton(TMouseButton::Right, event.state == SDL_PRESSED);
    else if (event.button == SDL_BUTTON_MIDDLE)
        InjectMouseButton(TMouseButton::Middle, event.state == SDL_PRESSED);
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        TKeyCode code = KeyCodeOfSDL(event.key.keysym.scancode, event.key.keysym.sym);
        // A key without a translation has virtual key 0 and is dropped.
        if (code.VirtualKey)
            InjectKey(code.VirtualKey, code.ScanCode, code.Extended, event.type == SDL_KEYDOWN);
        break;
    }
    case SDL_TEXTINPUT:
        // Characters come from SDL's text events, apart from the key events above. One beyond 16
        // bits arrives as two calls, one for each half of its surrogate pair.
        for (char16_t unit : OSTextToWide(event.text.text))
            InjectChar(unit);
        break;
    case SDL_MOUSEMOTION: {
        HWND window = WindowOfId(event.motion.windowID);
        POINT point{event.motion.x, event.motion.y};
        if (window && ClientToScreen(window, point))
            InjectMouseMove(point.x, point.y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        HandleButton(event.button);
        break;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports the opposite sign, which is turned back here: -2 becomes 2
        // notches, injected as 2 * 120 = 240. Purely sideways scrolling gives 0 and is ignored.
        int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches)
            InjectMouseWheel(notches * WHEEL_DELTA);
        break;
    }
    case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window);
        break;
    case SDL_DISPLAYEVENT:
        // The whole list is read again, whatever the display event says.
        ReadDisplays();
        break;
    default:
        break;
    }
}

// Handles the events that are waiting, after a wait of at most the timeout in milliseconds: 0 does
// not wait and 0xFFFFFFFF waits without end. SDL takes a signed number, so 3000000000 is cut to
// 2147483647 instead of turning negative.
void Pump(uint32_t timeout) {
    SDL_Event event;
    bool got = timeout == 0            ? SDL_PollEvent(&event)
               : timeout == 0xFFFFFFFF ? SDL_WaitEvent(&event)
                                       : SDL_WaitEventTimeout(&event, int(std::min<uint32_t>(timeout, INT32_MAX)));
    if (got) {
        HandleEvent(event);
        // The queue is emptied before returning, so one wait can serve many events.
        while (SDL_PollEvent(&event))
            HandleEvent(event);
    }
    // Reached after a timeout too, so frames do not depend on an event arriving.
    FlushPresentedFrames();
}

// Ends a wait in Pump from another thread. HandleEvent has no case for the event, so its arrival
// is its whole effect.
void Wake() {
    SDL_Event event{};
    event.type = State().WakeEvent;
    SDL_PushEvent(&event);
}

SDL_SystemCursor SystemCursorOf(uintptr_t id) {
    switch (id) {
    case IDC_IBEAM:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT:
        return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS:
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZENWSE:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
    case IDC_SIZENESW:
        return SDL_SYSTEM_CURSOR_SIZENESW;
    case IDC_SIZEWE:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case IDC_SIZENS:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case IDC_SIZEALL:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO:
        return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND:
        return SDL_SYSTEM_CURSOR_HAND;
    case IDC_APPSTARTING:
        return SDL_SYSTEM_CURSOR_WAITARROW;
    // Unknown ids, including made cursors whose picture could not be turned into an SDL cursor,
    // show the arrow.
    default:
        return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// A made cursor as an SDL colour cursor, made anew each time it is set.
SDL_Cursor* ColorCursorOf(HCURSOR cursor) {
    TCursorPicture picture;
    if (!GetCursorPicture(cursor, picture))
        return nullptr;
    // The surface borrows the picture's pixels without copying them, so the picture must live
    // until the surface is freed. SDL's cursor keeps its own copy.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(picture.Pixels.data(), picture.Width, picture.Height, 32,
                                                              picture.Width * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor* made = surface ? SDL_CreateColorCursor(surface, picture.HotSpot.x, picture.HotSpot.y) : nullptr;
    SDL_FreeSurface(surface);
    return made;
}

// A null cursor hides the pointer, a made cursor is tried next, and the rest go to SDL's system
// cursors. Calls from threads other than the backend's are ignored, since SDL's cursor belongs to
// the thread that runs its video.
void CursorChanged(HCURSOR cursor) {
    if (GetCurrentThreadId() != BackendThread())
        return;
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (SDL_Cursor* color = ColorCursorOf(cursor)) {
        // The new cursor is set before the old one is freed, because SDL falls back to its default
        // cursor when the one in use is freed.
        SDL_SetCursor(color);
        if (State().ColorCursor)
            SDL_FreeCursor(State().ColorCursor);
        State().ColorCursor = color;
        SDL_ShowCursor(SDL_ENABLE);
        return;
    }
    SDL_SystemCursor kind = SystemCursorOf(reinterpret_cast<uintptr_t>(cursor));
    // A reference into the map, so the cursor made below is stored by the assignment. If making it
    // fails, the entry stays null and the next call tries again.
    SDL_Cursor*& made = State().Cursors[uintptr_t(kind)];
    if (!made)
        made = SDL_CreateSystemCursor(kind);
    if (made)
        SDL_SetCursor(made);
    SDL_ShowCursor(SDL_ENABLE);
}

void GetDisplay(TDisplay& display) {
    // Copies under the lock, since ReadDisplays may replace the record on the backend's thread
    // meanwhile.
    std::lock_guard lock(State().DisplayLock);
    display = State().Display;
}

bool SetClipboardText(const std::string& text) {
    return SDL_SetClipboardText(text.c_str()) == 0;
}

bool GetClipboardText(std::string& text) {
    if (!SDL_HasClipboardText())
        return false;
    // The text is SDL's allocation and must go back through SDL_free; the caller gets a copy.
    char* copy = SDL_GetClipboardText();
    if (!copy)
        return false;
    text = copy;
    SDL_free(copy);
    return true;
}

// The entries are matched by position, so their order must follow the fields of TWindowBackend.
const TWindowBackend kSDLBackend{"sdl",
                                 Start,
                                 Stop,
                                 WindowChanged,
                                 WindowDestroyed,
                                 Pump,
                                 Wake,
                                 CursorChanged,
                                 GetDisplay,
                                 SetClipboardText,
                                 GetClipboardText,
                                 PresentWindowPixels,
                                 SetScreenSaverAllowed};

} // namespace

const TWindowBackend& SDLWindowBackend() {
    return kSDLBackend;
}

// nullptr is an ordinary answer here, for a child window or one that has not been visible yet.
SDL_Window* SDLWindowOf(HWND window) {
    auto found = State().Windows.find(window);
    return found == State().Windows.end() ? nullptr : found->second;
}

void DoneSDLBackend() {
    // The window layer has to let go of this backend while video is still open, because destroying
    // its windows and cursors needs SDL. Another backend in use is left alone.
    if (&WindowBackend() == &kSDLBackend)
        ResetWindowBackend();
    if (!State().VideoOpen)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    State().VideoOpen = false;
}

// Letters and digits go by the character the keyboard layout gives, other keys by position. On a
// French layout the key that types "a" therefore yields 'A' with scan code 0x1E, wherever it sits.
// Keypad digits have key codes of their own and reach the table. An unknown key gives an empty
// code.
TKeyCode KeyCodeOfSDL(int scancode, int keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return {uint16_t('A' + keycode - SDLK_a), kLetterScans[keycode - SDLK_a]};
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return {uint16_t('0' + keycode - SDLK_0), kDigitScans[keycode - SDLK_0]};
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        int n = scancode - SDL_SCANCODE_F1;
        // The scan codes run on from F1 to F10 and then jump: F10 has n = 9 and gives 0x44, F11
        // has n = 10 and gives 0x57.
        return {uint16_t(VK_F1 + n), uint8_t(n < 10 ? 0x3B + n : 0x57 + n - 10)};
    }
    for (const TKeyEntry& entry : kKeys)
        if (entry.Scancode == scancode)
            return entry.Code;
    return {};
}

} // namespace win
