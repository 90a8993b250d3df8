// The SDL2 backend of the window layer: each visible top-level window of the GUI thread is an
// SDL window (child windows stay regions of their parent); SDL events become window messages
// with Win32 virtual keys and parameters, text input arrives as WM_CHAR in UTF-16, and a post
// to the GUI thread wakes its wait for events.
#pragma once

#include "platform/winBackend.h"

struct SDL_Window;

namespace win {

const TWindowBackend& SDLWindowBackend();
// Stops the backend when it is in use and closes SDL's video subsystem, which stays open from the
// backend's first start so that a later start need not reconnect to the display.
void DoneSDLBackend();
// The SDL window showing a top-level window, nullptr while it has none.
SDL_Window* SDLWindowOf(HWND window);
// The virtual key, set-1 scan code and extended flag of an SDL key (virtual key 0: none).
struct TKeyCode {
    uint16_t VirtualKey = 0;
    uint8_t ScanCode = 0;
    bool Extended = false;
};
TKeyCode KeyCodeOfSDL(int scancode, int keycode);

} // namespace win
