// Input translation: keyboard, mouse and wheel messages become the system's input codes (a
// shift state, a key or character with its kind, a mouse button with its kind, whole wheel
// notches) handed to a handler. GUI thread only.
#pragma once

#include "app/winHooks.h"
#include "platform/winInputCodes.h"

// Kept per window by the caller: the kind of the last key event handed to the handler, whether
// the handler left its key non-zero, and whether that key was the first half of a surrogate pair.
struct TKeyState {
    uint8_t Kind = kKeyUp;
    bool Survived = false;
    bool HighSurrogate = false;
};

// handler(shift, x, y, button, kind), client coordinates.
using TMouseHandler = TMethodRef<uint8_t, int32_t, int32_t, int32_t, uint8_t>;
// handler(shift, x, y, notches): positive notches are turns away from the user.
using TWheelHandler = TMethodRef<uint8_t, int32_t, int32_t, int32_t>;
// handler(shift, key, kind): a handler sets the key to 0 to swallow it.
using TKeyHandler = TMethodRef<uint8_t, uint16_t&, uint8_t>;

uint8_t ShiftStateFromMouseFlags(win::WPARAM flags);
uint8_t ShiftStateFromKeyFlags(win::LPARAM lParam);

// Each answers whether it recognized the message; another message is left alone.
// A double click reaches the handler twice: as a button down, then as a double click.
bool TranslateMouseMessage(win::HWND window, const TMessage& message, TMouseHandler handler);
// The deltas add up in one process-wide remainder; the handler is called once it holds a whole notch.
bool TranslateWheelMessage(win::HWND window, const TMessage& message, TWheelHandler handler);
// A character reaches the handler only right after a key down whose key the handler left; the
// second half of a surrogate pair follows its first half. Codes below 256 are in the ANSI code
// page of the keyboard layout.
bool TranslateKeyMessage(win::HWND window, const TMessage& message, TKeyState& state, TKeyHandler handler);

// Character-translation mode (off at start): characters come from the key downs through
// ToUnicode instead of from WM_CHAR, which is then dropped.
void SetToUnicodeMode(bool on);
bool ToUnicodeMode();

// What the wheel deltas left below a whole notch.
int32_t WheelRemainder();
// The ANSI code page of the current keyboard layout.
uint32_t KeyboardCodePage();

// Registers the wheel message of old mouse drivers.
void InitInputTranslation();
