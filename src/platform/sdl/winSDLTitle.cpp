/*
 * Sets a window's title through SDL and then, when SDL runs on X11, writes the two X title
 * properties directly from bytes converted here. SDL's call has to come first, because the
 * property writes replace whatever it stored under the same names. With another video driver the
 * function ends after SDL's own title.
 */
#include "platform/sdl/winSDLTitle.h"

#include "base/zpTypes.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace win {

namespace {

// Latin-1 bytes, "?" for a character outside Latin-1.
std::string Latin1Title(std::u16string_view title) {
    std::string text;
    text.reserve(title.size());
    for (size_t i = 0; i < title.size(); ++i) {
        const char16_t unit = title[i];
        const bool pair =
            unit >= 0xD800 && unit < 0xDC00 && i + 1 < title.size() && title[i + 1] >= 0xDC00 && title[i + 1] < 0xE000;
        // Skips the second half of a surrogate pair, so that one character gives one "?" and not
        // two.
        i += pair ? 1 : 0;
        text += unit < 0x100 ? char(unit) : '?';
    }
    return text;
}

} // namespace

void SetNativeTitle(SDL_Window* native, std::u16string_view title) {
    const std::string utf8 = WideToOSText(title);
    SDL_SetWindowTitle(native, utf8.c_str());
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the structure, so it must be set
    // before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    const std::string latin1 = Latin1Title(title);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    // Xlib buffers requests; without the flush the new title could wait until something else sends
    // them.
    XFlush(display);
}

} // namespace win
