/*
 * Turns injected mouse, key and character events into posted window messages. An event first
 * updates the shared cursor and key state, where it has any, then picks a window, packs wParam and
 * lParam and posts. Mouse events go through a hit test and, for presses, activation, both of which
 * send messages synchronously; keys go through the hook chain first. The state's mutex is not
 * recursive, so it is held only for short reads and writes and is released before a message is
 * sent: a window procedure may call back into GetKeyState or GetCursorPos.
 */
#include "platform/winInput.h"

#include "base/zpTime.h"
#include "platform/private/winWindowTable.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

namespace {

// The high bit means held now; the low bit flips on each fresh press.
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// The press that may become the first half of a double click. A null Window means there is none,
// since IsDoubleClick is called with a real window.
struct TClick {
    HWND Window = nullptr;
    TMouseButton Button = TMouseButton::Left;
    DWORD Time = 0;
    POINT Point;
};

// Lock guards the other fields. Mouse buttons live in Keys too, under VK_LBUTTON, VK_RBUTTON and
// VK_MBUTTON.
struct TInputState {
    std::mutex Lock;
    POINT Cursor;
    uint8_t Keys[256] = {};
    TClick LastClick;
};

TInputState& Input() {
    static TInputState state;
    return state;
}

bool KeyDown(int key) {
    std::lock_guard lock(Input().Lock);
    return Input().Keys[key & 0xFF] & kDown;
}

// Takes the lock itself, so a caller must not hold it.
WPARAM MouseKeyFlags() {
    std::lock_guard lock(Input().Lock);
    const uint8_t* keys = Input().Keys;
    WPARAM flags = 0;
    flags |= (keys[VK_LBUTTON] & kDown) ? MK_LBUTTON : 0;
    flags |= (keys[VK_RBUTTON] & kDown) ? MK_RBUTTON : 0;
    flags |= (keys[VK_MBUTTON] & kDown) ? MK_MBUTTON : 0;
    flags |= (keys[VK_SHIFT] & kDown) ? MK_SHIFT : 0;
    flags |= (keys[VK_CONTROL] & kDown) ? MK_CONTROL : 0;
    return flags;
}

// Sets a key's state and answers whether it was down before.
bool SetKey(uint16_t key, bool down) {
    std::lock_guard lock(Input().Lock);
    uint8_t& state = Input().Keys[key & 0xFF];
    bool wasDown = state & kDown;
    // Only the change from up to down flips the toggle, so auto-repeat leaves it alone. Caps Lock
    // from 0x00: press 0x81, repeat 0x81, release 0x01, next press 0x80.
    if (down && !wasDown)
        state ^= kToggled;
    state = uint8_t(down ? state | kDown : state & ~kDown);
    return wasDown;
}

POINT CursorNow() {
    std::lock_guard lock(Input().Lock);
    return Input().Cursor;
}

HWND KeyboardTarget() {
    HWND focus = GetFocus();
    return focus ? focus : GetActiveWindow();
}

// A window without WS_CHILD ends the climb, so a popup counts as its own top level even when it
// has an owner.
HWND TopLevelOf(HWND window) {
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        window = GetParent(window);
    return window;
}

// The window a mouse message goes to and its hit code. Without capture the window also answers
// WM_NCHITTEST and sets its cursor (WM_SETCURSOR); a window that answers HTTRANSPARENT lets the
// windows below its top-level window take the message.
HWND MouseTarget(POINT point, UINT message, LRESULT& hit) {
    // Under capture this value stands, so PostMouse forwards the message even when the cursor is
    // outside the capturing window.
    hit = HTCLIENT;
    if (HWND capture = GetCapture())
        return capture;
    std::vector<HWND> passed;
    for (HWND window = WindowFromPoint(point); window; window = detail::WindowFromPointExcept(point, passed)) {
        // A window of another thread is returned without being sent WM_NCHITTEST or WM_SETCURSOR.
        if (GetWindowThreadProcessId(window) != GetCurrentThreadId())
            return window;
        hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
        if (hit != HTTRANSPARENT) {
            SendMessageW(window, WM_SETCURSOR, WPARAM(window), MAKELPARAM(int32_t(hit), int32_t(message)));
            return window;
        }
        // The list grows with each round; otherwise the next search would find the same window
        // again.
        passed.push_back(TopLevelOf(window));
    }
    return nullptr;
}

bool IsButtonDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

// A press on a window of an inactive top-level window asks it (WM_MOUSEACTIVATE) and activates
// it unless declined; false when the press is to be eaten.
bool ActivateByPress(HWND window, LRESULT hit, UINT message) {
    HWND top = TopLevelOf(window);
    // With nothing to activate, or a window of another thread, the press is delivered without
    // asking.
    if (!top || top == GetActiveWindow() || GetWindowThreadProcessId(window) != GetCurrentThreadId())
        return true;
    const LRESULT answer =
        SendMessageW(window, WM_MOUSEACTIVATE, WPARAM(top), MAKELPARAM(int32_t(hit), int32_t(message)));
    // MA_ACTIVATE activates and delivers, MA_ACTIVATEANDEAT activates and drops the press,
    // MA_NOACTIVATEANDEAT only drops it. Any other answer delivers without activating.
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
        SetActiveWindow(top);
    return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

void PostMouse(UINT message, POINT point) {
    LRESULT hit;
    HWND window = MouseTarget(point, message, hit);
    if (!window)
        return;
    if (IsButtonDown(message) && !GetCapture() && !ActivateByPress(window, hit, message))
        return;
    // Hits outside the client area post nothing. The test comes after activation, so a press on a
    // caption still activates its window.
    if (hit != HTCLIENT)
        return;
    // Converted only now, because the hit test above works in screen coordinates.
    ScreenToClient(window, point);
    PostMessageW(window, message, MouseKeyFlags(), MAKELPARAM(point.x, point.y));
}

bool IsDoubleClick(HWND window, TMouseButton button, POINT point) {
    std::lock_guard lock(Input().Lock);
    TClick& last = Input().LastClick;
    DWORD now = GetMilliseconds();
    int distance = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // distance is half the metric to either side, so a width of 4 allows 2 pixels each way.
    bool twice = last.Window == window && last.Button == button && now - last.Time <= GetDoubleClickTime() &&
                 std::abs(point.x - last.Point.x) <= distance && std::abs(point.y - last.Point.y) <= distance;
    // A double click starts no new pair: the third press is a plain one.
    last = twice ? TClick{} : TClick{window, button, now, point};
    return twice;
}

} // namespace

bool GetCursorPos(POINT& point) {
    point = CursorNow();
    return true;
}

// Only stores the position; no mouse message is posted.
bool SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard lock(Input().Lock);
    Input().Cursor = {x, y};
    return true;
}

int16_t GetKeyState(int virtualKey) {
    std::lock_guard lock(Input().Lock);
    uint8_t state = Input().Keys[virtualKey & 0xFF];
    // 0x8000 makes the result negative while the key is held, so callers can test for below zero.
    // A state byte of 0x81 gives 0x8001.
    return int16_t(((state & kDown) ? 0x8000 : 0) | (state & kToggled));
}

void InjectMouseMove(int32_t x, int32_t y) {
    // Stored before posting, so a window that calls GetCursorPos while answering the hit test sees
    // the new point.
    SetCursorPos(x, y);
    PostMouse(WM_MOUSEMOVE, {x, y});
}

void InjectMouseButton(TMouseButton button, bool down) {
    // Both tables are indexed by TMouseButton and must keep its order: left, right, middle.
    static constexpr uint16_t kKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    static constexpr UINT kDownMessages[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    int index = int(button);
    // Set before posting, so the message's MK_ flags include the button on its press and omit it
    // on its release.
    SetKey(kKeys[index], down);
    POINT point = CursorNow();
    // For each button the release message is the press plus 1 and the double click plus 2: 0x201,
    // 0x202 and 0x203 for the left one.
    UINT message = down ? kDownMessages[index] : kDownMessages[index] + 1;
    if (down && !GetCapture()) {
        HWND window = WindowFromPoint(point);
        // The class style is tested first, so presses on windows without CS_DBLCLKS neither start
        // nor break a pair.
        if (window && (detail::ClassStyleOf(window) & CS_DBLCLKS) && IsDoubleClick(window, button, point))
            message = kDownMessages[index] + 2;
    }
    PostMouse(message, point);
}

void InjectMouseWheel(int32_t delta) {
    POINT point = CursorNow();
    HWND window = KeyboardTarget();
    if (!window)
        window = WindowFromPoint(point);
    if (window)
        PostMessageW(window, WM_MOUSEWHEEL, (WPARAM(uint16_t(delta)) << 16) | MouseKeyFlags(),
                     MAKELPARAM(point.x, point.y));
}

// An HHOOK is the address of this record. Records are held by unique_ptr so that the address
// survives when the vector shifts its elements.
struct THookRecord {
    HOOKPROC Procedure = nullptr;
};

namespace {

// Newest first; only the GUI thread installs hooks and delivers keys.
std::vector<std::unique_ptr<THookRecord>>& KeyboardHooks() {
    static std::vector<std::unique_ptr<THookRecord>> hooks;
    return hooks;
}

// Calls just the hook at index; later ones run only if that hook calls CallNextHookEx. Past the
// end the result is 0, which lets the key through.
LRESULT CallHooksFrom(size_t index, int32_t code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = KeyboardHooks();
    return index < hooks.size() ? hooks[index]->Procedure(code, wParam, lParam) : 0;
}

// True when a hook swallows the key.
bool KeySwallowed(UINT message, uint16_t virtualKey, uint8_t scanCode, bool extended, bool alt, bool down) {
    if (KeyboardHooks().empty())
        return false;
    // Lives on the stack, so the pointer a hook receives is valid only during the call.
    KBDLLHOOKSTRUCT key;
    key.vkCode = virtualKey;
    key.scanCode = scanCode;
    key.flags = (extended ? LLKHF_EXTENDED : 0) | (alt ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
    key.time = GetMilliseconds();
    return CallHooksFrom(0, HC_ACTION, message, reinterpret_cast<LPARAM>(&key)) != 0;
}

} // namespace

HHOOK SetWindowsHookExW(int32_t kind, HOOKPROC procedure, HINSTANCE, DWORD) {
    if (kind != WH_KEYBOARD_LL || !procedure)
        return nullptr;
    auto& hooks = KeyboardHooks();
    hooks.insert(hooks.begin(), std::make_unique<THookRecord>(THookRecord{procedure}));
    return hooks.front().get();
}

bool UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = KeyboardHooks();
    auto found = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& record) { return record.get() == hook; });
    if (found == hooks.end())
        return false;
    hooks.erase(found);
    return true;
}

LRESULT CallNextHookEx(HHOOK hook, int32_t code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = KeyboardHooks();
    // Handles are compared by address without being dereferenced, so an unknown one yields 0. With
    // three hooks, the one at index 1 passes on to index 2.
    auto found = std::find_if(hooks.begin(), hooks.end(), [hook](const auto& record) { return record.get() == hook; });
    return found == hooks.end() ? 0 : CallHooksFrom(size_t(found - hooks.begin()) + 1, code, wParam, lParam);
}

void InjectKey(uint16_t virtualKey, uint8_t scanCode, bool extended, bool down) {
    // The key's own event counts here, because SetKey has not run yet.
    const bool alt = KeyDown(VK_MENU) || virtualKey == VK_MENU;
    const bool control = virtualKey == VK_CONTROL ? down : KeyDown(VK_CONTROL);
    // Ctrl with Alt makes ordinary key messages, not system ones; F10 is a system key even without
    // Alt.
    const bool system = (alt && !control) || virtualKey == VK_F10;
    // The release of Alt itself is still WM_SYSKEYUP, but with the context bit clear.
    const bool context = alt && !(virtualKey == VK_MENU && !down);
    const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Hooks run before SetKey, so a swallowed key leaves the key state unchanged.
    if (KeySwallowed(message, virtualKey, scanCode, extended, context, down))
        return;
    const bool wasDown = SetKey(virtualKey, down);
    // Repeat count 1, scan code from bit 16, extended bit 24, context bit 29, previously down bit
    // 30, release bit 31. For scan code 0x1E: first press 0x001E0001, repeat 0x401E0001, release
    // 0xC01E0001, as a release always sets bit 30.
    LPARAM lParam = LPARAM(1u | (uint32_t(scanCode) << 16) | (extended ? 1u << 24 : 0) | (context ? 1u << 29 : 0) |
                           ((down ? wasDown : true) ? 1u << 30 : 0) | (down ? 0 : 1u << 31));
    if (HWND window = KeyboardTarget())
        PostMessageW(window, message, virtualKey, lParam);
}

// The caller's buffer must hold 256 bytes.
bool GetKeyboardState(uint8_t* keyState) {
    if (!keyState)
        return false;
    std::lock_guard lock(Input().Lock);
    std::copy(std::begin(Input().Keys), std::end(Input().Keys), keyState);
    return true;
}

namespace {

// The character of a key on the US layout; 0 for none.
char16_t LayoutCharacter(UINT key, bool shift, bool capsLock, bool control) {
    if (key >= 'A' && key <= 'Z') {
        // Control letters run from 1 to 26, so Ctrl+C gives 3, whatever Shift and Caps Lock say.
        if (control)
            return char16_t(key - 'A' + 1);
        // Shift and Caps Lock cancel each other: both together give a lower-case letter.
        return char16_t(shift != capsLock ? key : key - 'A' + 'a');
    }
    if (control)
        return 0;
    if (key >= '0' && key <= '9')
        return shift ? u")!@#$%^&*("[key - '0'] : char16_t(key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return char16_t(u'0' + (key - VK_NUMPAD0));
    struct TKeyPair {
        UINT Key;
        char16_t Plain, Shifted;
    };
    static constexpr TKeyPair kKeys[] = {
        {VK_SPACE, u' ', u' '},
        {VK_BACK, 8, 8},
        {VK_TAB, 9, 9},
        {VK_RETURN, 13, 13},
        {VK_ESCAPE, 27, 27},
        {VK_MULTIPLY, u'*', u'*'},
        {VK_ADD, u'+', u'+'},
        {VK_SUBTRACT, u'-', u'-'},
        {VK_DECIMAL, u'.', u'.'},
        {VK_DIVIDE, u'/', u'/'},
        {VK_OEM_1, u';', u':'},
        {VK_OEM_PLUS, u'=', u'+'},
        {VK_OEM_COMMA, u',', u'<'},
        {VK_OEM_MINUS, u'-', u'_'},
        {VK_OEM_PERIOD, u'.', u'>'},
        {VK_OEM_2, u'/', u'?'},
        {VK_OEM_3, u'`', u'~'},
        {VK_OEM_4, u'[', u'{'},
        {VK_OEM_5, u'\\', u'|'},
        {VK_OEM_6, u']', u'}'},
        {VK_OEM_7, u'\'', u'"'},
    };
    for (const TKeyPair& pair : kKeys)
        if (pair.Key == key)
            return shift ? pair.Shifted : pair.Plain;
    return 0;
}

} // namespace

// Works from the caller's key array, not the live state. Writes one unit at most, with no
// terminating zero, and returns the number written.
int32_t ToUnicode(UINT virtualKey, UINT, const uint8_t* keyState, char16_t* buffer, int32_t size, UINT) {
    if (!keyState || !buffer || size < 1)
        return 0;
    const bool shift = keyState[VK_SHIFT] & kDown;
    const bool capsLock = keyState[VK_CAPITAL] & kToggled;
    // Ctrl together with Alt does not count as control, so such a key still gives its plain or
    // shifted character.
    const bool control = (keyState[VK_CONTROL] & kDown) && !(keyState[VK_MENU] & kDown);
    const char16_t character = LayoutCharacter(virtualKey, shift, capsLock, control);
    if (!character)
        return 0;
    buffer[0] = character;
    return 1;
}

// Independent of InjectKey, which posts no characters. A character outside the basic plane takes
// two calls, one per surrogate.
void InjectChar(char16_t unit) {
    bool alt = KeyDown(VK_MENU);
    if (HWND window = KeyboardTarget())
        PostMessageW(window, alt ? WM_SYSCHAR : WM_CHAR, unit, LPARAM(1u | (alt ? 1u << 29 : 0)));
}

// Installed keyboard hooks stay, and no release messages are posted for keys that were down.
void ResetInputState() {
    std::lock_guard lock(Input().Lock);
    Input().Cursor = {};
    std::fill(std::begin(Input().Keys), std::end(Input().Keys), uint8_t(0));
    Input().LastClick = {};
}

} // namespace win
