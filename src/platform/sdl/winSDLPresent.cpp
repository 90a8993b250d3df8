#include "platform/sdl/winSDLPresent.h"

#include "base/zvLog.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/winBackend.h"
#include "platform/winD3D9Control.h"
#include "platform/winPaint.h"
#include "platform/winUser.h"

#include <SDL.h>

#include <mutex>
#include <set>

namespace win {

namespace {

// The top-level window with an SDL window that shows window; nullptr when none shows it.
HWND ShowingWindow(HWND window) {
    while (window && !SDLWindowOf(window))
        window = GetParent(window);
    return window;
}

void Draw(SDL_Window* native, const TWindowPixels& pixels) {
    SDL_Surface* target = SDL_GetWindowSurface(native);
    if (!target) {
        WriteLogLine(std::string("Present: ") + SDL_GetError());
        return;
    }
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.Pixels.data()), pixels.Width, pixels.Height, 32,
                                           pixels.Width * 4, SDL_PIXELFORMAT_RGB888);
    if (!source) {
        WriteLogLine(std::string("Present: ") + SDL_GetError());
        return;
    }
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(native);
}

// A presented frame becomes part of its window's pixels at once, on the presenting thread; the
// SDL window shows the window's pixels again on the GUI thread.
class TSDLPresentSink : public d3d::IPresentSink {
public:
    void PresentFrame(HWND window, const RECT& dest, const uint32_t* pixels, int32_t width, int32_t height) override {
        if (!KeepPresentedFrame(window, dest, pixels, width, height))
            return;
        if (GetCurrentThreadId() == BackendThread()) {
            if (HWND top = ShowingWindow(window))
                PresentWindowPixels(top);
            return;
        }
        {
            std::lock_guard guard(FLock);
            FPending.insert(window);
        }
        WindowBackend().Wake();
    }

    void Flush() {
        std::set<HWND> pending;
        {
            std::lock_guard guard(FLock);
            pending.swap(FPending);
        }
        std::set<HWND> shown;
        for (HWND window : pending)
            if (HWND top = ShowingWindow(window); top && shown.insert(top).second)
                PresentWindowPixels(top);
    }

private:
    std::mutex FLock;
    std::set<HWND> FPending; // the windows with a frame not shown yet
};

TSDLPresentSink& Sink() {
    static TSDLPresentSink sink;
    return sink;
}

} // namespace

void PresentWindowPixels(HWND topLevel) {
    SDL_Window* native = SDLWindowOf(topLevel);
    if (!native)
        return;
    TWindowPixels pixels;
    GetWindowPixels(topLevel, pixels); // black where nothing drew yet
    if (pixels.Width > 0 && pixels.Height > 0)
        Draw(native, pixels);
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
