/*
 * Keeps one bitmap for a window and a record of the paint in progress on it, in two maps behind a
 * single lock. BeginPaint turns the update region into a clip and creates a context that gets its
 * bitmap through PaintSurfaceOf; EndPaint undoes what was drawn outside the clip and notifies the
 * backend. KeepPresentedFrame writes into the same bitmap without a context, and GetWindowPixels
 * lays the bitmaps of a window tree over each other. The lock is not recursive, so it is released
 * before messages are sent and before a function that takes it is called.
 */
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

// A paint in progress: the context, its clip (client coordinates) and, once it draws, the pixels
// it started from, so that EndPaint can put back what it drew outside the clip.
struct TPaintClip {
    HDC Dc = nullptr;
    std::vector<RECT> Clip;
    bool Whole = false; // the clip is the whole client area: nothing to put back
    std::vector<uint8_t> Before;
};

struct TSurfaces {
    std::mutex Lock;
    std::map<HWND, HBITMAP> Bitmaps;
    std::map<HWND, TPaintClip> Paints;
};

TSurfaces& Surfaces() {
    static TSurfaces surfaces;
    return surfaces;
}

// The window's pixels at the given client size, made anew (black) when the size changed; the
// caller holds the surfaces' lock.
HBITMAP SurfaceOfSizeLocked(HWND window, int32_t width, int32_t height) {
    // The reference is into the map, so the new handle assigned below is stored at once. A window
    // seen for the first time gets a null entry here.
    HBITMAP& bitmap = Surfaces().Bitmaps[window];
    TDcPixels pixels;
    // An unchanged size keeps the bitmap and with it what earlier paints and frames drew.
    if (bitmap && BitmapPixels(bitmap, pixels) && pixels.Width == width && pixels.Height == height)
        return bitmap;
    DeleteObject(bitmap);
    BITMAPINFO info{};
    // The negative height makes the rows run top first, which the pixel loops in this file count
    // on.
    info.bmiHeader = {40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A failure leaves null in the map, and the next call tries again.
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!bitmap)
        WriteLogLine("paint: no pixels for a window of " + std::to_string(width) + " x " + std::to_string(height));
    return bitmap;
}

// The window's pixels at its client size.
HBITMAP SurfaceOf(HWND window) {
    RECT client;
    // An empty client area gets no bitmap, and one made earlier stays in the map untouched.
    if (!GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return nullptr;
    std::lock_guard lock(Surfaces().Lock);
    return SurfaceOfSizeLocked(window, client.Right, client.Bottom);
}

// The surface a paint context draws on: the window's pixels, remembered as they were before.
HBITMAP PaintSurfaceOf(HWND window) {
    // Must come before the lock below, because SurfaceOf takes the same lock itself.
    HBITMAP bitmap = SurfaceOf(window);
    std::lock_guard lock(Surfaces().Lock);
    auto paint = Surfaces().Paints.find(window);
    TDcPixels pixels;
    // The copy is made once in a paint: a second call would otherwise save pixels the paint has
    // already changed. A clip of the whole client area needs no copy.
    if (bitmap && paint != Surfaces().Paints.end() && !paint->second.Whole && paint->second.Before.empty() &&
        BitmapPixels(bitmap, pixels))
        paint->second.Before.assign(pixels.Base, pixels.Base + pixels.RowBytes * size_t(pixels.Height));
    return bitmap;
}

// Puts back the pixels outside the paint's clip.
void RestoreOutsideClip(HWND window, const TPaintClip& paint) {
    std::lock_guard lock(Surfaces().Lock);
    auto found = Surfaces().Bitmaps.find(window);
    TDcPixels pixels;
    // A different size means the bitmap was made anew since the copy, so the old bytes no longer
    // fit its rows and nothing is put back.
    if (paint.Whole || paint.Before.empty() || found == Surfaces().Bitmaps.end() ||
        !BitmapPixels(found->second, pixels) || paint.Before.size() != pixels.RowBytes * size_t(pixels.Height))
        return;
    const size_t bytes = size_t(pixels.Bits / 8);
    std::vector<RECT> whole{{0, 0, pixels.Width, pixels.Height}};
    // What the clip leaves over is restored: with a surface of 100 x 50 and a clip of {0, 0, 100,
    // 20}, the rectangle {0, 20, 100, 50} is copied back, rows 20 to 49.
    for (const RECT& r : RegionSubtract(whole, paint.Clip))
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            uint8_t* row = pixels.Row(y);
            // The copy has the layout of the bitmap, so one offset serves both. With rows of 400
            // bytes, row 20 and column 10 at 4 bytes a pixel give 8000 + 40 = 8040.
            const size_t offset = size_t(row - pixels.Base) + size_t(r.Left) * bytes;
            std::copy_n(paint.Before.data() + offset, size_t(r.Right - r.Left) * bytes, pixels.Base + offset);
        }
}

// The smallest rectangle around all the others: {0, 0, 10, 10} and {20, 5, 30, 40} give {0, 0, 30,
// 40}. An empty list gives an empty rectangle.
RECT BoundsOf(const std::vector<RECT>& rects) {
    if (rects.empty())
        return {};
    RECT b = rects.front();
    for (const RECT& r : rects)
        b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right),
             std::max(b.Bottom, r.Bottom)};
    return b;
}

// Climbs the parents as long as the style says WS_CHILD; a window without that style is its own
// answer.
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
        // Held for this window's own pixels only: the recursive call for a child takes it again.
        std::lock_guard lock(Surfaces().Lock);
        auto found = Surfaces().Bitmaps.find(window);
        TDcPixels pixels;
        if (found != Surfaces().Bitmaps.end() && BitmapPixels(found->second, pixels)) {
            laid = true;
            const int32_t bytes = pixels.Bits / 8;
            // Coordinates run in the picture and are cut to both the clip and the bitmap. With an
            // offset of 30 and a clip from 40, the first line is 40 and reads row 10 of the
            // bitmap.
            for (int32_t y = std::max(clip.Top, offset.y); y < std::min(clip.Bottom, offset.y + pixels.Height); ++y) {
                const uint8_t* row = pixels.Row(y - offset.y);
                for (int32_t x = std::max(clip.Left, offset.x); x < std::min(clip.Right, offset.x + pixels.Width);
                     ++x) {
                    // The bytes lie blue, green, red: 0x10, 0x20, 0x30 become 0x302010. A fourth
                    // byte is left out.
                    const uint8_t* p = row + size_t(x - offset.x) * size_t(bytes);
                    out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] =
                        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                }
            }
        }
    }
    // Child positions are compared on the screen: a parent at 100, 100 and a child at 120, 150 put
    // the child 20, 50 further into the picture.
    POINT origin{0, 0};
    ClientToScreen(window, origin);
    for (HWND child = FindWindowExW(window, nullptr); child; child = FindWindowExW(window, child)) {
        RECT client;
        POINT at{0, 0};
        // Skipping a hidden child skips its descendants too, since they are reached only through
        // it.
        if (!IsWindowVisible(child) || !GetClientRect(child, client) || !ClientToScreen(child, at))
            continue;
        const POINT childOffset{offset.x + at.x - origin.x, offset.y + at.y - origin.y};
        // Narrowing the clip at each level keeps a grandchild inside its parent. When nothing is
        // left, the loops above do not run.
        const RECT childClip{std::max(clip.Left, childOffset.x), std::max(clip.Top, childOffset.y),
                             std::min(clip.Right, childOffset.x + client.Right),
                             std::min(clip.Bottom, childOffset.y + client.Bottom)};
        // The operator |= calls Compose for every child that gets here; a short-circuiting ||
        // would stop drawing after the first success.
        laid |= Compose(child, childOffset, childClip, out);
    }
    return laid;
}

} // namespace

namespace detail {

// Takes the bitmap out of the map under the lock and deletes it afterwards, so no other thread can
// find a handle that is being deleted.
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
    RECT client;
    if (!GetClientRect(window, client))
        return nullptr;
    TPaintClip clip;
    clip.Clip = detail::TakeUpdateRegion(window);
    // Only a single rectangle equal to the client area counts as whole; the same area in several
    // pieces takes the slower way through the copy.
    clip.Whole = clip.Clip.size() == 1 && clip.Clip.front() == client;
    paint.rcPaint = BoundsOf(clip.Clip);
    paint.hdc = CreatePaintDC(window, PaintSurfaceOf);
    clip.Dc = paint.hdc;
    {
        // Stored before the erase message goes out, because PaintSurfaceOf needs the record to
        // save the old pixels before the background is drawn.
        std::lock_guard lock(Surfaces().Lock);
        Surfaces().Paints[window] = std::move(clip);
    }
    // A handler that answers 0 has not erased the background, and the caller is told so. The lock
    // is free here, since the handler may draw through the context.
    paint.fErase = SendMessageW(window, WM_ERASEBKGND, WPARAM(paint.hdc), 0) == 0;
    return paint.hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT& paint) {
    if (!paint.hdc)
        return false;
    // Asked first, as the context is gone after the next line.
    const bool drawn = DcDrawn(paint.hdc);
    DeleteDC(paint.hdc);
    TPaintClip clip;
    {
        std::lock_guard lock(Surfaces().Lock);
        auto found = Surfaces().Paints.find(window);
        // The handle serves only as a value to compare. If the record belongs to another context,
        // clip stays empty and the restoring below does nothing.
        if (found != Surfaces().Paints.end() && found->second.Dc == paint.hdc) {
            clip = std::move(found->second);
            Surfaces().Paints.erase(found);
        }
    }
    if (drawn)
        RestoreOutsideClip(window, clip);
    const TWindowBackend& backend = WindowBackend();
    // The backend hears of it only on its own thread, and of the top-level window, whose picture
    // includes this one.
    if (drawn && backend.WindowPainted && GetWindowThreadProcessId(window) == BackendThread())
        backend.WindowPainted(TopLevelOf(window));
    return true;
}

int32_t GetClipRgn(HDC dc, HRGN region) {
    if (!dc || !region)
        return dc ? 0 : -1;
    std::lock_guard lock(Surfaces().Lock);
    // The map is keyed by window, so the context is looked for entry by entry.
    for (const auto& [window, paint] : Surfaces().Paints)
        if (paint.Dc == dc)
            return SetRegionRects(region, paint.Clip) ? 1 : -1;
    return 0;
}

bool KeepPresentedFrame(HWND window, const RECT& dest, const uint32_t* frame, int32_t width, int32_t height) {
    RECT client;
    if (!frame || width <= 0 || height <= 0 || dest.Right <= dest.Left || dest.Bottom <= dest.Top ||
        !GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return false;
    // Held through the whole copy, hence the call to the variant that expects a locked map.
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
        // Columns are scaled like the rows: a frame 640 wide on 320 pixels takes column 200 for
        // column 100.
        for (int32_t x = left; x < right; ++x)
            row[x] = source[int64_t(x - dest.Left) * width / destWidth];
    }
    return true;
}

bool GetWindowPixels(HWND window, TWindowPixels& pixels) {
    RECT client;
    // Cleared before the checks, so a failure leaves an empty picture and not an older one.
    pixels = {};
    if (!GetClientRect(window, client) || client.Right <= 0 || client.Bottom <= 0)
        return false;
    pixels.Width = client.Right;
    pixels.Height = client.Bottom;
    pixels.Pixels.assign(size_t(pixels.Width) * size_t(pixels.Height), 0);
    return Compose(window, {0, 0}, client, pixels);
}

} // namespace win
