/*
 * Runs the drawing of items frame by frame and supplies the parts of a drawer that need no device.
 * A top-level DrawItem takes the shared lock and runs BeginDraw, the item, EndDraw and Present in
 * that order; an item drawn from within another's Draw joins the frame already open. OnDraw is
 * told of each stage and must be assigned before any draw. The clip and view getters fall back to
 * the output rectangle while nothing usable has been set.
 */
#include "render/zvDrawManager2.h"

#include "base/zpAssertions.h"
#include "base/zpThreads2.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <mutex>

namespace {

// Averages byte by byte so that no carry spills into the next channel; halves round down, so 0xFF
// and 0x00 give 0x7F.
uint32_t Mean(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) >> 1) << shift;
    return result;
}

// The scaled alpha is truncated: 50 percent of 255 gives 127.
uint32_t ScaleAlpha(uint32_t colour, float opacity) {
    if (opacity >= 100)
        return colour;
    const uint32_t alpha = uint32_t(opacity * float(colour >> 24) * 0.01f);
    return (colour & 0x00FFFFFF) | (alpha << 24);
}

bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

} // namespace

std::array<uint32_t, 4> QuadCornerColours(const TQuadFill& fill) {
    const uint32_t c1 = ScaleAlpha(fill.Color1, fill.Opacity), c2 = ScaleAlpha(fill.Color2, fill.Opacity);
    // The mean is taken after the opacity is applied. On the two corners off the gradient's
    // diagonal it gives the same colour at the centre whichever way the quad is split into
    // triangles.
    const uint32_t m = Mean(c1, c2);
    switch (fill.Kind) {
    case 0:
        return {c1, m, c2, m};
    case 1:
        return {m, c1, m, c2};
    case 2:
        return {c2, m, c1, m};
    case 3:
        return {m, c2, m, c1};
    case 4:
        return {c2, c2, c1, c1};
    case 5:
        return {c1, c1, c2, c2};
    case 6:
        return {c1, c2, c2, c1};
    case 7:
        return {c2, c1, c1, c2};
    case kFillSolid:
        return {c1, c1, c1, c1};
    default:
        AssertFailed("Unknown fill type", __FILE__, __LINE__);
    }
}

TSafeCriticalSection& DrawLock() {
    // Never freed: a draw may still run while the process ends.
    static TSafeCriticalSection* lock = New<TSafeCriticalSection>();
    return *lock;
}

// The item passed with codes 0 and 3 is null, so a callback must not use it there.
void TDeviceDrawer::BeginDraw() {
    ZV_ASSERT(OnDraw);
    OnDraw(this, nullptr, 0);
}

void TDeviceDrawer::EndDraw(int32_t) {
    ZV_ASSERT(OnDraw);
    OnDraw(this, nullptr, 3);
}

void TDeviceDrawer::SetShift(const TFloatPoint& shift) {
    FShift = shift;
    FShifted = shift.X != 0 || shift.Y != 0;
}

// If Draw throws, code 2 is not sent, so a callback cannot rely on 1 and 2 coming in pairs.
void TDeviceDrawer::DrawChild(TDrawItem* item) {
    OnDraw(this, item, 1);
    item->Draw(this);
    OnDraw(this, item, 2);
}

bool TDeviceDrawer::DrawItem(TDrawItem* item) {
    ZV_ASSERT(OnDraw);
    // The destructor lowers the level on every return and on an exception, so a failed draw does
    // not make later ones look nested.
    struct TNesting {
        int32_t& Level;
        explicit TNesting(int32_t& level) : Level(++level) {}
        ~TNesting() { --Level; }
    } nesting(FNestingLevel);
    // The outer call holds the lock and will present, so a nested draw must do neither.
    if (FNestingLevel > 1) {
        if (!IsReady())
            return false;
        DrawChild(item);
        return true;
    }
    std::lock_guard lock(DrawLock());
    BeginDraw();
    try {
        // A device that is not ready still goes through EndDraw and Present; only the item is left
        // out.
        if (IsReady())
            DrawChild(item);
    } catch (...) {
        // Stands in for EndDraw, and AfterDraw is not called on this path. BeginDraw lies outside
        // the try, so this runs only once it has completed.
        AbortDraw();
        throw;
    }
    bool presented;
    try {
        EndDraw(0);
        presented = Present();
    } catch (...) {
        item->AfterDraw(this);
        throw;
    }
    item->AfterDraw(this);
    return presented;
}

TImage* TDeviceDrawer::GetScreenshot() {
    const TRect output = GetOutputRect();
    TSysBitmap* bitmap = CreateSysBitmap(output.Right - output.Left, output.Bottom - output.Top, PixelFormatR8G8B8);
    bool filled = false;
    try {
        filled = ReadPixels(bitmap);
    } catch (...) {
        Free(bitmap);
        throw;
    }
    // A failed read returns null silently; a missing hook is reported only when pixels were there
    // to convert. Both free the bitmap, which otherwise goes to the hook.
    if (!filled || !BitmapToImageHook) {
        if (filled)
            ReportAssertion("No bitmap-to-image hook for the screenshot", __FILE__, __LINE__);
        Free(bitmap);
        return nullptr;
    }
    return BitmapToImageHook(bitmap, true, WideString());
}

void TDeviceDrawer::SetView(const TFloatRect& viewRect, const TFloatPoint& viewSize, const TVector3& camera, bool) {
    FViewRect = viewRect;
    FViewSize = viewSize;
    FCamera = camera;
}

TRect TDeviceDrawer::GetClipRect() {
    return IsEmpty(FClipRect) ? GetOutputRect() : FClipRect;
}

// The view rectangle and the view size fall back independently, so setting one leaves the other
// following the output.
TFloatRect TDeviceDrawer::GetViewRect() {
    if (FViewRect.Right > FViewRect.Left && FViewRect.Bottom > FViewRect.Top)
        return FViewRect;
    const TRect o = GetOutputRect();
    return {float(o.Left), float(o.Top), float(o.Right), float(o.Bottom)};
}

TFloatPoint TDeviceDrawer::GetViewSize() {
    if (FViewSize.X > 0 && FViewSize.Y > 0)
        return FViewSize;
    const TRect o = GetOutputRect();
    return {float(o.Right - o.Left), float(o.Bottom - o.Top)};
}

void TDeviceDrawer::FillOutsideClip(uint8_t blue, uint8_t green, uint8_t red) {
    TRect o = GetOutputRect();
    o = {o.Left - 1, o.Top - 1, o.Right + 1, o.Bottom + 1};
    const TRect c = GetClipRect();
    const uint32_t colour = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    // The top and bottom strips span the full width and the side strips only the clip's height, so
    // none overlap. For output 0,0,100,80 and clip 0,10,100,70 the top strip is -1,-1,101,10 and
    // the left one -1,10,0,70.
    for (const TRect& strip : {TRect{o.Left, o.Top, o.Right, c.Top}, TRect{o.Left, c.Top, c.Left, c.Bottom},
                               TRect{c.Right, c.Top, o.Right, c.Bottom}, TRect{o.Left, c.Bottom, o.Right, o.Bottom}})
        if (!IsEmpty(strip))
            FillRect(colour, strip);
}

void DrawSolidQuad(TDeviceDrawer* drawer, const TFloatPoint& corner, const TFloatPoint& first, uint32_t colour,
                   const TFloatPoint& second) {
    TQuadFill fill;
    // Color2 keeps its default because the solid kind reads only Color1.
    fill.Color1 = colour;
    fill.Opacity = float(colour >> 24) / 255 * 100;
    drawer->DrawFilledQuad3D({corner.X, corner.Y, 0}, {}, {first.X - corner.X, first.Y - corner.Y, 0},
                             {second.X - corner.X, second.Y - corner.Y, 0}, fill);
}
