// Input as a device delivers it. The window layer keeps the cursor position and the key and
// button states, picks the target window (the capture window or the window under the cursor
// for the mouse, the focus window for keys and the wheel), packs wParam and lParam as Win32
// does and posts the message to the target's thread. Backends and tests feed it.
#pragma once

#include "platform/winUser.h"

namespace win {

enum class TMouseButton { Left, Right, Middle };

// Screen coordinates.
void InjectMouseMove(int32_t x, int32_t y);
// A press on a class with CS_DBLCLKS that follows a press of the same button on the same window
// within the double-click time and distance becomes a double click.
void InjectMouseButton(TMouseButton button, bool down);
// In units of WHEEL_DELTA (120) per notch; positive away from the user.
void InjectMouseWheel(int32_t delta);
// The generic virtual key (VK_SHIFT, not VK_LSHIFT); keys while Alt is down become WM_SYSKEY*.
void InjectKey(uint16_t virtualKey, uint8_t scanCode, bool extended, bool down);
// One UTF-16 unit of text input: WM_CHAR (WM_SYSCHAR while Alt is down).
void InjectChar(char16_t unit);
// Every key and button up, the cursor at the origin (for tests).
void ResetInputState();

} // namespace win
