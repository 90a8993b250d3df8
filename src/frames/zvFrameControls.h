// Frame controls: handlers that own their frame, with a size, an enabled state inherited from the
// parent, a tab stop, a focused child, an active flag, a dirty rectangle and tag events through
// which every step of their life is reported. The root control at the top of a tree drives the
// refresh ticks of animations and moves the focus with Tab and the arrow keys. A freed control is
// cleaned up at once but keeps its memory until the next FlushDeferredFrees, so that it may be
// freed from inside one of its own events. Also the plain control styles.
#pragma once

#include "base/zvByteString.h"
#include "base/zvLists.h"
#include "frames/zvDrawFrames.h"

#include <cstdint>

class TControlStyles;
class TFrameControl;
class TRootControl;
class TTimerEvent;

// Tag events of a frame control, by number.
enum TFrameControlTag : int32_t {
    ftDestroying = 0,
    ftChanged = 1,
    ftRefreshTick = 2,
    ftGotFocus = 3,
    ftLostFocus = 4,
    ftActiveChanged = 5,
    ftEnabledChanged = 6,
    ftBeforeResize = 7,
    ftAfterResize = 8,
    ftBeforeMove = 9,
    ftAfterMove = 10,
    ftMouseEvent = 11,
    ftMouseLeave = 12,
    ftClick = 13,
    ftKeyPreview = 14,
    ftKey = 15,
    ftChildAdded = 16,
    ftChildRemoved = 17,
    ftAfterFocusChange = 18,
    ftBeforeFocusChange = 19,
    ftSpareNotify = 20,
};

// Enabled modes.
constexpr uint8_t kEnabledInherit = 0;
constexpr uint8_t kEnabledOn = 1;
constexpr uint8_t kEnabledOff = 2;

// Focus-move kinds, as bits of TFrameControl::GetFocusKeys.
constexpr uint8_t kFocusByTab = 0;
constexpr uint8_t kFocusByArrows = 1;
constexpr uint32_t FocusKeyBit(uint8_t kind) {
    return 1u << kind;
}

// The event the refresh notifiers fire on each tick.
constexpr int32_t kRefreshEvent = 2;

// Whether new controls take wheel events.
extern bool DefaultWheelEnabled;

// The toolkit's key event record.
class TKeyboardData : public TRefObject {
public:
    bool Handled = false;
    uint8_t Kind = 0;  // 0 key up, 1 key down, 2 character
    uint8_t Shift = 0; // input shift state; 2 is Shift
    uint16_t Key = 0;  // virtual-key code, or the character for kind 2

    bool IsKeyDown(uint16_t key);
    // The down state of count consecutive keys from first.
    virtual void GetKeyStates(uint16_t first, int32_t count, bool* down) = 0;
};

// A control's tag events; the attachment list releases its objects with it.
class TEventsWithTags : public TEvents {
public:
    void Dispose() override;
    TList* GetAttachments();

private:
    TList* FAttachments = nullptr;
};

// Fires kRefreshEvent periodically to its subscribers.
class TRefreshNotifier : public TEvents {
public:
    virtual void Stop() = 0;
    // Runs the clock exactly while somebody is subscribed.
    virtual void Update() = 0;
};

// A refresh notifier on the window timers, ticking once per displayed frame.
class TTimeRefreshNotifier : public TRefreshNotifier {
public:
    // Without root the notifier is its own owner.
    void Create(TRootControl* root);
    void Dispose() override;
    void Stop() override;
    void Update() override;
    void Tick(TTimerEvent* event);
    TTimerEvent* Timer() const { return FTimer; }

private:
    TRootControl* FRoot = nullptr;
    TTimerEvent* FTimer = nullptr;
};

class TFrameControl : public TFrameHandler {
public:
    // Asserts a frame that has no handler yet; attaches to it.
    void Create(TDrawFrame* frame);
    void Dispose() override;
    // Releases the memory deferred by a free.
    void FinalFreeInstance();

    void HandleEvent(TRefObject* sender, int32_t tag, TRefObject* data) override;
    void SetFrame(TDrawFrame* frame) override;
    void BeforeMove() override;
    void AfterMove() override;
    void TakeInvalidRect(TRect& rect) override;
    int32_t HitTest(zvDrawFrames::TMouseData* mouse) override;
    void MouseEvent(zvDrawFrames::TMouseData* mouse) override;
    void MouseLeave() override;

    virtual bool GetTabStop();
    virtual void SetTabStop(bool tabStop);
    // FocusKeyBit of each move kind by which the control takes the focus.
    virtual uint32_t GetFocusKeys();
    virtual TFrameControl* NextSibling();
    virtual void BeforeFocusChange();
    virtual void AfterFocusChange();
    virtual void ChildAdded(TFrameControl* child);
    virtual void ChildRemoved(TFrameControl* child);
    virtual void ConstrainSize(int32_t& width, int32_t& height);
    virtual void BeforeResize();
    virtual void AfterResize();
    virtual void InvalidateAll();
    virtual void EnabledChanged();
    virtual void SpareNotify();
    virtual void ActiveChanged();
    virtual void FocusChanged(bool focused);
    virtual void KeyPreview(TKeyboardData* key);
    virtual void Key(TKeyboardData* key);
    // After a value, range, option, text or layout of the control changed.
    virtual void Changed(TRefObject* data);
    virtual void Click();
    virtual void RefreshTick();
    virtual void GetFont(TFontParams& font);
    virtual void ParentFontChanged(bool& passOn);
    virtual TControlStyles* GetStyles();
    // A new last child frame of the control's frame.
    virtual TDrawFrame* NewChildFrame();
    // Non-zero is a hit.
    virtual int32_t PtInClient(int32_t x, int32_t y);
    virtual void UpdateHover();
    // The client point in the root's outer coordinates.
    virtual void ClientToRoot(int32_t x, int32_t y, TPoint& point);
    virtual int32_t GetWidth();
    virtual int32_t GetHeight(int32_t width);

    // Tree.
    TFrameControl* GetParentControl() const;
    TFrameControl* GetRootControl();
    TFrameControl* FirstChild() const;
    TFrameControl* LastChild() const;
    TFrameControl* PrevSibling() const;
    void GetPosition(TPoint& point) const;
    void SetPosition(int32_t x, int32_t y);
    void SetPositionPt(TPoint point);
    void SetSize(int32_t width, int32_t height);
    void SetSizePt(TPoint size);
    int32_t SetWidth(int32_t width);
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    bool IsVisible() const;
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    void SetEnabledMode(uint8_t mode);
    uint8_t EnabledMode() const { return FEnabledMode; }

    TEventsWithTags* GetTags();
    void FireTag(int32_t tag, TRefObject* data);
    TList* GetAttachments();

    void StartRefresh();
    void StopRefresh();

    void SetFocus();
    void SetFocusedChild(TFrameControl* child);
    void SetActive(bool active);
    TFrameControl* FocusedChild() const { return FFocusedChild; }
    bool Active() const { return FActive; }

    // The deepest focused control sees the key first; every ancestor after it until one handles it.
    void DispatchKey(TKeyboardData* key);
    // The event with the local position in this control's client coordinates.
    void SendMouseEvent(zvDrawFrames::TMouseData* mouse);
    void PassMouseToParent(zvDrawFrames::TMouseData* mouse);
    // The deepest control under a client point, later siblings first.
    TFrameControl* ControlAtPoint(int32_t x, int32_t y, bool& inside, TPoint& local);

    void Invalidate(const TRect& rect);
    void FontChanged();
    void NotifyChildrenFontChanged();

    int32_t TextBaseline = -1; // from the top; -1 without text
    TByteString Name;
    bool WheelEnabled = true;

protected:
    void FreeInstance() override;

private:
    void SetFocused(bool focused);
    void FreeChildControls();
    static TFrameControl* ControlOf(TDrawFrame* frame);

    TEventsWithTags* FTags = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TFrameControl* FFocusedChild = nullptr;
    bool FActive = false;
    bool FTabStop = false;
    uint8_t FEnabledMode = kEnabledInherit;
    TRect FDirtyRect;
    int32_t FDirtyCount = 0;
};

class TRootControl : public TFrameControl {
public:
    // Asserts that the frame's parent belongs to no control.
    void Create(TDrawFrame* frame);
    void Dispose() override;
    void Key(TKeyboardData* key) override;
    void UpdateHover() override;

    [[nodiscard]] virtual TRefreshNotifier* CreateRefreshNotifier();
    // After a refresh tick reached subscribers.
    virtual void RefreshDone();
    // The control under a point of the root's outer coordinates.
    virtual TFrameControl* ControlAtPos(int32_t x, int32_t y, bool& inside, TPoint& local);
    virtual bool IsActive();

    void MoveFocus(bool backwards);
    TFrameControl* FindNextFocus(TFrameControl* start, bool backwards);
    bool CanFocus(TFrameControl* control);

    TRefreshNotifier* RefreshNotifier() const { return FRefreshNotifier; }

private:
    uint8_t FFocusMoveKind = kFocusByTab;
    TRefreshNotifier* FRefreshNotifier = nullptr;
};

// The control when it is a root control, else nullptr.
TRootControl* RootControlOf(TFrameControl* control);
// On the root's notifier, or on the global one without root.
void SubscribeRefresh(TRootControl* root, zvEvents::TEventHandler* receiver);
bool UnsubscribeRefresh(TRootControl* root, zvEvents::TEventHandler* receiver);
// The global notifier, made on first use.
TTimeRefreshNotifier* GlobalRefreshNotifier();
// Releases every control freed since the last flush, and those their release frees.
void FlushDeferredFrees();
size_t DeferredFreeCount();

// Fills and answers the colour of a background.
class TFrameBrush : public TRefObject {
public:
    virtual uint32_t GetColor() = 0;
    // FillClipped with the rectangle as its own clip.
    virtual void Fill(TDrawSurface* surface, const TRect& rect);
    virtual void FillClipped(TDrawSurface* surface, const TRect& rect, const TRect& clip) = 0;
};

// Colours (32-bit ARGB), fonts, scales, the background brush, the dither pattern and the themes
// that controls take their look from.
class TControlStyles : public TRefObject {
public:
    // Takes the brush's reference.
    void Create(TFrameBrush* brush = nullptr);
    void Dispose() override;
    // Fonts and colours; shares the brush, clones the pattern. Scales and light face stay.
    virtual void Assign(TControlStyles* source);
    TList* GetThemeList();
    TFrameBrush* GetBrush() const { return FBrush; }

    double HorzScale = 1.0; // screen resolution / 96
    double VertScale = 1.0;
    TFontParams TextFont;
    uint32_t WindowColor = 0;
    uint32_t BorderColor = 0xFF7F9DB9;
    uint32_t InfoColor = 0xFFFFFFE1;
    TFontParams SelectionFont;
    uint32_t SelectionColor = 0;
    TFontParams DefaultFont; // of a control without parent
    uint32_t FaceColor = 0;
    uint32_t FrameColor = 0;
    uint32_t LightColor = 0;
    uint32_t HighlightColor = 0;
    uint32_t ShadowColor = 0;
    uint32_t DarkShadowColor = 0;
    uint32_t LightFaceColor = 0xFFFFFFFF;
    TImage* PatternImage = nullptr; // owned

private:
    TList* FThemeList = nullptr; // one reference to each theme
    TFrameBrush* FBrush = nullptr;
};

// The styles of every control without parent.
extern TControlStyles* ControlStyles;

void InitFrameControls();
void DoneFrameControls();
