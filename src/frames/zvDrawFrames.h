// The frame tree of the frame toolkit: positioned frames (an offset from the parent and an
// optional clip) to which one handler may be attached. The handler paints, answers hit tests and
// takes mouse events; the frame knows where it is. Also the painting target handed to handlers,
// the toolkit's mouse record and the device a tree is shown on.
#pragma once

#include "frames/zvEvents.h"
#include "imaging/zvFontParams.h"
#include "imaging/zvGeometry.h"
#include "text/zvTextElement.h"

#include <cstdint>

class TImage;

// The target of frame painting; coordinates are those of the frame being painted.
class TDrawSurface : public TRefObject {
public:
    // Colour: 32-bit ARGB.
    virtual void FillRect(const TRect& rect, uint32_t color) = 0;
    // Repeats the image over the clip, the tiles aligned to origin.
    virtual void TileImage(const TRect& clip, TImage* image, TPoint origin);
    virtual void TextOut(TTextElement* element, TPoint origin, const TRect& clip) = 0;
    // The image's top-left corner at (x, y).
    virtual void DrawImage(TImage* image, const TRect& clip, int32_t x, int32_t y) = 0;
    // The image mapped through origin + u x axis1 + v x axis2.
    virtual void DrawImageEx(TImage* image, TFloatPoint origin, TFloatPoint axis1, TFloatPoint axis2, const TRect& clip,
                             bool nearest) = 0;
};

// The device a frame tree is shown on.
class TFrameDevice : public TRefObject {
public:
    float HorzResolution = 0; // dots per inch
    float VertResolution = 0;
};

namespace zvDrawFrames {

constexpr uint8_t kMouseMove = 0;
constexpr uint8_t kMouseDown = 1;
constexpr uint8_t kMouseUp = 2;
constexpr uint8_t kMouseDoubleClick = 3;
constexpr uint8_t kMouseWheel = 4;

// The toolkit's mouse event record.
class TMouseData : public TRefObject {
public:
    uint8_t Kind = kMouseMove;
    uint8_t Shift = 0;
    int32_t Button = 0; // 0 none, 1 left, 4 right, 5 middle
    int32_t WheelDelta = 0;
    int32_t AbsX = 0; // root-frame coordinates plus the root's offset
    int32_t AbsY = 0;
    int32_t HitResult = 0;
    uint8_t Capture = 0;
    int32_t CaptureButton = 0;
    int32_t CaptureResult = 0;
    int32_t LocalX = 0; // in the frame being asked
    int32_t LocalY = 0;
    int32_t Cursor = 0;

    // Copies every field from the kind to the capture result; nullptr copies nothing.
    virtual void Assign(const TMouseData* source);
};

} // namespace zvDrawFrames

class TDrawFrame;

// What paints a frame, answers its hit tests and receives its mouse events.
class TFrameHandler : public zvEvents::TEventHandler {
public:
    // Detaches from the frame first.
    void Dispose() override;
    virtual void SetFrame(TDrawFrame* frame);
    // System colours, theme or resolution changed.
    virtual void SettingsChanged();
    virtual void BeforeMove();
    virtual void AfterMove();
    // The accumulated invalid rectangle, which the handler then forgets.
    virtual void TakeInvalidRect(TRect& rect) = 0;
    virtual void Paint(TDrawSurface* surface);
    // Non-zero is a hit.
    virtual int32_t HitTest(zvDrawFrames::TMouseData* mouse);
    virtual void MouseEvent(zvDrawFrames::TMouseData* mouse);
    virtual void MouseLeave();

    TDrawFrame* Frame() const { return FFrame; }

private:
    TDrawFrame* FFrame = nullptr;
};

// A node of the frame tree; it owns its child frames, never its handler.
class TDrawFrame : public TRefObject {
public:
    // Detaches the handler (which survives), unlinks from the parent and frees the subtree.
    void Dispose() override;
    // Called by the handler's SetFrame only.
    virtual void SetHandler(TFrameHandler* handler);
    virtual void ClipChanged() = 0;
    // A new frame of this tree's kind, not linked yet.
    [[nodiscard]] virtual TDrawFrame* CreateFrame() = 0;
    virtual void SetPosition(TPoint point);
    virtual TFrameDevice* GetDevice();
    virtual void GetAbsolutePos(TPoint& point);
    // Right after the sibling in the sibling's parent; nullptr: a new last child of this frame.
    virtual TDrawFrame* InsertFrameAfter(TDrawFrame* sibling);
    // Right before the sibling in its parent; nullptr: a new first child of this frame.
    virtual TDrawFrame* InsertFrameBefore(TDrawFrame* sibling);
    // Count characters of the text from first (1-based) laid out in the font.
    [[nodiscard]] virtual TRef<TTextElement> CreateTextElement(const WideString& text, int32_t first, int32_t flags,
                                                               const TFontParams& font, int32_t count) = 0;
    virtual void GetFontMetrics(const TFontParams& font, TTextMetrics& metrics) = 0;
    // Measured as if the device had the given vertical resolution.
    virtual void GetScaledFontMetrics(const TFontParams& font, TTextMetrics& metrics, float resolution);
    virtual void ClientToAbsolute(TPoint point, TPoint& absolute);
    virtual void HandlerInvalidated() = 0;

    // Links a new frame of the parent's kind between two of its children (nullptr: at that end).
    static TDrawFrame* InsertChild(TDrawFrame* parent, TDrawFrame* previous, TDrawFrame* next);
    // Out of the parent's child list; the frame keeps its own links.
    void Unlink();
    void FreeChildren();
    void SetPos(int32_t x, int32_t y);
    void SetClipRect(const TRect& rect);
    void SetClipping(bool clipping);

    void GetHandlerInvalidRect(TRect& rect);
    void PaintHandler(TDrawSurface* surface);
    void NotifyMouseLeave();
    // The handler of this frame, then those of every descendant, depth first.
    void NotifySettingsChanged();
    // The handler's hit result (0 without handler); a hit or force hands it the event.
    int32_t HandleMouse(zvDrawFrames::TMouseData* mouse, bool force);

    TFrameHandler* Handler() const { return FHandler; }
    TDrawFrame* Parent() const { return FParent; }
    TDrawFrame* NextSibling() const { return FNext; }
    TDrawFrame* PrevSibling() const { return FPrev; }
    TDrawFrame* FirstChild() const { return FFirstChild; }
    TDrawFrame* LastChild() const { return FLastChild; }
    TPoint Position() const { return {FX, FY}; }
    const TRect& ClipRect() const { return FClipRect; }
    bool Clipping() const { return FClipping; }
    bool Visible() const { return FVisible; }

protected:
    void SetVisibleFlag(bool visible) { FVisible = visible; }

private:
    TFrameHandler* FHandler = nullptr;
    TDrawFrame* FParent = nullptr;
    TDrawFrame* FNext = nullptr;
    TDrawFrame* FPrev = nullptr;
    TDrawFrame* FFirstChild = nullptr;
    TDrawFrame* FLastChild = nullptr;
    int32_t FX = 0;
    int32_t FY = 0;
    TRect FClipRect;
    bool FClipping = false;
    bool FVisible = true;
};

// The absolute point in the frame's own coordinates.
void AbsoluteToClient(TDrawFrame* frame, TPoint absolute, TPoint& point);

// How frames choose mouse cursors: the ids of named and picture cursors (0: the arrow), served by
// the cursor unit once it has started.
using TLoadCursorHook = int32_t (*)(const WideString& name);
using TImageCursorHook = int32_t (*)(TImage* image, TPoint hotSpot);
extern TLoadCursorHook LoadCursorHook;
extern TImageCursorHook ImageCursorHook;
