/*
 * Holds a form's properties and routes changes and input between its controller and its event
 * subscribers. A setter that the controller declines becomes a TFormUpdate; ApplyUpdates stores
 * it, notes whether the value differed and calls Notify, which fires the event. Input methods fill
 * a reused data object and fire it at once. TZvFormDevice listens to the same events to keep its
 * bounds and cursor in step with the form. Create must run before the setters, which use the
 * controller without a check.
 */
#include "app/zvForms.h"

#include "app/winControls.h"
#include "base/zpAssertions.h"

using namespace win;

namespace {

TFormControllerFactory gFactory = nullptr;

template <class T> T* MadeOnce(TRef<T>& holder) {
    if (!holder)
        holder = MakeRef<T>();
    return holder.get();
}

} // namespace

void SetFormControllerFactory(TFormControllerFactory factory) {
    ZV_ASSERT_MSG(!factory || !gFactory, "A second form controller factory");
    gFactory = factory;
}

void DoneForms() {
    gFactory = nullptr;
}

// ---- form

void TZvForm::Create(TFormControllerFactory factory) {
    // Made before the factory runs, because Notify uses the list without a check and a controller
    // may notify during its own creation.
    FEvents = New<TEventList>();
    if (!factory)
        factory = gFactory;
    ZV_ASSERT_MSG(factory, "No form controller factory is installed");
    FController = factory(this);
    FAdjustData = MakeRef<TAdjustBoundsData>();
}

void TZvForm::Dispose() {
    // Fired while the controller and the list still exist, so handlers can query the form and
    // unsubscribe. The list is nullptr if Create never ran.
    if (FEvents)
        FEvents->Fire(this, feDestroy, nullptr);
    // Goes before the list, since a controller calling Notify on its way out needs FEvents.
    FController.Reset();
    FreeAndNil(FEvents);
    FKeyData.Reset();
    FMouseData.Reset();
    FWheelData.Reset();
    FAdjustData.Reset();
    TRefObject::Dispose();
}

void TZvForm::SetCaption(const WideString& caption) {
    if (!FController->SetCaption(caption))
        ApplyOne(TFormUpdate::CaptionOf(caption));
}

void TZvForm::SetCursor(int32_t index) {
    if (!FController->SetCursor(index))
        ApplyOne(TFormUpdate::CursorOf(index));
}

void TZvForm::SetVisible(bool visible) {
    if (!FController->SetVisible(visible))
        ApplyOne(TFormUpdate::Of(kUpdateVisible, visible));
}

void TZvForm::SetShowInTaskbar(bool show) {
    if (!FController->SetShowInTaskbar(show))
        ApplyOne(TFormUpdate::Of(kUpdateTaskbar, show));
}

void TZvForm::SetStayOnTop(uint8_t stayOnTop) {
    if (!FController->SetStayOnTop(stayOnTop))
        ApplyOne(TFormUpdate::Of(kUpdateStayOnTop, stayOnTop));
}

void TZvForm::SetWindowState(uint8_t state) {
    if (!FController->SetWindowState(state))
        ApplyOne(TFormUpdate::Of(kUpdateWindowState, state));
}

void TZvForm::SetBorderStyle(uint8_t style) {
    if (!FController->SetBorderStyle(style))
        ApplyOne(TFormUpdate::Of(kUpdateBorderStyle, style));
}

void TZvForm::SetBorderIcons(uint8_t icons) {
    if (!FController->SetBorderIcons(icons))
        ApplyOne(TFormUpdate::Of(kUpdateBorderIcons, icons));
}

void TZvForm::SetBounds(const TRect& bounds) {
    if (FController->SetBounds(bounds))
        return;
    TRect adjusted = bounds;
    AdjustBounds(adjusted);
    // ApplyUpdates stores these from last to first but notifies from first to last. Going from
    // 0,0,100,50 to 10,20,210,120, the position gives 10,20,110,70, the size then gives
    // 10,20,210,120, and feSize fires before fePosition.
    const TFormUpdate updates[] = {TFormUpdate::Size(adjusted.Right - adjusted.Left, adjusted.Bottom - adjusted.Top),
                                   TFormUpdate::Position(adjusted.Left, adjusted.Top)};
    ApplyUpdates(updates);
}

void TZvForm::SetClientSize(int32_t width, int32_t height) {
    int32_t currentWidth, currentHeight;
    GetClientSize(currentWidth, currentHeight);
    // The difference in client size is added to the outer size, so the frame is kept: outer width
    // 800 with client width 784, asked for 1000, becomes 1016.
    TRect bounds = FBounds;
    bounds.Right += width - currentWidth;
    bounds.Bottom += height - currentHeight;
    SetBounds(bounds);
}

void TZvForm::Minimize() {
    SetWindowState(kStateMinimized);
    if (!FVisible)
        Show();
}

void TZvForm::GetClientRect(TRect& rect) {
    FController->GetClientRect(rect);
}

void TZvForm::GetClientSize(int32_t& width, int32_t& height) {
    TRect rect;
    GetClientRect(rect);
    width = rect.Right - rect.Left;
    height = rect.Bottom - rect.Top;
}

void TZvForm::GetNonClientSize(int32_t& width, int32_t& height) {
    FController->GetNonClientSize(width, height);
}

TPoint TZvForm::ClientToScreen(TPoint point) {
    return FController->ClientToScreen(point);
}

TPoint TZvForm::ScreenToClient(TPoint point) {
    return FController->ScreenToClient(point);
}

void TZvForm::Close() {
    FController->Close();
}

void TZvForm::ReleaseCapture() {
    FController->ReleaseCapture();
}

bool TZvForm::HasMouseCapture() {
    return FController->HasCapture();
}

bool TZvForm::IsActive() {
    return FController->IsActive();
}

void TZvForm::ApplyOne(const TFormUpdate& update) {
    ApplyUpdates({&update, 1});
}

void TZvForm::ApplyUpdates(std::span<const TFormUpdate> updates) {
    ZV_ASSERT_MSG(!updates.empty(), "No form updates to apply");
    std::vector<bool> changed(updates.size());
    // The whole batch is stored before the first event fires, so a handler does not see it half
    // applied.
    for (size_t i = updates.size(); i-- > 0;)
        changed[i] = Apply(updates[i]);
    for (size_t i = 0; i < updates.size(); ++i)
        if (changed[i])
            Notify(updates[i].Kind);
}

template <class T> bool TZvForm::Change(T& field, T value) {
    // An equal value is dropped here, which also ends the echo when a handler sets a property to
    // the value it already has.
    if (field == value)
        return false;
    field = value;
    return true;
}

bool TZvForm::Apply(const TFormUpdate& update) {
    switch (update.Kind) {
    case kUpdateActivated:
        return Change(FActive, true);
    case kUpdateDeactivated:
        return Change(FActive, false);
    case kUpdateCaption:
        return Change(FCaption, update.Caption);
    case kUpdateCursor:
        return Change(FCursor, update.Cursor);
    case kUpdateVisible:
        return Change(FVisible, update.Value != 0);
    case kUpdatePosition: {
        int32_t width = FBounds.Right - FBounds.Left, height = FBounds.Bottom - FBounds.Top;
        return Change(FBounds, TRect{update.Left, update.Top, update.Left + width, update.Top + height});
    }
    case kUpdateSize:
        return Change(FBounds,
                      TRect{FBounds.Left, FBounds.Top, FBounds.Left + update.Width, FBounds.Top + update.Height});
    case kUpdateTaskbar:
        return Change(FShowInTaskbar, update.Value != 0);
    case kUpdateStayOnTop:
        return Change(FStayOnTop, update.Value);
    case kUpdateWindowState:
        return Change(FWindowState, update.Value);
    case kUpdateBorderStyle:
        return Change(FBorderStyle, update.Value);
    case kUpdateBorderIcons:
        return Change(FBorderIcons, update.Value);
    default:
        AssertFailed("A form update of an unknown kind, or of the capture", __FILE__, __LINE__);
    }
}

void TZvForm::Notify(uint8_t kind) {
    // The event ids run one ahead of the kinds, feDestroy taking 0: kUpdateSize is 7 and feSize is
    // 8. Reordering one enum alone breaks this.
    FEvents->Fire(this, int32_t(kind) + 1, nullptr);
    if (kind == kUpdateSize)
        Resized();
}

void TZvForm::AdjustBounds(TRect& bounds) {
    // Handlers edit one shared record in turn; what remains after the last is copied back to the
    // caller.
    FAdjustData->Bounds = bounds;
    FEvents->Fire(this, feAdjustBounds, FAdjustData.get());
    bounds = FAdjustData->Bounds;
}

// Leaves the caller's preset action as it is; a derived form can override this to choose another.
void TZvForm::CloseQuery(uint8_t&) {}

void TZvForm::KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) {
    TKeybordData* data = MadeOnce(FKeyData);
    data->Shift = shift;
    data->Key = key;
    data->Kind = kind;
    FEvents->Fire(this, feKey, data);
    key = data->Key;
}

void TZvForm::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    // The next mouse event overwrites this object, so a handler that needs the values later must
    // copy them.
    TMouseData* data = MadeOnce(FMouseData);
    data->Shift = shift;
    data->X = x;
    data->Y = y;
    data->Button = button;
    data->Kind = kind;
    FEvents->Fire(this, feMouse, data);
}

void TZvForm::MouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches) {
    TMouseWheelData* data = MadeOnce(FWheelData);
    data->Shift = shift;
    data->X = x;
    data->Y = y;
    data->Notches = notches;
    FEvents->Fire(this, feWheel, data);
}

// ---- controller

void TFormController::Create(TZvForm* form) {
    FForm = form;
    // Written straight into the field, so the first bounds fire no event.
    GetDefaultBounds(form->FBounds);
}

bool TFormController::IsActive() {
    return FForm->Active();
}

// ---- form device

TZvFormDevice::TZvFormDevice(TZvForm* form) : TDrawDevice(form->Controller()->Handle()), FForm(form) {
    // The form holds a single activation callback, so a second device on it takes this over from
    // the first. The controller must exist already, as its handle goes to the base class.
    form->SetActivationCallback(TFormActivation::Of<&TZvFormDevice::Activated>(this));
    const int32_t events[] = {feCursor, feSize};
    SubscribeEvents(form->Events(), events, Handler());
}

void TZvFormDevice::Dispose() {
    const int32_t events[] = {feCursor, feSize};
    UnsubscribeEvents(FForm->Events(), events, Handler());
    // Cleared only if still this device's own, so a newer device on the form keeps its callback.
    if (FForm->ActivationCallback() == TFormActivation::Of<&TZvFormDevice::Activated>(this))
        FForm->SetActivationCallback({});
    TDrawDevice::Dispose();
}

bool TZvFormDevice::IsActive() {
    return FForm->IsActive();
}

void TZvFormDevice::Activated(TZvForm*) {
    if (OnActivate)
        OnActivate(this);
}

void TZvFormDevice::FormChanged(TRefObject*, int32_t eventId, TRefObject*) {
    // Only feCursor and feSize are subscribed, so what passes this test is a size change.
    if (eventId == feCursor) {
        RefreshCursorUnderMouse();
        return;
    }
    // The device covers the client area; its bounds are relative to it, not to the screen.
    TRect client;
    FForm->GetClientRect(client);
    SetBounds(client, FForm->ClientToScreen({0, 0}), FullScreen);
}
