// The Windows frames of a frame form: each frame remembers what its handler painted and what
// became invalid, so that moving, clipping or freeing it marks exactly those areas of the shared
// window surface dirty. The root frame owns the surface, turns window mouse messages into the
// toolkit's mouse records, keeps capture and hover, and runs the update that repaints the tree.
#pragma once

#include "app/winHooks.h"
#include "frames/winSurface.h"
#include "frames/zvDrawFrames.h"
#include "platform/winGdi.h"

#include <functional>
#include <vector>

class TRootFrame;

// The mouse record of a root frame, with the frames holding the capture and the hover.
class TMouseDataEx : public zvDrawFrames::TMouseData {
public:
    int32_t CaptureId = 0;
    int32_t HoverId = 0;
    int32_t NextHoverId = 0; // the frame that takes the hover after the current event
};

namespace winFrames {

// The frame device: the screen's resolution and the root frames shown on it, told when system
// colours or the theme change.
class TWinDevice : public TFrameDevice {
public:
    void Create();
    void Dispose() override;
    void ReadResolution();
    void SettingsChanged(win::HWND window, TMessage& message, bool& handled);

    std::vector<TRootFrame*> RootFrames;
};

// The global device, made on first use.
TWinDevice* GetWinDevice();

} // namespace winFrames

// The area nothing is drawn in: an invisible frame's or an empty clip's effective clip.
constexpr TRect kOffScreenRect{-30000, -30000, -29999, -29999};

class TWinFrame : public TDrawFrame {
public:
    void Create(TWinSurface* surface);
    void Dispose() override;
    [[nodiscard]] TDrawFrame* CreateFrame() override;
    void SetPosition(TPoint point) override;
    void ClipChanged() override;
    void HandlerInvalidated() override;
    [[nodiscard]] TRef<TTextElement> CreateTextElement(const WideString& text, int32_t first, int32_t flags,
                                                       const TFontParams& font, int32_t count) override;
    void GetFontMetrics(const TFontParams& font, TTextMetrics& metrics) override;

    virtual int32_t HitMouse(TMouseDataEx* mouse, bool leave);
    // This frame or the first descendant with the id, depth first.
    virtual TWinFrame* FindFrame(int32_t id);

    void MarkInvalid(const TRect& rect);
    // The painted areas of the frame and its descendants become dirty.
    void MarkPaintedDirty();
    void UpdatePositions(TPoint origin);
    void PaintTree(TWinSurface* surface);

    int32_t FrameId() const { return FFrameId; }
    const TRect& EffectiveClip() const { return FEffectiveClip; }
    const TRect& UpdateRect() const { return FUpdateRect; }
    const TRectList& PaintedList() const { return FPaintedList; }
    TWinSurface* Surface() const { return FSurface; }

    // Called with the frame and the surface instead of the handler's Paint when set.
    std::function<void(TWinFrame* frame, TWinSurface* surface)> OnPaint;

private:
    void PaintOwn(TWinSurface* surface);

    int32_t FFrameId = 0;
    TRect FEffectiveClip;
    TRectList FInvalidList;
    TRectList FPaintedList;
    TRect FUpdateRect;
    TPoint FLastOrigin;
    TWinSurface* FSurface = nullptr;
};

class TRootFrame : public TWinFrame {
public:
    void Create();
    void Dispose() override;
    TFrameDevice* GetDevice() override;
    void GetAbsolutePos(TPoint& point) override;

    void SetBounds(int32_t x, int32_t y, int32_t width, int32_t height);
    // Lays out and paints what became dirty; true when a region of changed pixels was made.
    bool Update();
    // The region's rectangles within the surface, copied from the back buffer to the context.
    void PaintToDC(win::HDC dc, int32_t x, int32_t y, win::HRGN region);
    // Mouse messages of the window; false for other messages and while one is being handled.
    bool HandleMessage(win::UINT message, win::WPARAM wParam, win::HWND window, TPoint clientOrigin,
                       win::LPARAM lParam);
    virtual void SetCursor(int32_t id);
    virtual void MouseInput(uint8_t kind, uint8_t shift, int32_t button, int32_t x, int32_t y);
    virtual void SettingsChanged();

    TWinSurface* OwnSurface() const { return FSurface; }
    TMouseDataEx* Mouse() const { return FMouse; }
    win::HRGN LastRegion() const { return FLastRegion; }

    // Called with the new capture state.
    std::function<void(bool captured)> OnCapture;
    std::function<void(TRootFrame* frame, TPoint& point)> OnGetAbsolutePos;

private:
    void TranslatedMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind);
    void HandleWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches);
    void EndMouseEvent(uint8_t kind, int32_t button, bool capturedBefore);

    TWinSurface* FSurface = nullptr;
    win::HRGN FLastRegion = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TMouseDataEx* FMouse = nullptr;
    int32_t FMouseDepth = 0;
    winFrames::TWinDevice* FDevice = nullptr;
    win::HWND FWindow = nullptr;
    TPoint FClientOrigin;
};

void InitWinFrames();
void DoneWinFrames();
