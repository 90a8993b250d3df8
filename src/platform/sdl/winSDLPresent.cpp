#include "platform/sdl/winSDLPresent.h"

#include "base/zvLog.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/winBackend.h"
#include "platform/winD3D9Control.h"
#include "platform/winPaint.h"
#include "platform/winUser.h"

#include <SDL.h>

#include <map>
#include <mutex>
#include <vector>

namespace win {

namespace {

struct TFrame {
    RECT Dest; // in the top-level window's client coordinates
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// The top-level window with an SDL window that shows window, and where window's client area
// lies in its client area; nullptr when none shows it.
HWND ShowingWindow(HWND window, POINT& offset) {
    HWND top = window;
    while (top && !SDLWindowOf(top))
        top = GetParent(top);
    if (!top)
        return nullptr;
    POINT inner, outer;
    ClientToScreen(window, inner);
    ClientToScreen(top, outer);
    offset = {inner.x - outer.x, inner.y - outer.y};
    return top;
}

void Draw(HWND top, const TFrame& frame) {
    SDL_Window* native = SDLWindowOf(top);
    SDL_Surface* target = native ? SDL_GetWindowSurface(native) : nullptr;
    if (!target)
        return; // the window went meanwhile
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(frame.Pixels.data()), frame.Width, frame.Height, 32,
                                           frame.Width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source) {
        WriteLogLine(std::string("Present: ") + SDL_GetError());
        return;
    }
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect dest{frame.Dest.Left, frame.Dest.Top, frame.Dest.Right - frame.Dest.Left,
                  frame.Dest.Bottom - frame.Dest.Top};
    if (dest.w == frame.Width && dest.h == frame.Height)
        SDL_BlitSurface(source, nullptr, target, &dest);
    else
        SDL_BlitScaled(source, nullptr, target, &dest);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(native);
}

class TSDLPresentSink : public d3d::IPresentSink {
public:
    void PresentFrame(HWND window, const RECT& dest, const uint32_t* pixels, int32_t width, int32_t height) override {
        if (GetCurrentThreadId() == BackendThread()) {
            POINT offset;
            if (HWND top = ShowingWindow(window, offset))
                Draw(top, Frame(dest, offset, pixels, width, height));
            return;
        }
        {
            std::lock_guard guard(FLock);
            FPending[window] = {dest, {pixels, pixels + size_t(width) * size_t(height)}, width, height};
        }
        WindowBackend().Wake();
    }

    void Flush() {
        std::map<HWND, TPending> pending;
        {
            std::lock_guard guard(FLock);
            pending.swap(FPending);
        }
        for (auto& [window, p] : pending) {
            POINT offset;
            if (HWND top = ShowingWindow(window, offset))
                Draw(top, Frame(p.Dest, offset, p.Pixels.data(), p.Width, p.Height));
        }
    }

private:
    struct TPending {
        RECT Dest;
        std::vector<uint32_t> Pixels;
        int32_t Width = 0, Height = 0;
    };

    static TFrame Frame(const RECT& dest, POINT offset, const uint32_t* pixels, int32_t width, int32_t height) {
        TFrame frame{{dest.Left + offset.x, dest.Top + offset.y, dest.Right + offset.x, dest.Bottom + offset.y},
                     width,
                     height,
                     {pixels, pixels + size_t(width) * size_t(height)}};
        return frame;
    }

    std::mutex FLock;
    std::map<HWND, TPending> FPending; // the newest frame of each window
};

TSDLPresentSink& Sink() {
    static TSDLPresentSink sink;
    return sink;
}

} // namespace

void PresentWindowPixels(HWND topLevel) {
    TWindowPixels pixels;
    if (!SDLWindowOf(topLevel) || !GetWindowPixels(topLevel, pixels))
        return;
    Draw(topLevel, {{0, 0, pixels.Width, pixels.Height}, pixels.Width, pixels.Height, std::move(pixels.Pixels)});
}

d3d::IPresentSink& SDLPresentSink() {
    return Sink();
}

void FlushPresentedFrames() {
    Sink().Flush();
}

void InitSDLPresent() {
    // The window surfaces stay plain memory: an accelerated one would bring a GL context of
    // SDL's own next to the device's.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    d3d::SelectDirect3DBackend(d3d::TD3DBackend::OpenGL, nullptr, &SDLPresentSink());
}

} // namespace win
