#include "zvDirectDrawing.h"

#include "SysBitmap.h"
#include "SysBitmapUtils.h"
#include "zpAssertions.h"

#include <algorithm>

void BlendDirect32On24(TDirectBitmap* dest, TDirectBitmap* source, const TRect& rect, TPoint point) {
    ZV_ASSERT(dest->Format->BitsPerPixel == 24 && source->Format->BitsPerPixel == 32);
    // The row-table views share the pixels, so the one blend routine serves both bitmap kinds.
    TRef<TSysDirectWrapper> to = MakeRef<TSysDirectWrapper>(dest, false);
    TRef<TSysDirectWrapper> from = MakeRef<TSysDirectWrapper>(source, false);
    AlphaBlendRect24(to.get(), from.get(), rect, point);
}

void FillRectClipped(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, uint32_t color) {
    const TRect r = IntersectIntRect(rect, clip);
    if (!IsRectEmpty(r))
        bitmap->FillRect(r, color);
}

void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, uint32_t firstColor, const TRect& clip,
                    uint32_t secondColor) {
    const int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    FillRectClipped(bitmap, {l, t, l + 1, b - 1}, clip, firstColor);
    FillRectClipped(bitmap, {l, t, r - 1, t + 1}, clip, firstColor);
    FillRectClipped(bitmap, {r - 1, t, r, b}, clip, secondColor);
    FillRectClipped(bitmap, {l, b - 1, r, b}, clip, secondColor);
}
