/*
 * Keeps a tree of frames painted on one surface and routes mouse input through it. Changes only
 * mark areas and set the surface dirty; TRootFrame::Update then settles positions, repaints the
 * frames whose update area meets the clip, and turns the dirty areas into a region, and PaintToDC
 * copies such a region to the window. Each frame remembers in FPaintedList what it last drew, in
 * root coordinates, so a move, clip change or removal can mark the old place. Mouse messages fill
 * one shared record, which is passed down the tree and carries the capture and hover ids between
 * events.
 */
#include "frames/winFrames.h"

#include "app/winApplication.h"
#include "app/winInputTranslation.h"
#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "frames/winMouseCursor.h"
#include "frames/winRegions.h"
#include "text/winFontUtils.h"
#include "text/winTextElement.h"

#include <algorithm>
#include <atomic>

namespace {

// Incremented before use, so ids start at 1 and 0 can mean no frame in the capture and hover
// fields.
std::atomic<int32_t> gLastFrameId{0};
winFrames::TWinDevice* gDevice = nullptr;

bool Meets(const TRect& a, const TRect& b) {
    // Rectangles that only touch do not meet, and neither does an empty one, so a frame with an
    // empty update area is not painted.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

TRect Union(const TRect& a, const TRect& b) {
    // An empty rectangle must not take part: {0,0,0,0} joined with {50,50,60,60} would otherwise
    // reach back to the origin.
    if (IsRectEmpty(a))
        return b;
    if (IsRectEmpty(b))
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

TRect Shifted(const TRect& r, int32_t dx, int32_t dy) {
    return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// Capture bookkeeping of the mouse record: a new id takes the capture with its result and the
// event's button; id 0 releases it.
void SetMouseCapture(TMouseDataEx* mouse, int32_t id, int32_t result) {
    // A repeated request by the holder keeps the button that began the capture.
    if (id == mouse->CaptureId)
        return;
    mouse->Capture = id > 0;
    mouse->CaptureId = id;
    mouse->CaptureResult = result;
    mouse->CaptureButton = id > 0 ? mouse->Button : 0;
}

// Restores the mouse record's local position when a frame's hit test ends.
struct TLocalPosition {
    TMouseDataEx* Mouse;
    int32_t X, Y;
    ~TLocalPosition() {
        Mouse->LocalX = X;
        Mouse->LocalY = Y;
    }
};

} // namespace

namespace winFrames {

void TWinDevice::Create() {
    ReadResolution();
    if (TWinApplication* app = WinApplication())
        app->AddMessageHook({win::WM_SYSCOLORCHANGE, win::WM_THEMECHANGED},
                            TMessageHandler::Of<&TWinDevice::SettingsChanged>(this));
    else
        WriteLogLine("frames: no application, so system setting changes are not followed");
}

void TWinDevice::Dispose() {
    // The application may be gone by now. The messages and the handler must match those given in
    // Create for the hook to be found.
    if (TWinApplication* app = WinApplication())
        app->RemoveMessageHook({win::WM_SYSCOLORCHANGE, win::WM_THEMECHANGED},
                               TMessageHandler::Of<&TWinDevice::SettingsChanged>(this));
    TFrameDevice::Dispose();
}

void TWinDevice::ReadResolution() {
    int32_t x = 0, y = 0;
    GetScreenDPI(x, y);
    HorzResolution = float(x);
    VertResolution = float(y);
}

void TWinDevice::SettingsChanged(win::HWND, TMessage&, bool&) {
    ReadResolution();
    // Walks a copy, because a root created by a settings handler adds itself to RootFrames.
    for (TRootFrame* root : std::vector<TRootFrame*>(RootFrames))
        root->SettingsChanged();
}

TWinDevice* GetWinDevice() {
    if (!gDevice)
        gDevice = New<TWinDevice>();
    return gDevice;
}

} // namespace winFrames

void TWinFrame::Create(TWinSurface* surface) {
    FFrameId = ++gLastFrameId;
    FSurface = surface;
}

void TWinFrame::Dispose() {
    // The area the frame leaves behind has to be drawn again by what lies under it.
    if (FPaintedList.Count > 0 && FSurface && FSurface->MarkDirtyList(FPaintedList))
        FSurface->SetDirty(true);
    TDrawFrame::Dispose();
}

TDrawFrame* TWinFrame::CreateFrame() {
    return New<TWinFrame>(FSurface);
}

void TWinFrame::SetPosition(TPoint point) {
    if (point.X == Position().X && point.Y == Position().Y)
        return;
    TDrawFrame::SetPosition(point);
    FSurface->SetDirty(true); // UpdatePositions finds the move
}

void TWinFrame::ClipChanged() {
    // An empty effective clip means no limit, so a hidden frame, or a clipping one with an empty
    // clip, needs a rectangle off the screen to show nothing.
    TRect clip = kOffScreenRect;
    if (Visible() && Clipping() && !IsRectEmpty(ClipRect()))
        clip = ClipRect();
    else if (Visible() && !Clipping())
        clip = {};
    // Empty rectangles count as equal whatever their coordinates.
    const bool same = clip == FEffectiveClip || (IsRectEmpty(clip) && IsRectEmpty(FEffectiveClip));
    FEffectiveClip = clip;
    if (!same)
        MarkPaintedDirty();
}

void TWinFrame::MarkPaintedDirty() {
    if (FPaintedList.Count > 0 && FSurface->MarkDirtyList(FPaintedList))
        FSurface->SetDirty(true);
    // The children are cut by this frame's clip too, so their painted areas change with it.
    for (TDrawFrame* child = FirstChild(); child; child = child->NextSibling())
        static_cast<TWinFrame*>(child)->MarkPaintedDirty();
}

void TWinFrame::HandlerInvalidated() {
    if (!Handler())
        return;
    TRect rect;
    GetHandlerInvalidRect(rect);
    MarkInvalid(rect);
}

void TWinFrame::MarkInvalid(const TRect& rect) {
    // The list is in the frame's own coordinates; UpdatePositions moves it to the root's when
    // marking.
    FInvalidList.Include(rect);
    FUpdateRect = Union(FUpdateRect, rect);
    FSurface->SetDirty(true);
}

void TWinFrame::GetFontMetrics(const TFontParams& font, TTextMetrics& metrics) {
    TWinContextWrapper* wrapper = FSurface->ContextWrapper();
    wrapper->SetFont(font);
    metrics = {};
    if (wrapper->AttachCount() > 0) {
        wrapper->GetFontMetrics(metrics.Ascent, metrics.Descent, metrics.Height);
        return;
    }
    // With nothing attached, the screen's context is borrowed. Detach comes before ReleaseDC so
    // that the context gets its own font back.
    win::HDC screen = win::GetDC(nullptr);
    wrapper->Attach(screen);
    wrapper->GetFontMetrics(metrics.Ascent, metrics.Descent, metrics.Height);
    wrapper->Detach();
    win::ReleaseDC(nullptr, screen);
}

TRef<TTextElement> TWinFrame::CreateTextElement(const WideString& text, int32_t first, int32_t flags,
                                                const TFontParams& font, int32_t count) {
    auto element = MakeRef<TWinTextElement>(font, flags);
    TWinSurface* surface = FSurface;
    // The callbacks hold the surface and not the frame: the element may outlive this frame, but
    // not the surface.
    element->AcquireDC = [surface] { return surface->AcquireDC(); };
    element->ReleaseDC = [surface](win::HDC dc) { surface->ReleaseDC(dc); };
    element->InsertText(1, text, first, count);
    return element;
}

TWinFrame* TWinFrame::FindFrame(int32_t id) {
    if (id == FFrameId)
        return this;
    for (TDrawFrame* child = FirstChild(); child; child = child->NextSibling())
        if (TWinFrame* found = static_cast<TWinFrame*>(child)->FindFrame(id))
            return found;
    return nullptr;
}

void TWinFrame::UpdatePositions(TPoint origin) {
    // A hidden subtree keeps its old origin and lists; the whole distance is made up when it is
    // visible again.
    if (!Visible())
        return;
    const TPoint at{origin.X + Position().X, origin.Y + Position().Y};
    const int32_t dx = at.X - FLastOrigin.X, dy = at.Y - FLastOrigin.Y;
    if (dx != 0 || dy != 0) {
        if (FPaintedList.Count > 0) {
            // Marked twice, before and after the shift: the old place must be uncovered and the
            // new one drawn.
            FSurface->MarkDirtyList(FPaintedList);
            FPaintedList.Offset(dx, dy);
            FSurface->MarkDirtyList(FPaintedList);
            FUpdateRect = Shifted(FUpdateRect, dx, dy);
        } else if (!IsRectEmpty(FUpdateRect)) {
            FUpdateRect = Shifted(FUpdateRect, dx, dy);
        }
        FLastOrigin = at;
    }
    if (FInvalidList.Count > 0) {
        // Shifted for marking and then shifted back, so the list stays local if painting is
        // skipped. At (100,50) the local {0,0,10,10} is marked as {100,50,110,60}.
        FInvalidList.Offset(at.X, at.Y);
        FSurface->MarkDirtyList(FInvalidList);
        FUpdateRect = Union(FUpdateRect, FInvalidList.GetBounds());
        FInvalidList.Offset(-at.X, -at.Y);
    }
    for (TDrawFrame* child = FirstChild(); child; child = child->NextSibling())
        static_cast<TWinFrame*>(child)->UpdatePositions(at);
}

void TWinFrame::PaintOwn(TWinSurface* surface) {
    if (!Handler()) {
        FInvalidList.Clear();
        FPaintedList.Clear();
        FUpdateRect = {};
        return;
    }
    // Returning before the lists are cleared keeps the invalid areas for a later pass.
    if (!Meets(surface->Clip(), FUpdateRect))
        return;
    FInvalidList.Clear();
    FPaintedList.Clear();
    // The surface works with this frame's emptied list while painting. The swap back returns the
    // surface's own list and leaves the frame with what was drawn, even when the painting throws.
    std::swap(surface->PaintedList, FPaintedList);
    surface->AllowedRect = FUpdateRect;
    struct TSwapBack {
        TWinFrame* Frame;
        TWinSurface* Surface;
        ~TSwapBack() {
            std::swap(Surface->PaintedList, Frame->FPaintedList);
            Frame->FUpdateRect = Frame->FPaintedList.GetBounds();
        }
    } swapBack{this, surface};
    // OnPaint replaces the handler's painting, but a frame without a handler has already returned
    // above.
    if (OnPaint)
        OnPaint(this, surface);
    else
        PaintHandler(surface);
}

void TWinFrame::PaintTree(TWinSurface* surface) {
    // UpdatePositions must have run, as FLastOrigin is the frame's place in the root. Each frame
    // sets the offset again because its siblings and their children have changed it.
    surface->SetOffset(FLastOrigin);
    const TRect saved = surface->Clip();
    struct TRestore {
        TWinSurface* Surface;
        TRect Clip;
        ~TRestore() { Surface->SetClip(Clip); }
    } restore{surface, saved};
    if (!Visible())
        return;
    if (Clipping()) {
        TRect old;
        if (!surface->PushClip(FEffectiveClip, old))
            return;
    } else if (IsRectEmpty(surface->Clip())) {
        return;
    }
    PaintOwn(surface);
    // Children are painted after their parent and from first to last, so later siblings lie on
    // top.
    for (TDrawFrame* child = FirstChild(); child; child = child->NextSibling())
        static_cast<TWinFrame*>(child)->PaintTree(surface);
}

// Returns 0 for a miss, -1 when the capturing frame took the event, and otherwise the handler's
// own result. A nonzero result ends the search.
int32_t TWinFrame::HitMouse(TMouseDataEx* mouse, bool leave) {
    if (!FirstChild() && !Handler())
        return 0;
    TLocalPosition restore{mouse, mouse->LocalX, mouse->LocalY};
    mouse->LocalX -= Position().X;
    mouse->LocalY -= Position().Y;
    const TRect& clip = FEffectiveClip;
    // During a capture the clip is ignored, since the capturing frame must hear of the mouse
    // outside it as well.
    if (!mouse->Capture && !IsRectEmpty(clip) &&
        !(mouse->LocalX >= clip.Left && mouse->LocalX < clip.Right && mouse->LocalY >= clip.Top &&
          mouse->LocalY < clip.Bottom))
        return 0;
    // Goes backwards, against the painting order, so the topmost child is asked first.
    for (TDrawFrame* child = LastChild(); child; child = child->PrevSibling())
        if (int32_t hit = static_cast<TWinFrame*>(child)->HitMouse(mouse, leave))
            return hit;
    int32_t result = 0;
    if (Handler()) {
        if (!mouse->Capture) {
            result = HandleMouse(mouse, false);
            // A frame that accepts a button press takes the capture, so the following events reach
            // it until the release.
            if (result != 0 && mouse->Kind == zvDrawFrames::kMouseDown && mouse->Button != 0)
                SetMouseCapture(mouse, FFrameId, result);
        } else if (mouse->CaptureId == FFrameId) {
            if (leave)
                NotifyMouseLeave();
            else
                HandleMouse(mouse, true);
            result = -1;
        }
    }
    // Clearing HoverId here spares a frame that is still hovered the leave call in MouseInput.
    if (result != 0) {
        if (mouse->HoverId == FFrameId)
            mouse->HoverId = 0;
        mouse->NextHoverId = FFrameId;
    } else if (mouse->HoverId == FFrameId) {
        mouse->HoverId = 0;
        NotifyMouseLeave();
    }
    return result;
}

void TRootFrame::Create() {
    // The surface comes first, because the frame part stores its pointer and child frames are
    // created with it.
    FSurface = New<TWinSurface>();
    TWinFrame::Create(FSurface);
    FMouse = New<TMouseDataEx>();
    FDevice = winFrames::GetWinDevice();
    FDevice->RootFrames.push_back(this);
}

void TRootFrame::Dispose() {
    // The frame part still marks areas on the surface, so FSurface is freed after it.
    TWinFrame::Dispose();
    if (FDevice)
        std::erase(FDevice->RootFrames, this);
    FreeAndNil(FMouse);
    FreeAndNil(FSurface);
    if (FLastRegion)
        win::DeleteObject(std::exchange(FLastRegion, nullptr));
}

TFrameDevice* TRootFrame::GetDevice() {
    return FDevice;
}

void TRootFrame::GetAbsolutePos(TPoint& point) {
    if (!OnGetAbsolutePos)
        AssertFailed("TRootFrame.OnGetAbsolutePos not Assigned", __FILE__, __LINE__);
    OnGetAbsolutePos(this, point);
}

void TRootFrame::SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    SetPos(x, y);
    const int32_t oldWidth = FSurface->Width(), oldHeight = FSurface->Height();
    FWidth = width;
    FHeight = height;
    FSurface->SetSize(width, height, true);
    // Read back from the surface, which decides its real size. Growing from 100x80 to 120x90 marks
    // {100,0,120,80} and {0,80,120,90}; shrinking marks nothing.
    const int32_t newWidth = FSurface->Width(), newHeight = FSurface->Height();
    if (newWidth > oldWidth)
        MarkInvalid({oldWidth, 0, newWidth, std::min(oldHeight, newHeight)});
    if (newHeight > oldHeight)
        MarkInvalid({0, oldHeight, std::max(oldWidth, newWidth), newHeight});
}

bool TRootFrame::Update() {
    if (!FSurface->Dirty())
        return false;
    TLog* log = GetLog();
    uint32_t start = 0;
    if (log)
        log->StartTiming(start);
    // Cleared before the passes, so a change made while painting sets it again and is picked up by
    // the next Update.
    FSurface->SetDirty(false);
    if (FLastRegion)
        win::DeleteObject(std::exchange(FLastRegion, nullptr));
    // Must precede PaintTree, which relies on the origins and update areas settled here.
    UpdatePositions({0, 0});
    if (log)
        log->WriteElapsed(u">>> rec update ", start);
    PaintTree(FSurface);
    if (log)
        log->WriteElapsed(u">>> rec paint ", start);
    FSurface->CollectDirty();
    const TRectList& runs = FSurface->DirtyList;
    if (log)
        log->WriteElapsed(u">>> rec fix (" + UTF8ToWide(std::to_string(runs.Count)) + u") ", start);
    if (runs.Count == 0)
        return false;
    const TRect bounds{0, 0, FSurface->Width(), FSurface->Height()};
    TRectList inside;
    for (int32_t i = 0; i < runs.Count; ++i) {
        const TRect& r = runs.Items[size_t(i)];
        inside.Add({std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, bounds.Right),
                    std::min(r.Bottom, bounds.Bottom)});
    }
    // The region stays the root's own: the next Update that finds the surface dirty, or Dispose,
    // deletes it.
    FLastRegion = RectListToRegion(inside, inside.GetBounds());
    if (log)
        log->WriteElapsed(u">>> make reg ", start);
    return FLastRegion != nullptr;
}

void TRootFrame::PaintToDC(win::HDC dc, int32_t x, int32_t y, win::HRGN region) {
    TRect bounds;
    TRectList found;
    if (!RegionToRectList(region, bounds, found))
        return;
    TRectList inside;
    for (int32_t i = 0; i < found.Count; ++i) {
        const TRect& r = found.Items[size_t(i)];
        inside.Add({std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, FSurface->Width()),
                    std::min(r.Bottom, FSurface->Height())});
    }
    // Only copies what Update has already drawn; no frame paints here.
    if (inside.Count > 0)
        FSurface->CopyToDC(dc, x, y, inside);
}

bool TRootFrame::HandleMessage(win::UINT message, win::WPARAM wParam, win::HWND window, TPoint clientOrigin,
                               win::LPARAM lParam) {
    // A handler may run a message loop of its own. A nested message is refused because it would
    // overwrite the one mouse record still in use.
    if (FMouseDepth > 0)
        return false;
    FWindow = window;
    FClientOrigin = clientOrigin;
    struct TDepth {
        int32_t& Depth;
        ~TDepth() { --Depth; }
    } depth{++FMouseDepth};
    const TMessage record{message, wParam, lParam, 0};
    const bool mouse = message >= win::WM_MOUSEMOVE && message <= 526;
    if (mouse && message != win::WM_MOUSEWHEEL) {
        TranslateMouseMessage(window, record, TMouseHandler::Of<&TRootFrame::TranslatedMouse>(this));
        return true;
    }
    // A message in the mouse range counts as handled even when it was not translated as a wheel
    // message.
    return TranslateWheelMessage(window, record, TWheelHandler::Of<&TRootFrame::HandleWheel>(this)) || mouse;
}

void TRootFrame::TranslatedMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    MouseInput(kind, shift, button, x, y);
}

void TRootFrame::HandleWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches) {
    // Wheel positions arrive in screen coordinates: with the client origin at (200,100), (250,130)
    // becomes (50,30), and MouseInput adds the origin again for AbsX and AbsY.
    MouseInput(zvDrawFrames::kMouseWheel, shift, notches, x - FClientOrigin.X, y - FClientOrigin.Y);
}

void TRootFrame::MouseInput(uint8_t kind, uint8_t shift, int32_t button, int32_t x, int32_t y) {
    TMouseDataEx* m = FMouse;
    m->Kind = kind;
    m->Shift = shift;
    // The button argument carries the notches for a wheel event, so one of the two fields is set
    // and the other is zero.
    m->Button = kind == zvDrawFrames::kMouseWheel ? 0 : button;
    m->WheelDelta = kind == zvDrawFrames::kMouseWheel ? button : 0;
    m->LocalX = x;
    m->LocalY = y;
    m->AbsX = x + FClientOrigin.X;
    m->AbsY = y + FClientOrigin.Y;
    m->Cursor = 0;
    // The destructor settles the capture after the hover work, also when a handler throws. The old
    // capture state is noted before the hit test can change it.
    struct TEnd {
        TRootFrame* Root;
        uint8_t Kind;
        bool CapturedBefore;
        ~TEnd() { Root->EndMouseEvent(Kind, Root->FMouse->Button, CapturedBefore); }
    } end{this, kind, bool(m->Capture)};
    HitMouse(m, false);
    SetCursor(m->Cursor);
    // Left over when the hit test stopped before reaching the formerly hovered frame. FindFrame
    // returns null if that frame is gone.
    if (m->HoverId != 0)
        if (TWinFrame* hovered = FindFrame(m->HoverId))
            hovered->NotifyMouseLeave();
    m->HoverId = std::exchange(m->NextHoverId, 0);
}

// The capture callback hears of every change during the event, a frame's capture included.
void TRootFrame::EndMouseEvent(uint8_t kind, int32_t button, bool before) {
    TMouseDataEx* m = FMouse;
    // A press that no frame took is captured by the root, and only the release of the same button
    // ends a capture. Any other event drops it once Windows no longer has the capture on this
    // window.
    if (kind == zvDrawFrames::kMouseDown && !m->Capture && button != 0)
        SetMouseCapture(m, FrameId(), 1);
    else if (kind == zvDrawFrames::kMouseUp && m->Capture && button == m->CaptureButton)
        SetMouseCapture(m, 0, 0);
    else if (kind != zvDrawFrames::kMouseDown && kind != zvDrawFrames::kMouseUp && m->Capture &&
             win::GetCapture() != FWindow)
        SetMouseCapture(m, 0, 0);
    if (bool(m->Capture) != before && OnCapture)
        OnCapture(m->Capture);
}

void TRootFrame::SetCursor(int32_t id) {
    SetCursorById(id);
}

void TRootFrame::SettingsChanged() {
    NotifySettingsChanged();
}

void InitWinFrames() {
    gDevice = nullptr;
}

void DoneWinFrames() {
    // Root frames remove themselves from the device's list when disposed, so they must be gone
    // before this.
    FreeAndNil(gDevice);
}
