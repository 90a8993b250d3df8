/*
 * Turns mouse, wheel and key messages into handler calls with shift bits, positions, notches and
 * characters. Each Translate function returns whether the message is of its kind, even when no
 * handler call results from it. The caller's TKeyState links a key down to the characters that
 * follow it, while the wheel remainder, the character mode and the cached code page are shared by
 * all windows. InitInputTranslation adds the registered wheel message and needs the window API
 * object to exist.
 */
#include "app/winInputTranslation.h"

#include "app/winWndAPI.h"
#include "base/zpStringUtils.h"
#include "platform/winNls.h"

#include <charconv>
#include <cstdlib>

using namespace win;

namespace {

constexpr int32_t kNotch = WHEEL_DELTA;

UINT gWheelMessage = WM_MOUSEWHEEL; // the registered "MSWHEEL_ROLLMSG" once the unit started
int32_t gWheelRemainder = 0;

struct TLayoutCodePage {
    uint32_t Language = 0x10000; // no layout has this id
    uint32_t CodePage = 0;
};
TLayoutCodePage gLayoutCodePage;

bool KeyIsDown(int virtualKey) {
    // The high bit of the result means the key is down, which makes the signed value negative.
    return GetKeyState(virtualKey) < 0;
}

uint8_t WindowsKeyState() {
    return KeyIsDown(VK_LWIN) || KeyIsDown(VK_RWIN) ? kShiftWindows : 0;
}

uint8_t Bit(bool set, uint8_t bit) {
    return set ? bit : 0;
}

char16_t CharacterOf(uint16_t code) {
    // Codes below 256 are read as a byte of the keyboard's code page: with 1251, 0xE0 becomes
    // U+0430. If the conversion does not give exactly one unit, the code is kept as it is.
    if (code >= 256)
        return code;
    std::string byte(1, char(code));
    WideString text = AnsiToWide(byte, 1, 1, KeyboardCodePage());
    return text.size() == 1 ? text[0] : code;
}

bool IsHighSurrogate(uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void PassKey(uint16_t key, uint8_t shift, uint8_t kind, TKeyState& state, TKeyHandler handler) {
    handler(shift, key, kind);
    // The handler can change the key, and zero means it swallowed it. The state is therefore taken
    // after the call, and later characters depend on it.
    state = {kind, key != 0, kind == kKeyChar && IsHighSurrogate(key)};
}

bool gToUnicodeMode = false;

// The characters of a key down the handler left, from the keyboard layout.
void PassKeyCharacters(const TMessage& message, uint8_t shift, TKeyState& state, TKeyHandler handler) {
    uint8_t keys[256];
    char16_t characters[256];
    if (!GetKeyboardState(keys))
        return;
    // Bits 16 to 23 of LParam hold the scan code. The count is zero for a key without characters
    // and negative for a dead key; the loop then passes nothing.
    const int32_t count = ToUnicode(UINT(message.WParam), UINT(message.LParam >> 16) & 0xFF, keys, characters,
                                    int32_t(std::size(characters)), 0);
    for (int32_t i = 0; i < count; ++i)
        PassKey(characters[i], shift, kKeyChar, state, handler);
}

void PassCharacter(const TMessage& message, uint8_t shift, TKeyState& state, TKeyHandler handler) {
    // In this mode the key down has already delivered the characters, so passing the character
    // message too would enter them twice.
    if (gToUnicodeMode)
        return;
    uint16_t unit = CharacterOf(uint16_t(message.WParam));
    // A character needs a key down that survived its handler directly before it, or the surviving
    // first half of a surrogate pair. For U+1F600, 0xD83D passes because of the key down and
    // 0xDE00 because of 0xD83D; if the handler swallows the first half, the second is dropped too.
    bool afterKeyDown = state.Kind == kKeyDown && state.Survived;
    bool secondHalf = state.Kind == kKeyChar && state.Survived && state.HighSurrogate && IsLowSurrogate(unit);
    if (afterKeyDown || secondHalf)
        PassKey(unit, shift, kKeyChar, state, handler);
}

} // namespace

uint8_t ShiftStateFromMouseFlags(WPARAM flags) {
    // The message flags carry neither Alt nor the Windows keys, so these two are read from the key
    // state.
    return WindowsKeyState() | Bit(flags & MK_SHIFT, kShiftShift) | Bit(KeyIsDown(VK_MENU), kShiftAlt) |
           Bit(flags & MK_CONTROL, kShiftCtrl) | Bit(flags & MK_LBUTTON, kShiftLeft) |
           Bit(flags & MK_RBUTTON, kShiftRight) | Bit(flags & MK_MBUTTON, kShiftMiddle);
}

uint8_t ShiftStateFromKeyFlags(LPARAM lParam) {
    // Bit 29 of a key message tells that Alt was held, so Alt comes from the message and the other
    // modifiers from the key state.
    return WindowsKeyState() | Bit(KeyIsDown(VK_SHIFT), kShiftShift) | Bit(uintptr_t(lParam) & (1u << 29), kShiftAlt) |
           Bit(KeyIsDown(VK_CONTROL), kShiftCtrl);
}

bool TranslateMouseMessage(HWND, const TMessage& message, TMouseHandler handler) {
    static constexpr int32_t kButtons[] = {kButtonLeft, kButtonRight, kButtonMiddle};
    if (message.Msg < WM_MOUSEMOVE || message.Msg > WM_MBUTTONDBLCLK)
        return false;
    uint8_t shift = ShiftStateFromMouseFlags(message.WParam);
    int32_t x = GET_X_LPARAM(message.LParam), y = GET_Y_LPARAM(message.LParam);
    if (message.Msg == WM_MOUSEMOVE) {
        handler(shift, x, y, kButtonNone, kMouseMove);
        return true;
    }
    // The button messages come in threes, down, up and double-click, for left, right and middle.
    // WM_RBUTTONDBLCLK has index 5: 5 / 3 = 1 picks the right button and 5 % 3 = 2 the
    // double-click. The kinds from kMouseDown on must keep this order.
    UINT index = message.Msg - WM_LBUTTONDOWN;
    int32_t button = kButtons[index / 3];
    uint8_t kind = uint8_t(kMouseDown + index % 3);
    // Windows sends the double-click in place of the second button down, so a down is passed first
    // to match the up that follows.
    if (kind == kMouseDoubleClick)
        handler(shift, x, y, button, kMouseDown);
    handler(shift, x, y, button, kind);
    return true;
}

bool TranslateWheelMessage(HWND window, const TMessage& message, TWheelHandler handler) {
    if (message.Msg != WM_MOUSEWHEEL && message.Msg != gWheelMessage)
        return false;
    POINT point{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
    // Wheel messages carry screen coordinates. Without a window they are passed on unconverted.
    if (window)
        ScreenToClient(window, point);
    // Fine wheels send parts of a notch, which add up across messages. Three deltas of 50 reach
    // 150: one notch is reported and 30 remains. Division truncates toward zero, so -150 likewise
    // gives -1 and leaves -30.
    gWheelRemainder += int16_t(HIWORD(message.WParam));
    if (std::abs(gWheelRemainder) >= kNotch) {
        int32_t notches = gWheelRemainder / kNotch;
        gWheelRemainder -= notches * kNotch;
        handler(ShiftStateFromMouseFlags(LOWORD(message.WParam)), point.x, point.y, notches);
    }
    return true;
}

bool TranslateKeyMessage(HWND, const TMessage& message, TKeyState& state, TKeyHandler handler) {
    uint8_t shift = ShiftStateFromKeyFlags(message.LParam);
    switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        PassKey(uint16_t(message.WParam), shift, kKeyDown, state, handler);
        // Characters are made only if the handler left the key down standing.
        if (gToUnicodeMode && state.Survived)
            PassKeyCharacters(message, shift, state, handler);
        return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        PassKey(uint16_t(message.WParam), shift, kKeyUp, state, handler);
        return true;
    case WM_CHAR:
    case WM_SYSCHAR:
        PassCharacter(message, shift, state, handler);
        return true;
    default:
        return false;
    }
}

void SetToUnicodeMode(bool on) {
    gToUnicodeMode = on;
}

bool ToUnicodeMode() {
    return gToUnicodeMode;
}

int32_t WheelRemainder() {
    return gWheelRemainder;
}

uint32_t KeyboardCodePage() {
    // The low word of the layout handle is its language id. The code page is looked up again only
    // when that id changes.
    uint32_t language = LOWORD(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
    if (language == gLayoutCodePage.Language)
        return gLayoutCodePage.CodePage;
    char digits[16] = {};
    uint32_t codePage = 0;
    GetLocaleInfoA(language, LOCALE_IDEFAULTANSICODEPAGE, digits, sizeof digits);
    // The locale gives the number as text, and parsing stops at the terminating zero. A failed
    // query leaves no digits and a language without an ANSI code page reports 0; both fall back to
    // the system's code page.
    auto [end, error] = std::from_chars(digits, digits + sizeof digits, codePage);
    if (error != std::errc() || codePage == 0)
        codePage = GetACP();
    gLayoutCodePage = {language, codePage};
    return codePage;
}

void InitInputTranslation() {
    gWheelMessage = WndAPI()->RegisterWindowMessage(u"MSWHEEL_ROLLMSG");
}
