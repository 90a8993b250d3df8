/*
 * Paints frames into a 24-bit back buffer, touching only the parts marked as out of date.
 * MarkDirty sets bytes in a map of square blocks and widens FClip, the bounds of the dirty area.
 * The drawing methods shift their arguments by FOffset, record the object through NotePaint and
 * then draw it once for each run of dirty blocks inside FClip. CollectDirty turns the map into
 * DirtyList and clears it, so it belongs after the painting. CopyToDC copies listed rectangles
 * from the buffer to a device context.
 */
#include "frames/winSurface.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/SysAffineDraw.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/winDib.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "text/winTextElement.h"

#include <algorithm>
#include <limits>

namespace {

// An inverted rectangle: it holds no pixel, and UnionOf with it gives back the other rectangle
// unchanged.
constexpr TRect kNothing = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
// A back buffer larger than the client area by more than this is made anew.
constexpr int32_t kBufferSlack = 100;

// Rounds down where plain division would round towards zero. With blocks of 8 pixels, 9 gives 1,
// -1 and -8 give -1, and -9 gives -2, so coordinates left of the origin do not fall into block 0.
int32_t FloorDiv8(int32_t value) {
    return value >= 0 ? value / kBlockSize : -((kBlockSize - 1 - value) / kBlockSize);
}

int32_t Saturate(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Adds in 64 bits and clamps, so an edge at the int32_t limit stays there when moved by 10 instead
// of wrapping round to the other sign.
TRect Offset(const TRect& rect, TPoint offset) {
    return {Saturate(int64_t(rect.Left) + offset.X), Saturate(int64_t(rect.Top) + offset.Y),
            Saturate(int64_t(rect.Right) + offset.X), Saturate(int64_t(rect.Bottom) + offset.Y)};
}

bool Contains(const TRect& outer, const TRect& inner) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

TRect UnionOf(const TRect& a, const TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

void FillRect24(TSysBitmap* bitmap, const TRect& rect, uint32_t color) {
    ZV_ASSERT(bitmap->Format->BitsPerPixel == 24);
    const TFColor c = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)};
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        std::fill(bitmap->Line24(y) + rect.Left, bitmap->Line24(y) + rect.Right, c);
}

// Dividing by 256 through the shift keeps the result between d and c, but alpha 255 falls just
// short of c: from 0 towards 255 it gives 65025 >> 8 = 254. FillRect therefore handles opaque
// colours separately.
uint8_t BlendChannel(int32_t d, int32_t c, int32_t alpha) {
    return uint8_t(d + (((c - d) * alpha) >> 8));
}

// The colour holds blue in its lowest byte, then green, red and, on top, alpha.
void BlendRect24(TSysBitmap* bitmap, const TRect& rect, uint32_t color) {
    ZV_ASSERT(bitmap->Format->BitsPerPixel == 24);
    const int32_t alpha = int32_t(color >> 24);
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        for (TFColor* p = bitmap->Line24(y) + rect.Left; p != bitmap->Line24(y) + rect.Right; ++p) {
            p->B = BlendChannel(p->B, uint8_t(color), alpha);
            p->G = BlendChannel(p->G, uint8_t(color >> 8), alpha);
            p->R = BlendChannel(p->R, uint8_t(color >> 16), alpha);
        }
}

// Level 0 in the layout that drawing it needs: plain pixels, or straight or premultiplied alpha.
TSysBitmap* LevelForDrawing(TImage* image, bool affine) {
    // Affine drawing gets straight alpha even from a premultiplied picture; a picture without a
    // known format is treated as having no alpha. The result can be null, which the callers check.
    const TCommonPixelFormat* format = image->Params.PixelFormat;
    TCommonPixelFormat* wanted = PixelFormatR8G8B8;
    if (format && format->HasAlpha)
        wanted = format->Premultiplied && !affine ? PixelFormatA8r8g8b8 : PixelFormatA8R8G8B8;
    return static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, wanted, &TSysBitmap::ClassInfo));
}

} // namespace

// Pixel rectangles exclude their right and bottom edges, while block rectangles include their last
// column and row; hence the - 1. With blocks of 8, {3, 0, 16, 9} becomes {0, 0, 1, 1}. The
// rectangle must not be empty.
TRect BlockRectOf(const TRect& rect) {
    return {FloorDiv8(rect.Left), FloorDiv8(rect.Top), FloorDiv8(rect.Right - 1), FloorDiv8(rect.Bottom - 1)};
}

// Next indexes the map without a bounds check, so the clip passed here must lie within the
// surface.
bool TBlockRun::Start(const TRect& rect, const TRect& clip) {
    Rect = IntersectIntRect(rect, clip);
    if (IsRectEmpty(Rect))
        return false;
    Blocks = BlockRectOf(Rect);
    Column = Blocks.Left;
    Row = Blocks.Top;
    return true;
}

// Each call resumes at Row and Column, where the last one stopped, and gives one horizontal run;
// runs in neighbouring rows are not joined. With blocks of 8 and a row of 0 1 1 0, the run spans
// columns 1 and 2, that is pixels 8 to 24.
bool TBlockRun::Next(const std::vector<uint8_t>& map, int32_t columns, uint8_t value, TRect& run) {
    for (; Row <= Blocks.Bottom; ++Row, Column = Blocks.Left) {
        const uint8_t* row = map.data() + size_t(Row) * size_t(columns);
        while (Column <= Blocks.Right && row[Column] != value)
            ++Column;
        if (Column > Blocks.Right)
            continue;
        const int32_t first = Column;
        while (Column <= Blocks.Right && row[Column] == value)
            ++Column;
        // Blocks can reach past the object's edges, so the run is cut back to the requested
        // rectangle.
        run = IntersectIntRect(
            {first * kBlockSize, Row * kBlockSize, Column * kBlockSize, Row * kBlockSize + kBlockSize}, Rect);
        return true;
    }
    return false;
}

void TWinSurface::Create() {
    FWrapper = New<TWinContextWrapper>();
    FClip = kNothing;
}

// The buffer goes first, because ReleaseBuffer still needs the wrapper to detach it.
void TWinSurface::Dispose() {
    ReleaseBuffer();
    FreeAndNil(FWrapper);
    if (FScreenDC)
        win::ReleaseDC(nullptr, FScreenDC);
    TDrawSurface::Dispose();
}

int32_t TWinSurface::BufferWidth() const {
    return FBuffer ? FBuffer->Width() : 0;
}

int32_t TWinSurface::BufferHeight() const {
    return FBuffer ? FBuffer->Height : 0;
}

TSysBitmap* TWinSurface::Bitmap() const {
    return FBitmap;
}

bool TWinSurface::BlockDirty(int32_t column, int32_t row) const {
    return column >= 0 && column < FColumns && row >= 0 && row < FRows &&
           FBlocks[size_t(row) * size_t(FColumns) + size_t(column)] == 1;
}

// The wrapper lets go of the buffer's device context before the buffer that owns it is freed.
void TWinSurface::ReleaseBuffer() {
    FreeAndNil(FBitmap);
    if (FBuffer && FWrapper->AttachCount() > 0)
        FWrapper->Detach();
    FreeAndNil(FBuffer);
}

bool TWinSurface::MakeBuffer(int32_t width, int32_t height, bool keep) {
    FreeAndNil(FBitmap);
    if (FBuffer && FWrapper->AttachCount() > 0)
        FWrapper->Detach();
    // The old buffer lives on in this local until its picture has been copied. Without keep it is
    // dropped at once, so two buffers need not exist together. If the new one cannot be made, the
    // old one is gone in either case.
    TRef<TFastDIB> old(std::exchange(FBuffer, nullptr));
    if (!keep)
        old.Reset();
    TRef<TFastDIB> made = MakeRef<TFastDIB>();
    try {
        made->SetSize(width, height, 24);
    } catch (const Exception& e) {
        GetLog()->Write(u"The window surface has no back buffer: " + UTF8ToWide(e.what()));
        return false;
    }
    FBuffer = made.Detach();
    FBitmap = FBuffer->CreateBitmap(false);
    FWidth = FBuffer->Width();
    FHeight = FBuffer->Height;
    if (old)
        old->Draw(FBuffer->MemoryDC, 0, 0);
    FWrapper->Attach(FBuffer->MemoryDC);
    return true;
}

// Returns whether a dirty area is left within the new size, not whether the size changed.
bool TWinSurface::SetSize(int32_t width, int32_t height, bool keep) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (FBuffer && width == FWidth && height == FHeight)
        return !IsRectEmpty(FClip);
    // The buffer may be larger than the surface, which spares a new one for small changes: a
    // buffer 800 wide still serves a width of 750, but at 690 the excess of 110 is over the slack.
    const bool remake = !FBuffer || BufferWidth() < width || BufferHeight() < height ||
                        BufferWidth() - width > kBufferSlack || BufferHeight() - height > kBufferSlack;
    if (remake && !MakeBuffer(width, height, keep)) {
        FWidth = FHeight = FColumns = FRows = 0;
        FBlocks.clear();
        FClip = kNothing;
        return false;
    }
    FWidth = width;
    FHeight = height;
    // Rounds up, so a partly covered block counts: with blocks of 8, width 16 needs 2 columns and
    // 17 needs 3.
    const int32_t columns = (FWidth - 1) / kBlockSize + 1;
    const int32_t rows = (FHeight - 1) / kBlockSize + 1;
    std::vector<uint8_t> blocks(size_t(columns) * size_t(rows), 0);
    // The row length may have changed, so marks are carried over row by row. Blocks gained by
    // growing start clean and are not painted until MarkDirty covers them.
    for (int32_t r = 0; r < std::min(rows, FRows); ++r)
        std::copy_n(FBlocks.begin() + ptrdiff_t(r) * FColumns, std::min(columns, FColumns),
                    blocks.begin() + ptrdiff_t(r) * columns);
    FBlocks = std::move(blocks);
    FColumns = columns;
    FRows = rows;
    FClip = IntersectIntRect(FClip, {0, 0, FWidth, FHeight});
    if (IsRectEmpty(FClip)) {
        FClip = kNothing;
        return false;
    }
    return true;
}

// The old clip is given out whatever the result, so that the caller can restore it. An empty frame
// clip sets no limit of its own, and true is returned without looking at FClip.
bool TWinSurface::PushClip(const TRect& frameClip, TRect& oldClip) {
    oldClip = FClip;
    if (IsRectEmpty(frameClip))
        return true;
    FClip = IntersectIntRect(FClip, Offset(frameClip, FOffset));
    return !IsRectEmpty(FClip);
}

bool TWinSurface::MarkDirty(const TRect& rect) {
    // Clipping to the surface first keeps the block indexes below inside the map.
    const TRect clipped = IntersectIntRect(rect, {0, 0, FWidth, FHeight});
    if (IsRectEmpty(clipped))
        return false;
    FClip = IsRectEmpty(FClip) ? clipped : UnionOf(FClip, clipped);
    const TRect blocks = BlockRectOf(clipped);
    // Whole blocks are marked, while FClip keeps the exact pixel bounds. With blocks of 8, {10, 0,
    // 20, 8} marks columns 1 and 2 of row 0.
    for (int32_t row = blocks.Top; row <= blocks.Bottom; ++row)
        std::fill_n(FBlocks.begin() + ptrdiff_t(row) * FColumns + blocks.Left, blocks.Right - blocks.Left + 1, 1);
    return true;
}

bool TWinSurface::MarkDirtyList(const TRectList& list) {
    bool marked = false;
    for (int32_t i = 0; i < list.Count; ++i)
        marked = MarkDirty(list.Items[size_t(i)]) || marked;
    return marked;
}

// The dirty bounds stay: they remain the paint clip until the next resize clamps them.
void TWinSurface::CollectDirty() {
    DirtyList.Clear();
    TBlockRun walk;
    TRect run;
    if (FBlocks.empty() || !walk.Start({0, 0, FWidth, FHeight}, {0, 0, FWidth, FHeight}))
        return;
    while (walk.Next(FBlocks, FColumns, 1, run))
        DirtyList.Add(run);
    // From here on drawing finds no dirty block and changes no pixel until something is marked
    // again.
    std::fill(FBlocks.begin(), FBlocks.end(), 0);
}

void TWinSurface::SetDirty(bool dirty) {
    if (dirty == FDirty)
        return;
    // Stored before the callback runs, so a nested call with the same value returns at once.
    FDirty = dirty;
    if (OnDirtyChanged)
        OnDirtyChanged(this);
}

void TWinSurface::CopyToDC(win::HDC dc, int32_t x, int32_t y, const TRectList& list) {
    if (!FBuffer)
        return;
    for (int32_t i = 0; i < list.Count; ++i) {
        const TRect& r = list.Items[size_t(i)];
        win::BitBlt(dc, x + r.Left, y + r.Top, r.Right - r.Left, r.Bottom - r.Top, FBuffer->MemoryDC, r.Left, r.Top,
                    win::SRCCOPY);
    }
}

// The buffer's context is lent without counting. Without a buffer, all users share one screen
// context, fetched for the first and released with the last.
win::HDC TWinSurface::AcquireDC() {
    if (FBuffer)
        return FBuffer->MemoryDC;
    if (FScreenDCUses++ == 0)
        FScreenDC = win::GetDC(nullptr);
    return FScreenDC;
}

void TWinSurface::ReleaseDC(win::HDC dc) {
    // The order matters: the count drops only for the screen context, so giving back the buffer's
    // context changes nothing, even if the buffer was made while the screen context was on loan.
    if (dc != FScreenDC || FScreenDCUses == 0 || --FScreenDCUses > 0)
        return;
    win::ReleaseDC(nullptr, FScreenDC);
    FScreenDC = nullptr;
}

// The object is recorded even when there is no bitmap; false then tells the caller to skip the
// drawing. An empty AllowedRect turns the check off, and painting outside it is logged but not
// prevented.
bool TWinSurface::NotePaint(std::string_view operation, const TRect& object) {
    PaintedList.Include(object);
    if (!IsRectEmpty(AllowedRect) && !Contains(AllowedRect, object)) {
        TLog* log = GetLog();
        log->Write(u"EXTRA_PAINT " + UTF8ToWide(std::string(operation)));
        log->WriteRect(u"  MaxRect: ", AllowedRect);
        log->WriteRect(u"  ObjRect: ", object);
    }
    return FBitmap != nullptr;
}

// Drawing is limited twice, by the bounds in FClip and by the dirty blocks. Cutting FClip to the
// surface keeps the walk inside the map.
template <class F> void TWinSurface::ForEachDirtyRun(const TRect& object, F draw) {
    TBlockRun walk;
    TRect run;
    if (!walk.Start(object, IntersectIntRect(FClip, {0, 0, FWidth, FHeight})))
        return;
    while (walk.Next(FBlocks, FColumns, 1, run))
        draw(run);
}

void TWinSurface::FillRect(const TRect& rect, uint32_t color) {
    // A fully transparent fill leaves before NotePaint, so it does not count as painted.
    const uint32_t alpha = color >> 24;
    if (alpha == 0)
        return;
    const TRect object = Offset(rect, FOffset);
    if (!NotePaint("FillRect", object))
        return;
    ForEachDirtyRun(object, [&](const TRect& run) {
        if (alpha == 255)
            FillRect24(FBitmap, run, color);
        else
            BlendRect24(FBitmap, run, color);
    });
}

// The picture's rectangle bounds the object too, so no run reads outside the picture.
void TWinSurface::DrawImage(TImage* image, const TRect& clip, int32_t x, int32_t y) {
    if (!image)
        return;
    const TPoint corner = {Saturate(int64_t(x) + FOffset.X), Saturate(int64_t(y) + FOffset.Y)};
    const TRect picture = {corner.X, corner.Y, Saturate(int64_t(corner.X) + image->Params.Width),
                           Saturate(int64_t(corner.Y) + image->Params.Height)};
    const TRect object = IntersectIntRect(Offset(clip, FOffset), picture);
    if (!NotePaint("DrawImage", object) || IsRectEmpty(object))
        return;
    TSysBitmap* source = LevelForDrawing(image, false);
    if (!source)
        return;
    ForEachDirtyRun(object, [&](const TRect& run) {
        // Turns surface coordinates into picture coordinates: with the corner at {10, 10}, a run
        // starting at {16, 10} reads from {6, 0}.
        const TPoint from = {run.Left - corner.X, run.Top - corner.Y};
        if (source->Format == PixelFormatR8G8B8)
            FBitmap->Draw(run, source, from.X, from.Y, 0);
        else if (source->Format->Premultiplied)
            AlphaBlendRect24Premul(FBitmap, source, run, from);
        else
            AlphaBlendRect24(FBitmap, source, run, from);
    });
}

void TWinSurface::DrawImageEx(TImage* image, TFloatPoint origin, TFloatPoint axis1, TFloatPoint axis2,
                              const TRect& clip, bool nearest) {
    if (!image)
        return;
    TAffineQuad quad;
    // The origin is moved before the quad is built, so quad.Bounds is in surface coordinates like
    // the shifted clip.
    const TFloatPoint moved = {origin.X + float(FOffset.X), origin.Y + float(FOffset.Y)};
    if (!InitAffineQuad(quad, image->Params.Width, image->Params.Height, moved, axis1, axis2))
        return;
    const TRect object = IntersectIntRect(Offset(clip, FOffset), quad.Bounds);
    if (!NotePaint("DrawImageEx", object) || IsRectEmpty(object))
        return;
    TSysBitmap* source = LevelForDrawing(image, true);
    if (!source)
        return;
    ForEachDirtyRun(object, [&](const TRect& run) {
        if (nearest)
            AffineDrawNearest(quad, FBitmap, source, 255, run);
        else
            AffineDrawBilinear(quad, FBitmap, source, 255, run);
    });
}

void TWinSurface::TextOut(TTextElement* element, TPoint origin, const TRect& clip) {
    auto* text = dynamic_cast<TWinTextElement*>(element);
    if (!text)
        return;
    // The whole clip counts as the painted area, however little of it the text fills.
    const TRect object = Offset(clip, FOffset);
    if (!NotePaint("TextOut", object))
        return;
    const TPoint at = {origin.X + FOffset.X, origin.Y + FOffset.Y};
    // NotePaint returned true, so there is a bitmap and with it a buffer; FBuffer needs no check
    // of its own.
    ForEachDirtyRun(object, [&](const TRect& run) { DrawWinTextElement(text, at, run, FBuffer->MemoryDC); });
}
