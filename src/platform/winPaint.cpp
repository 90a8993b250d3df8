#include "platform/winPaint.h"

#include "base/zvLog.h"
#include "platform/private/winGdiContext.h"
#include "platform/private/winWindowTable.h"
#include "platform/winBackend.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace win {

namespace {

struct TSurfaces {
    std::mutex Lock;
    std::map<HWND, HBITMAP> Bitmaps;
};

TSurfaces& Surfaces() {
    static TSurfaces surfaces;
    return surfaces;
}

// The window's pixels at the given client size, made anew (black) when the size changed; the
// caller holds the surfaces' lock.
HBITMAP SurfaceOfSizeLocked(HWND window, int32_t width, int32_t height) {
    HBITMAP& bitmap = Surfaces().Bitmaps[window];
    TDcPixels pixels;
    if (bitmap && BitmapPixels(bitmap, pixels) && pixels.Width == width && pixels.Height == height)
        return bitmap;
    DeleteObject(bitmap);
    BITMAPINFO info{};
    info.bmiHeader = {40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!bitmap)
        WriteLogLine("paint: no pixels for a window of " + std::to_string(width) + " x " + std::to_string(height));
    return bitmap;
}

// The window's pixels at its client size.
HBITMAP SurfaceOf(HWND window) {
    RECT client;
    if (!GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return nullptr;
    std::lock_guard lock(Surfaces().Lock);
    return SurfaceOfSizeLocked(window, client.Right, client.Bottom);
}

HWND TopLevelOf(HWND window) {
    while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        window = GetParent(window);
    return window;
}

// Lays the window's pixels and then its visible children's over the picture, the window's client
// area at offset and nothing drawn outside clip; true when anything was laid.
bool Compose(HWND window, POINT offset, const RECT& clip, TWindowPixels& out) {
    bool laid = false;
    {
        std::lock_guard lock(Surfaces().Lock);
        auto found = Surfaces().Bitmaps.find(window);
        TDcPixels pixels;
        if (found != Surfaces().Bitmaps.end() && BitmapPixels(found->second, pixels)) {
            laid = true;
            const int32_t bytes = pixels.Bits / 8;
            for (int32_t y = std::max(clip.Top, offset.y); y < std::min(clip.Bottom, offset.y + pixels.Height); ++y) {
                const uint8_t* row = pixels.Row(y - offset.y);
                for (int32_t x = std::max(clip.Left, offset.x); x < std::min(clip.Right, offset.x + pixels.Width);
                     ++x) {
                    const uint8_t* p = row + size_t(x - offset.x) * size_t(bytes);
                    out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] =
                        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                }
            }
        }
    }
    POINT origin{0, 0};
    ClientToScreen(window, origin);
    for (HWND child = FindWindowExW(window, nullptr); child; child = FindWindowExW(window, child)) {
        RECT client;
        POINT at{0, 0};
        if (!IsWindowVisible(child) || !GetClientRect(child, client) || !ClientToScreen(child, at))
            continue;
        const POINT childOffset{offset.x + at.x - origin.x, offset.y + at.y - origin.y};
        const RECT childClip{std::max(clip.Left, childOffset.x), std::max(clip.Top, childOffset.y),
                             std::min(clip.Right, childOffset.x + client.Right),
                             std::min(clip.Bottom, childOffset.y + client.Bottom)};
        laid |= Compose(child, childOffset, childClip, out);
    }
    return laid;
}

} // namespace

namespace detail {

void DropWindowSurface(HWND window) {
    HBITMAP bitmap = nullptr;
    {
        std::lock_guard lock(Surfaces().Lock);
        auto found = Surfaces().Bitmaps.find(window);
        if (found == Surfaces().Bitmaps.end())
            return;
        bitmap = found->second;
        Surfaces().Bitmaps.erase(found);
    }
    DeleteObject(bitmap);
}

} // namespace detail

HDC BeginPaint(HWND window, PAINTSTRUCT& paint) {
    paint = {};
    if (!GetClientRect(window, paint.rcPaint))
        return nullptr;
    ValidateRect(window, nullptr);
    paint.hdc = CreatePaintDC(window, SurfaceOf);
    paint.fErase = SendMessageW(window, WM_ERASEBKGND, WPARAM(paint.hdc), 0) == 0;
    return paint.hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT& paint) {
    if (!paint.hdc)
        return false;
    const bool drawn = DcDrawn(paint.hdc);
    DeleteDC(paint.hdc);
    const TWindowBackend& backend = WindowBackend();
    if (drawn && backend.WindowPainted && GetWindowThreadProcessId(window) == BackendThread())
        backend.WindowPainted(TopLevelOf(window));
    return true;
}

bool KeepPresentedFrame(HWND window, const RECT& dest, const uint32_t* frame, int32_t width, int32_t height) {
    RECT client;
    if (!frame || width <= 0 || height <= 0 || dest.Right <= dest.Left || dest.Bottom <= dest.Top ||
        !GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return false;
    std::lock_guard lock(Surfaces().Lock);
    TDcPixels pixels;
    HBITMAP surface = SurfaceOfSizeLocked(window, client.Right, client.Bottom);
    if (!surface || !BitmapPixels(surface, pixels) || pixels.Bits != 32)
        return false;
    const int32_t destWidth = dest.Right - dest.Left, destHeight = dest.Bottom - dest.Top;
    const int32_t left = std::max(dest.Left, 0), right = std::min(dest.Right, pixels.Width);
    for (int32_t y = std::max(dest.Top, 0); y < std::min(dest.Bottom, pixels.Height); ++y) {
        const uint32_t* source = frame + size_t(int64_t(y - dest.Top) * height / destHeight) * size_t(width);
        auto* row = reinterpret_cast<uint32_t*>(pixels.Row(y));
        if (destWidth == width) {
            std::copy(source + (left - dest.Left), source + (right - dest.Left), row + left);
            continue;
        }
        for (int32_t x = left; x < right; ++x)
            row[x] = source[int64_t(x - dest.Left) * width / destWidth];
    }
    return true;
}

bool GetWindowPixels(HWND window, TWindowPixels& pixels) {
    RECT client;
    pixels = {};
    if (!GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return false;
    pixels.Width = client.Right;
    pixels.Height = client.Bottom;
    pixels.Pixels.assign(size_t(pixels.Width) * size_t(pixels.Height), 0);
    return Compose(window, {0, 0}, client, pixels);
}

} // namespace win
