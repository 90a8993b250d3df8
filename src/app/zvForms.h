// Forms: top-level windows described without the platform. A form keeps the
// window's properties and publishes each change and each input event on its own
// event list; its native window belongs to a controller made by the factory
// that start-up installs. A setter asks the controller first; when there is no
// window the controller declines and the form applies the change itself. Either
// way the fields change only through ApplyUpdates, which fires the form event
// of each value that really changed. GUI thread only.
#pragma once

#include "base/zvEventList.h"
#include "imaging/zvGeometry.h"
#include "platform/winUser.h"
#include "render/Dev3DCore.h"

#include <span>

class TZvForm;
class TFormController;

enum TFormEventId : int32_t {
    feDestroy = 0,
    feActivated,
    feDeactivated,
    feCaption,
    feCapture,
    feCursor,
    feVisible,
    fePosition,
    feSize,
    feTaskbar,
    feStayOnTop,
    feWindowState,
    feBorderStyle,
    feBorderIcons,
    feKey = 20,
    feMouse,
    feWheel,
    feAdjustBounds,
};

// The kinds of property change; the form event of a kind is the kind + 1.
enum TFormUpdateKind : uint8_t {
    kUpdateActivated = 0,
    kUpdateDeactivated,
    kUpdateCaption,
    kUpdateCapture, // only ever notified, never applied
    kUpdateCursor,
    kUpdateVisible,
    kUpdatePosition,
    kUpdateSize,
    kUpdateTaskbar,
    kUpdateStayOnTop,
    kUpdateWindowState,
    kUpdateBorderStyle,
    kUpdateBorderIcons,
};

// Window states.
constexpr uint8_t kStateNormal = 0;
constexpr uint8_t kStateMinimized = 1;
constexpr uint8_t kStateMaximized = 2;

// Border icons.
constexpr uint8_t kIconSystemMenu = 1;
constexpr uint8_t kIconMinimize = 2;
constexpr uint8_t kIconMaximize = 4;
constexpr uint8_t kIconHelp = 8;

// Close actions.
constexpr uint8_t kCloseKeep = 0;
constexpr uint8_t kCloseHide = 1;
constexpr uint8_t kCloseFree = 2;
constexpr uint8_t kCloseMinimize = 3;

// One property change; only the value of its kind is read.
struct TFormUpdate {
    uint8_t Kind = kUpdateActivated;
    int32_t Left = 0, Top = 0;     // position
    int32_t Width = 0, Height = 0; // size
    WideString Caption;
    int32_t Cursor = 0;
    uint8_t Value = 0; // visible, taskbar, stay-on-top, window state, border
                       // style or border icons

    static TFormUpdate Of(uint8_t kind, uint8_t value = 0) { return {kind, 0, 0, 0, 0, {}, 0, value}; }
    static TFormUpdate Position(int32_t left, int32_t top) { return {kUpdatePosition, left, top, 0, 0, {}, 0, 0}; }
    static TFormUpdate Size(int32_t width, int32_t height) { return {kUpdateSize, 0, 0, width, height, {}, 0, 0}; }
    static TFormUpdate CaptionOf(const WideString& caption) { return {kUpdateCaption, 0, 0, 0, 0, caption, 0, 0}; }
    static TFormUpdate CursorOf(int32_t cursor) { return {kUpdateCursor, 0, 0, 0, 0, {}, cursor, 0}; }
};

// Event data, each object reused by its form for every event.
class TKeybordData : public TRefObject {
public:
    uint8_t Shift = 0;
    uint16_t Key = 0; // a virtual key for key up and down, a UTF-16 unit for a
                      // character; 0 swallows it
    uint8_t Kind = 0;
};

class TMouseData : public TRefObject {
public:
    uint8_t Shift = 0;
    int32_t X = 0, Y = 0; // client pixels
    int32_t Button = 0;
    uint8_t Kind = 0;
};

class TMouseWheelData : public TRefObject {
public:
    uint8_t Shift = 0;
    int32_t X = 0, Y = 0;
    int32_t Notches = 0;
};

// The proposed outer bounds; handlers may change them.
class TAdjustBoundsData : public TRefObject {
public:
    TRect Bounds;
};

using TFormActivation = TMethodRef<TZvForm*>;
using TFormControllerFactory = TRef<TFormController> (*)(TZvForm* form);

// Installs the process-wide factory; a second one (other than nullptr) is an
// assertion failure.
void SetFormControllerFactory(TFormControllerFactory factory);

class TZvForm : public TRefObject {
public:
    // The controller comes from the factory, else from the installed one.
    void Create(TFormControllerFactory factory = nullptr);
    // Fires feDestroy first, then frees the controller and with it the window.
    void Dispose() override;

    void SetCaption(const WideString& caption);
    void SetCursor(int32_t index);
    void SetVisible(bool visible);
    void SetShowInTaskbar(bool show);
    void SetStayOnTop(uint8_t stayOnTop);
    void SetWindowState(uint8_t state);
    void SetBorderStyle(uint8_t style);
    void SetBorderIcons(uint8_t icons);
    // Without a window: adjusted by AdjustBounds, then applied as size and
    // position.
    void SetBounds(const TRect& bounds);
    // Keeps the top-left corner.
    void SetClientSize(int32_t width, int32_t height);
    void Show() { SetVisible(true); }
    // Minimized, and shown when hidden.
    void Minimize();

    void GetClientRect(TRect& rect);
    void GetClientSize(int32_t& width, int32_t& height);
    void GetNonClientSize(int32_t& width, int32_t& height);
    TPoint ClientToScreen(TPoint point);
    TPoint ScreenToClient(TPoint point);
    void Close();
    void ReleaseCapture();
    bool HasMouseCapture();
    bool IsActive();

    // Applies the records from the last to the first, then fires the events of
    // the values that changed in the order of the records.
    void ApplyUpdates(std::span<const TFormUpdate> updates);

    // Fires the form event of the kind; a size change also calls Resized.
    virtual void Notify(uint8_t kind);
    // Lets the feAdjustBounds handlers change the proposed outer bounds.
    virtual void AdjustBounds(TRect& bounds);
    // The close action, preset by the caller to kCloseHide.
    virtual void CloseQuery(uint8_t& action);
    virtual void Resized() {}
    // Answers the key through key: 0 when a handler swallowed it.
    virtual void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind);
    virtual void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind);
    virtual void MouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches);

    TFormController* Controller() const { return FController.get(); }
    TEventList* Events() const { return FEvents; }
    const TRect& Bounds() const { return FBounds; }
    const WideString& Caption() const { return FCaption; }
    int32_t CursorIndex() const { return FCursor; }
    bool Visible() const { return FVisible; }
    bool ShowInTaskbar() const { return FShowInTaskbar; }
    uint8_t StayOnTop() const { return FStayOnTop; }
    uint8_t WindowState() const { return FWindowState; }
    uint8_t BorderStyle() const { return FBorderStyle; }
    uint8_t BorderIcons() const { return FBorderIcons; }
    bool Active() const { return FActive; }
    TFormActivation ActivationCallback() const { return FActivation; }
    void SetActivationCallback(TFormActivation callback) { FActivation = callback; }

private:
    friend class TFormController;
    // Answers whether the value changed.
    bool Apply(const TFormUpdate& update);
    void ApplyOne(const TFormUpdate& update);
    template <class T> static bool Change(T& field, T value);

    TRef<TFormController> FController;
    TEventList* FEvents = nullptr;
    TRect FBounds;
    WideString FCaption;
    int32_t FCursor = 0;
    bool FVisible = false;
    bool FShowInTaskbar = false;
    uint8_t FStayOnTop = 0;
    uint8_t FWindowState = kStateNormal;
    uint8_t FBorderStyle = 1;
    bool FActive = false;
    TRef<TKeybordData> FKeyData;
    TRef<TMouseData> FMouseData;
    TRef<TMouseWheelData> FWheelData;
    TRef<TAdjustBoundsData> FAdjustData;
    uint8_t FBorderIcons = kIconSystemMenu | kIconMinimize | kIconMaximize;
    TFormActivation FActivation;
};

// The native side of a form. The setters answer whether they changed the
// window; false leaves the change to the form.
class TFormController : public TRefObject {
public:
    // Links to the form and gives it the default bounds.
    void Create(TZvForm* form);
    TZvForm* Form() const { return FForm; }

    virtual void GetDefaultBounds(TRect& rect) = 0;
    virtual bool HasCapture() = 0;
    virtual TPoint ClientToScreen(TPoint point) = 0;
    virtual TPoint ScreenToClient(TPoint point) = 0;
    virtual bool SetBounds(const TRect& bounds) = 0;
    virtual bool SetCaption(const WideString& caption) = 0;
    virtual bool SetCursor(int32_t index) = 0;
    virtual bool SetVisible(bool visible) = 0;
    virtual bool SetShowInTaskbar(bool show) = 0;
    virtual bool SetStayOnTop(uint8_t stayOnTop) = 0;
    virtual bool SetWindowState(uint8_t state) = 0;
    virtual bool SetBorderStyle(uint8_t style) = 0;
    virtual bool SetBorderIcons(uint8_t icons) = 0;
    virtual void Activate() = 0;
    virtual void Close() = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual void Invalidate() = 0;
    virtual void InvalidateRect(const TRect& rect) = 0;
    virtual void GetClientRect(TRect& rect) = 0;
    virtual void GetNonClientSize(int32_t& width, int32_t& height) = 0;
    virtual win::HWND Handle() = 0;
    // Here the form's active flag.
    virtual bool IsActive();

protected:
    void Notify(uint8_t kind) { FForm->Notify(kind); }
    void ApplyUpdates(std::span<const TFormUpdate> updates) { FForm->ApplyUpdates(updates); }

private:
    TZvForm* FForm = nullptr;
};

// The draw device on a form's window: follows the form's size and cursor, and
// passes the form's activation to OnActivate.
class TZvFormDevice : public TDrawDevice {
public:
    explicit TZvFormDevice(TZvForm* form);
    // Unsubscribes and clears the form's activation callback.
    void Dispose() override;
    // The window is the foreground window.
    bool IsActive() override;

    TZvForm* Form() const { return FForm; }
    TNotifyEvent OnActivate;

private:
    void Activated(TZvForm* form);
    void FormChanged(TRefObject* sender, int32_t eventId, TRefObject* data);
    TEventHandler Handler() { return TEventHandler::Of<&TZvFormDevice::FormChanged>(this); }

    TZvForm* FForm;
};

void DoneForms();
