/*
 * Draws bevels, tiled pictures and patterned frames into bitmaps and tests whether a point hits a
 * picture. Frames are cut into clipped edges, each edge is filled as a tiled rectangle, and each
 * tile piece is either blended or copied depending on the formats. The TImage overloads choose the
 * format in which to fetch level 0 and then pass it to the bitmap overloads.
 */
#include "imaging/zvDirectDrawing.h"

#include "base/zpAssertions.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"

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

// The top right and bottom left corners go to the second colour. For a rectangle 4 wide and 3 high
// at 0, 0 the first colour covers column 0 in rows 0..1 and row 0 in columns 0..2; the second
// covers column 3 and row 2 in full.
void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, uint32_t firstColor, const TRect& clip,
                    uint32_t secondColor) {
    const int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    FillRectClipped(bitmap, {l, t, l + 1, b - 1}, clip, firstColor);
    FillRectClipped(bitmap, {l, t, r - 1, t + 1}, clip, firstColor);
    FillRectClipped(bitmap, {r - 1, t, r, b}, clip, secondColor);
    FillRectClipped(bitmap, {l, b - 1, r, b}, clip, secondColor);
}

namespace {

// Top, left, right and bottom edges of a one-pixel frame, each cut to clip; empty ones skipped.
template <class F> void ForEachFrameEdge(const TRect& f, const TRect& clip, F draw) {
    // The right edge starts below the top one, and the bottom edge leaves both its corners to the
    // sides: in a frame 4 wide it covers columns 1 and 2.
    const TRect edges[] = {{f.Left, f.Top, f.Right, f.Top + 1},
                           {f.Left, f.Top, f.Left + 1, f.Bottom},
                           {f.Right - 1, f.Top + 1, f.Right, f.Bottom},
                           {f.Left + 1, f.Bottom - 1, f.Right - 1, f.Bottom}};
    for (const TRect& edge : edges) {
        const TRect r = IntersectIntRect(edge, clip);
        if (!IsRectEmpty(r))
            draw(r);
    }
}

// The bitmap itself when it is of that format and class, else a copy (held by keep).
template <class T> T* InFormat(TBitmap* bitmap, TCommonPixelFormat* format, TRef<TBitmap>& keep) {
    // Both the format and the class must match. A returned copy lives as long as keep does, and
    // what is drawn into it does not reach the original until the caller assigns it back.
    if (bitmap->Format == format && bitmap->IsInstanceOf(&T::ClassInfo))
        return static_cast<T*>(bitmap);
    keep.Reset(bitmap->CreateCopy(format, &T::ClassInfo));
    return BitmapAs<T>(keep.get());
}

} // namespace

void DrawImageTiled(TSysBitmap* dest, const TRect& rect, TSysBitmap* picture, bool forceCopy, TPoint origin) {
    auto tiles = [&](auto draw) { ForEachTile(rect, origin.X, origin.Y, picture->Width, picture->Height, draw); };
    // Without alpha, or when a copy is forced, the pieces are drawn directly and no working copies
    // are needed.
    if (!picture->Format->HasAlpha || forceCopy) {
        tiles([&](const TRect& piece, int32_t u, int32_t v) { dest->Draw(piece, picture, u, v, 0); });
        return;
    }
    // These must outlive the drawing below, since straight and work may point to the copies they
    // hold.
    TRef<TBitmap> keepPicture, keepWork;
    TSysBitmap* straight = InFormat<TSysBitmap>(picture, PixelFormatA8R8G8B8, keepPicture);
    // The destination's own alpha selects the blend: with alpha the work is done in A8R8G8B8 and
    // the result alpha is kept, otherwise in R8G8B8.
    const bool withAlpha = dest->Format->HasAlpha;
    TSysBitmap* work = InFormat<TSysBitmap>(dest, withAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8, keepWork);
    tiles([&](const TRect& piece, int32_t u, int32_t v) {
        if (withAlpha)
            BlendRect32(work, straight, piece, {u, v});
        else
            AlphaBlendRect24(work, straight, piece, {u, v});
    });
    // The pieces went into a converted copy, so the result has to be brought back to dest.
    if (work != dest)
        dest->Assign(work);
}

void DrawPatternFrame(TSysBitmap* dest, const TRect& frame, TSysBitmap* picture, const TRect& clip) {
    ForEachFrameEdge(frame, clip, [&](const TRect& edge) {
        // The origin is the corner of the frame, not of the edge, so the pattern runs on from edge
        // to edge and does not move when clip changes.
        DrawImageTiled(dest, edge, picture, false, {frame.Left, frame.Top});
    });
}

void DrawImageTiledDirect(TDirectBitmap* dest, const TRect& rect, TBitmap* picture, TPoint origin) {
    TRef<TBitmap> keep;
    // Blending happens for exactly this pair of formats; any other pair goes through PutPixels,
    // even if the picture has alpha.
    const bool blend = picture->Format == PixelFormatA8R8G8B8 && dest->Format == PixelFormatR8G8B8;
    // The format is already right when blend is set, so a copy is made here just to get the bitmap
    // class.
    TDirectBitmap* direct = blend ? InFormat<TDirectBitmap>(picture, PixelFormatA8R8G8B8, keep) : nullptr;
    ForEachTile(rect, origin.X, origin.Y, picture->Width, picture->Height,
                [&](const TRect& piece, int32_t u, int32_t v) {
                    if (blend)
                        BlendDirect32On24(dest, direct, piece, {u, v});
                    else
                        dest->PutPixels(piece, picture, u, v);
                });
}

void DrawPatternFrameDirect(TDirectBitmap* dest, const TRect& frame, TBitmap* picture, const TRect& clip) {
    ForEachFrameEdge(frame, clip, [&](const TRect& edge) {
        DrawImageTiledDirect(dest, edge, picture, {frame.Left, frame.Top});
    });
}

bool ImageHitTest(TBitmap* picture, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= picture->Width || y >= picture->Height)
        return false;
    if (!picture->Format->HasAlpha)
        return true;
    // Room for one pixel in the picture's own format; the converter then turns it into A8R8G8B8,
    // where alpha can be read directly.
    TDynByteArray raw(size_t(picture->BytesPerPixel()));
    picture->GetPixels(raw, 0, x, y, 1);
    TConvertOperator* converter = ConverterHook(PixelFormatA8R8G8B8, picture->Format);
    ZV_ASSERT(converter != nullptr);
    TFColorA pixel;
    converter->ConvertLine(&pixel, raw.data(), 1);
    // Even an alpha of 1 counts as a hit.
    return pixel.A != 0;
}

void DrawImageTiled(TDibBitmap* dest, const TRect& rect, TImage* picture, bool forceCopy, TPoint origin) {
    const bool copy = forceCopy || !picture->Params.PixelFormat->HasAlpha;
    TBitmap* level =
        picture->Store->GetLevelBitmap(0, copy ? dest->Format : PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo);
    // The cast selects the bitmap overload. Passing copy rather than forceCopy matters when an
    // image without alpha was fetched in a destination format that has alpha: it is still copied,
    // not blended.
    DrawImageTiled(static_cast<TSysBitmap*>(dest), rect, BitmapAs<TSysBitmap>(level), copy, origin);
}

void DrawPatternFrame(TDibBitmap* dest, const TRect& frame, TImage* picture, const TRect& clip) {
    ForEachFrameEdge(frame, clip, [&](const TRect& edge) {
        DrawImageTiled(dest, edge, picture, false, {frame.Left, frame.Top});
    });
}

void DrawImageTiledDirect(TDirectBitmap* dest, const TRect& rect, TImage* picture, TPoint origin) {
    const bool blend = picture->Params.PixelFormat == PixelFormatA8R8G8B8 && dest->Format == PixelFormatR8G8B8;
    // Without blending the level is fetched in the format of dest, so the overload called below
    // makes the same choice again and copies the pieces.
    TBitmap* level = blend ? picture->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TDirectBitmap::ClassInfo)
                           : picture->Store->GetLevelBitmap(0, dest->Format);
    DrawImageTiledDirect(dest, rect, level, origin);
}

void DrawPatternFrameDirect(TDirectBitmap* dest, const TRect& frame, TImage* picture, const TRect& clip) {
    ForEachFrameEdge(frame, clip, [&](const TRect& edge) {
        DrawImageTiledDirect(dest, edge, picture, {frame.Left, frame.Top});
    });
}

bool ImageHitTest(TImage* picture, int32_t x, int32_t y) {
    // Points outside and images without alpha are answered from the parameters, so no level is
    // fetched for them.
    if (x < 0 || y < 0 || x >= picture->Params.Width || y >= picture->Params.Height)
        return false;
    if (!picture->Params.PixelFormat->HasAlpha)
        return true;
    return ImageHitTest(picture->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8), x, y);
}
