/*
 * Implements the frame tree and the two-way link between a frame and its handler. A frame adds its
 * ancestors' offsets to find its absolute place and forwards painting, mouse and settings calls to
 * its handler, doing nothing when it has none. Links are always made and broken from the handler's
 * side through SetFrame, while frames are created by InsertChild and freed by their parent. The
 * default image tiling of the drawing surface is here too.
 */
#include "frames/zvDrawFrames.h"

#include "base/zpAssertions.h"
#include "imaging/zvImage.h"

// Both hooks start as null, so they have to be tested before a call.
TLoadCursorHook LoadCursorHook = nullptr;
TImageCursorHook ImageCursorHook = nullptr;

namespace {

// Rounded toward minus infinity, so a clip that starts before the origin still begins on a tile.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    // Integer division cuts toward zero: -3 / 8 gives 0 with a remainder, and the differing signs
    // turn that into -1. -16 / 8 has no remainder and stays -2.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

void TDrawSurface::TileImage(const TRect& clip, TImage* image, TPoint origin) {
    if (!image || IsRectEmpty(clip))
        return;
    const int64_t w = image->Params.Width;
    const int64_t h = image->Params.Height;
    // A zero size would divide by zero below and keep the loops from advancing.
    if (w <= 0 || h <= 0)
        return;
    // The last tile edge at or before the clip: with clip.Left 5, origin.X 20 and width 8,
    // FloorDiv(-15, 8) is -2 and tiling starts at 4. The 64-bit sums keep the steps past the right
    // and bottom edges from overflowing.
    const int64_t left = origin.X + w * FloorDiv(int64_t(clip.Left) - origin.X, w);
    const int64_t top = origin.Y + h * FloorDiv(int64_t(clip.Top) - origin.Y, h);
    for (int64_t y = top; y < clip.Bottom; y += h)
        for (int64_t x = left; x < clip.Right; x += w)
            DrawImage(image, clip, int32_t(x), int32_t(y));
}

namespace zvDrawFrames {

// LocalX, LocalY and Cursor are left alone, so the target keeps its own values for them.
void TMouseData::Assign(const TMouseData* source) {
    if (!source)
        return;
    Kind = source->Kind;
    Shift = source->Shift;
    Button = source->Button;
    WheelDelta = source->WheelDelta;
    AbsX = source->AbsX;
    AbsY = source->AbsY;
    HitResult = source->HitResult;
    Capture = source->Capture;
    CaptureButton = source->CaptureButton;
    CaptureResult = source->CaptureResult;
}

} // namespace zvDrawFrames

void TFrameHandler::Dispose() {
    SetFrame(nullptr);
    TEventHandler::Dispose();
}

void TFrameHandler::SetFrame(TDrawFrame* frame) {
    if (frame == FFrame)
        return;
    // The old frame is released while FFrame still names it, and the new one is told only after
    // FFrame is set, because SetHandler asserts that handler and frame agree. The new frame must
    // not have a handler yet.
    if (FFrame)
        FFrame->SetHandler(nullptr);
    FFrame = frame;
    if (FFrame)
        FFrame->SetHandler(this);
}

void TFrameHandler::SettingsChanged() {}
void TFrameHandler::BeforeMove() {}
void TFrameHandler::AfterMove() {}
void TFrameHandler::Paint(TDrawSurface*) {}
// No hit by default, so such a handler gets mouse events only when HandleMouse is forced.
int32_t TFrameHandler::HitTest(zvDrawFrames::TMouseData*) {
    return 0;
}
void TFrameHandler::MouseEvent(zvDrawFrames::TMouseData*) {}
void TFrameHandler::MouseLeave() {}

void TDrawFrame::Dispose() {
    // Going through the handler clears both ends of the link; it calls back into
    // SetHandler(nullptr).
    if (FHandler)
        FHandler->SetFrame(nullptr);
    if (FParent)
        Unlink();
    FreeChildren();
    TRefObject::Dispose();
}

void TDrawFrame::SetHandler(TFrameHandler* handler) {
    if (handler) {
        ZV_ASSERT(!FHandler);
        ZV_ASSERT(handler->Frame() == this);
    } else {
        ZV_ASSERT(FHandler && FHandler->Frame() == this);
    }
    FHandler = handler;
}

// Previous and next must be neighbours in the parent's list. Where one is null, the parent's first
// or last pointer is set instead, so the first child of an empty parent becomes both.
TDrawFrame* TDrawFrame::InsertChild(TDrawFrame* parent, TDrawFrame* previous, TDrawFrame* next) {
    ZV_ASSERT(parent);
    TDrawFrame* frame = parent->CreateFrame();
    frame->FParent = parent;
    frame->FPrev = previous;
    frame->FNext = next;
    (previous ? previous->FNext : parent->FFirstChild) = frame;
    (next ? next->FPrev : parent->FLastChild) = frame;
    return frame;
}

// When a sibling is given, this frame plays no part: the new one goes into the sibling's parent,
// which must exist.
TDrawFrame* TDrawFrame::InsertFrameAfter(TDrawFrame* sibling) {
    if (sibling)
        return InsertChild(sibling->FParent, sibling, sibling->FNext);
    return InsertChild(this, FLastChild, nullptr);
}

TDrawFrame* TDrawFrame::InsertFrameBefore(TDrawFrame* sibling) {
    if (sibling)
        return InsertChild(sibling->FParent, sibling->FPrev, sibling);
    return InsertChild(this, nullptr, FFirstChild);
}

// For an only child both links are null, so both ends of the parent's list become null.
void TDrawFrame::Unlink() {
    ZV_ASSERT(FParent);
    (FPrev ? FPrev->FNext : FParent->FFirstChild) = FNext;
    (FNext ? FNext->FPrev : FParent->FLastChild) = FPrev;
}

void TDrawFrame::FreeChildren() {
    while (TDrawFrame* child = FFirstChild) {
        FFirstChild = child->FNext;
        if (!FFirstChild)
            FLastChild = nullptr;
        else
            FFirstChild->FPrev = nullptr;
        // With the parent link cleared, the child's Dispose skips Unlink; the list has already
        // been repaired here.
        child->FParent = child->FNext = child->FPrev = nullptr;
        Free(child);
    }
}

// The handler sees the old position in BeforeMove and the new one in AfterMove, and both run even
// if the point is unchanged.
void TDrawFrame::SetPosition(TPoint point) {
    if (FHandler)
        FHandler->BeforeMove();
    FX = point.X;
    FY = point.Y;
    if (FHandler)
        FHandler->AfterMove();
}

void TDrawFrame::SetPos(int32_t x, int32_t y) {
    SetPosition({x, y});
}

// Two empty rectangles count as equal whatever their coordinates, so swapping one for another does
// not trigger ClipChanged.
void TDrawFrame::SetClipRect(const TRect& rect) {
    if (rect == FClipRect || (IsRectEmpty(rect) && IsRectEmpty(FClipRect)))
        return;
    FClipRect = rect;
    ClipChanged();
}

void TDrawFrame::SetClipping(bool clipping) {
    if (clipping == FClipping)
        return;
    FClipping = clipping;
    ClipChanged();
}

// The search climbs to the root, where this version gives nullptr; a device comes from an
// override.
TFrameDevice* TDrawFrame::GetDevice() {
    return FParent ? FParent->GetDevice() : nullptr;
}

// The recursion starts at the root: a root at (10, 20) with a child at (5, 7) gives (15, 27).
void TDrawFrame::GetAbsolutePos(TPoint& point) {
    point = {};
    if (FParent)
        FParent->GetAbsolutePos(point);
    point.X += FX;
    point.Y += FY;
}

void TDrawFrame::ClientToAbsolute(TPoint point, TPoint& absolute) {
    GetAbsolutePos(absolute);
    absolute.X += point.X;
    absolute.Y += point.Y;
}

void AbsoluteToClient(TDrawFrame* frame, TPoint absolute, TPoint& point) {
    TPoint origin;
    frame->GetAbsolutePos(origin);
    point = {absolute.X - origin.X, absolute.Y - origin.Y};
}

// Scales the font size instead of the device: size 12 for resolution 192 on a 96 dpi device is
// measured as 24. Without a device or a positive resolution the size is used as it is. Only name,
// style and size are carried over.
void TDrawFrame::GetScaledFontMetrics(const TFontParams& font, TTextMetrics& metrics, float resolution) {
    TFontParams scaled;
    scaled.Name = font.Name;
    scaled.Style = font.Style;
    scaled.Size = font.Size;
    TFrameDevice* device = GetDevice();
    if (device && device->VertResolution > 0)
        scaled.Size = font.Size * resolution / device->VertResolution;
    GetFontMetrics(scaled, metrics);
}

void TDrawFrame::GetHandlerInvalidRect(TRect& rect) {
    rect = {};
    if (FHandler)
        FHandler->TakeInvalidRect(rect);
}

void TDrawFrame::PaintHandler(TDrawSurface* surface) {
    if (FHandler)
        FHandler->Paint(surface);
}

void TDrawFrame::NotifyMouseLeave() {
    if (FHandler)
        FHandler->MouseLeave();
}

void TDrawFrame::NotifySettingsChanged() {
    if (FHandler)
        FHandler->SettingsChanged();
    // The next sibling is read after the child's handlers have run, so SettingsChanged must not
    // free the frame it is called for.
    for (TDrawFrame* child = FFirstChild; child; child = child->FNext)
        child->NotifySettingsChanged();
}

// HitResult is written only when the event is delivered; on an unforced miss the record keeps its
// earlier value.
int32_t TDrawFrame::HandleMouse(zvDrawFrames::TMouseData* mouse, bool force) {
    if (!FHandler)
        return 0;
    const int32_t hit = FHandler->HitTest(mouse);
    if (hit != 0 || force) {
        mouse->HitResult = hit;
        FHandler->MouseEvent(mouse);
    }
    return hit;
}
