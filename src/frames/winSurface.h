// The window surface of a frame form: a 24-bit off-screen buffer the size of the client area,
// into which the frame tree paints and from which changed parts are copied to the window. Dirty
// areas are kept as 8 x 8 blocks, and every drawing call writes only dirty blocks, whatever
// rectangle it is given, so a painter may redraw its whole area and still touch only what changed.
#pragma once

#include "frames/winContextWrapper.h"
#include "frames/zvDrawFrames.h"
#include "imaging/zvGeometry.h"
#include "platform/winGdi.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class TFastDIB;
class TDibBitmap;
class TSysBitmap;

constexpr int32_t kBlockSize = 8;

// The block rectangle of a pixel rectangle, inclusive, rounded toward minus infinity.
TRect BlockRectOf(const TRect& rect);

// Walks the row runs of blocks with one value inside a rectangle.
struct TBlockRun {
    TRect Rect;
    TRect Blocks; // inclusive block range
    int32_t Column = 0;
    int32_t Row = 0;

    // False when rect and clip do not meet.
    bool Start(const TRect& rect, const TRect& clip);
    // The next longest stretch of blocks of the value in a row, in pixels cut to the rectangle.
    bool Next(const std::vector<uint8_t>& map, int32_t columns, uint8_t value, TRect& run);
};

class TWinSurface : public TDrawSurface {
public:
    void Create();
    void Dispose() override;

    void FillRect(const TRect& rect, uint32_t color) override;
    void TextOut(TTextElement* element, TPoint origin, const TRect& clip) override;
    void DrawImage(TImage* image, const TRect& clip, int32_t x, int32_t y) override;
    void DrawImageEx(TImage* image, TFloatPoint origin, TFloatPoint axis1, TFloatPoint axis2, const TRect& clip,
                     bool nearest) override;

    // Sizes below 1 become 1; false when the dirty bounds are left empty. A buffer that cannot be
    // had leaves the surface without one (a log line says why): it then draws and copies nothing.
    bool SetSize(int32_t width, int32_t height, bool keep);
    void SetOffset(TPoint offset) { FOffset = offset; }
    // Narrows the clip to the frame's clip (unless empty); false when nothing is left.
    bool PushClip(const TRect& frameClip, TRect& oldClip);
    void SetClip(const TRect& clip) { FClip = clip; }
    bool MarkDirty(const TRect& rect);
    bool MarkDirtyList(const TRectList& list);
    // The row runs of dirty blocks into DirtyList; every block is clean afterwards.
    void CollectDirty();
    void SetDirty(bool dirty);
    void CopyToDC(win::HDC dc, int32_t x, int32_t y, const TRectList& list);
    // The device context for text elements: the buffer's, or the screen's while there is none.
    win::HDC AcquireDC();
    void ReleaseDC(win::HDC dc);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t BufferWidth() const;
    int32_t BufferHeight() const;
    // The dirty bounds, which are also the paint clip.
    const TRect& Clip() const { return FClip; }
    bool Dirty() const { return FDirty; }
    bool BlockDirty(int32_t column, int32_t row) const;
    TSysBitmap* Bitmap() const;
    TWinContextWrapper* ContextWrapper() const { return FWrapper; }

    TRectList DirtyList;
    TRectList PaintedList;
    TRect AllowedRect; // the painting frame's own dirty rectangle; empty: anything goes
    std::function<void(TWinSurface* surface)> OnDirtyChanged;

private:
    // Notes the object rectangle; false when there is nothing to draw on.
    bool NotePaint(std::string_view operation, const TRect& object);
    template <class F> void ForEachDirtyRun(const TRect& object, F draw);
    bool MakeBuffer(int32_t width, int32_t height, bool keep);
    void ReleaseBuffer();

    TFastDIB* FBuffer = nullptr;
    TDibBitmap* FBitmap = nullptr;
    TWinContextWrapper* FWrapper = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FColumns = 0;
    int32_t FRows = 0;
    TRect FClip;
    std::vector<uint8_t> FBlocks; // rows x columns, 1 for a dirty block
    TPoint FOffset;
    bool FDirty = false;
    win::HDC FScreenDC = nullptr;
    int32_t FScreenDCUses = 0;
};
