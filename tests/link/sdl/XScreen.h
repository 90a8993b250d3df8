// What the X server shows of an SDL window: its pixels on the screen and its properties, read
// with Xlib on SDL's own display connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;

// The screen's pixel at a point of the window's client area, 0xRRGGBB; none without an X window.
std::optional<uint32_t> ScreenPixel(SDL_Window* window, int x, int y);

struct TXProperty {
    std::string Type; // the atom name of the property's type
    std::string Bytes;
};
// A property of the window; none when the window does not have it.
std::optional<TXProperty> WindowProperty(SDL_Window* window, const char* name);

// Whether the window's WM_TRANSIENT_FOR names the owner's X window.
bool IsTransientFor(SDL_Window* window, SDL_Window* owner);
// Whether the window is stacked above the other (their top-level frames, under a window manager).
bool IsStackedAbove(SDL_Window* window, SDL_Window* other);
// Whether the X server's keyboard focus is on the window.
bool HasXInputFocus(SDL_Window* window);

// A white window of another client over the whole window while it lives, as when a person drags
// another program's window over it; taking it away exposes the window again.
class TXCover {
public:
    explicit TXCover(SDL_Window* window);
    ~TXCover();
    TXCover(const TXCover&) = delete;
    TXCover& operator=(const TXCover&) = delete;

private:
    void* FDisplay = nullptr;
    unsigned long FWindow = 0;
};
