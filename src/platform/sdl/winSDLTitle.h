// Window titles for the desktop: SDL's title in UTF-8, and on X11 the title properties written
// here, so that they hold the text whatever the process's locale: _NET_WM_NAME in UTF-8 and
// WM_NAME in ISO Latin-1 (characters outside it shown as "?").
#pragma once

#include <string_view>

struct SDL_Window;

namespace win {

void SetNativeTitle(SDL_Window* native, std::u16string_view title);

} // namespace win
