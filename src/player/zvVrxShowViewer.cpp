/*
 * Runs the engine on behalf of the GUI thread. Requests travel one way, as messages posted to the
 * engine's inbox, and notifications come back through the three handlers bound in CreateEngine.
 * Only the first show is opened by a direct call, before the engine's thread is started. The
 * viewer keeps its own copy of the pause state, the time and the barrier setting, so these can be
 * read or set while there is no engine. Stopping has to come before freeing, and it keeps
 * answering window messages while it waits.
 */
#include "player/zvVrxShowViewer.h"

#include "app/zvApplication.h"
#include "base/zpAssertions.h"
#include "base/zvCommandLine.h"
#include "base/zvIni.h"
#include "base/zvLists.h"
#include "imaging/winScreen.h"
#include "imaging/zvImage.h"
#include "platform/winUser.h"
#include "player/zvVrxEngine2.h"
#include "player/zvVrxSlideLoader2.h"
#include "render/DXDev3D.h"
#include "show/zvVrxFileAccessor2.h"

namespace {

// Keeps one wrapper per device: the first call adds it to the device's resources and later calls
// find it there, so PlaceWindow updates the same rectangle each time.
TRectangleWrapper* DeviceRectangle(TDrawDevice* device) {
    int32_t index = 0;
    if (device->Resources->FindByClass<TRectangleWrapper>(index))
        return static_cast<TRectangleWrapper*>(device->Resources->Get(index));
    auto* wrapper = New<TRectangleWrapper>();
    device->Resources->Add(wrapper);
    return wrapper;
}

// The engine's accessor: the global one's file source on disk keeps its path hook.
TRef<TFileAccessor> EngineAccessor(TFileAccessor* accessor) {
    if (accessor == GlobalFileAccessor())
        return CreateDiskFileAccessor();
    // The engine works on its own thread, so it gets an accessor object apart from the caller's.
    return accessor->Clone();
}

constexpr uint32_t kStopPoll = 10; // ms

} // namespace

void TVrxShowViewer::Create(TZvForm* form) {
    ZV_ASSERT(form != nullptr);
    FForm = form;
}

void TVrxShowViewer::Dispose() {
    StopEngine();
    FreeAndNil(FEngine);
    TRefObject::Dispose();
}

void TVrxShowViewer::StopEngine() {
    if (!FEngine)
        return;
    // The engine's device sends the window messages (its position and band) that only this thread
    // can answer, so the wait for the engine's thread goes on delivering them.
    FEngine->Terminate();
    // Waits in slices of 10 ms. Peeking makes Windows deliver messages sent from other threads,
    // and PM_NOREMOVE leaves the posted ones queued for the normal message loop. A plain endless
    // wait would deadlock with an engine thread blocked in a send to this window.
    while (!FEngine->WaitFor(kStopPoll)) {
        win::MSG message;
        win::PeekMessageW(message, nullptr, 0, 0, win::PM_NOREMOVE);
    }
    FEngine->Stop();
}

void TVrxShowViewer::SetBarriersEnabled(bool enabled) {
    if (enabled == FBarriersEnabled)
        return;
    FBarriersEnabled = enabled;
    // Without an engine the value is only stored; CreateEngine passes it on.
    if (FEngine)
        FEngine->BarriersEnabled = enabled;
}

void TVrxShowViewer::CreateEngine(TIniFile* project) {
    if (FEngine)
        return;
    auto* device = New<TSysDevice>(FForm);
    TRect bounds;
    FForm->GetClientRect(bounds);
    // The device needs its bounds before the engine is built on it; without a project text no
    // PlaceWindow call follows here to set them.
    device->SetBounds(bounds, FForm->ClientToScreen({0, 0}), false);
    FEngine = New<TVrxEngine>(Application(), device, false, true, true, TEngineParts{});
    FEngine->OnFirstFrame = TEngineFirstFrameEvent::Of<&TVrxShowViewer::EngineStarted>(this);
    FEngine->OnPosition = TEnginePositionEvent::Of<&TVrxShowViewer::EnginePosition>(this);
    FEngine->OnEvent = TEngineEvent::Of<&TVrxShowViewer::HandleEngineEvent>(this);
    FEngine->BarriersEnabled = FBarriersEnabled;
    if (project) {
        const TShowWindowParams window = ReadShowWindowParams(project, GetScreen()->GetScreenSize(), u"");
        // Must come after FEngine is assigned, since PlaceWindow reaches the device through the
        // engine's draw controller.
        PlaceWindow(window.OutputSize.Width, window.OutputSize.Height, window.ReportedMode());
    }
}

void TVrxShowViewer::Open(TFileAccessor* accessor, TIniFile* project, int32_t startTime) {
    CreateEngine(project);
    TRef<TFileAccessor> engineAccessor = EngineAccessor(accessor);
    TRef<TIniFile> copy = MakeRef<TIniFile>();
    // The engine gets a copy, so the caller's project text stays with the caller and is not shared
    // between threads.
    copy->Assign(project);
    // Called while the copy is still held here; both branches below detach it, after which copy is
    // empty.
    OnOpen(copy.get());
    if (FEngine->Started()) {
        auto* params = New<TOpenParams>();
        params->RequestNumber = FEngine->NewRequestId();
        // Detach passes the reference on with the message, so the local holders do not release
        // what the engine will use.
        params->Accessor = engineAccessor.Detach();
        params->ProjectText = copy.Detach();
        params->StartTime = startTime;
        FEngine->Inbox()->Post(eeOpen, params);
        return;
    }
    FEngine->Open(engineAccessor.Detach(), copy.Detach(), true, true, startTime);
    FEngine->Start();
}

void TVrxShowViewer::SetPaused(bool paused) {
    if (paused == FPaused)
        return;
    FPaused = paused;
    if (!FEngine)
        return;
    auto* mode = New<TModeData>();
    mode->Paused = paused;
    FEngine->Inbox()->Post(eePause, mode);
}

void TVrxShowViewer::RequestPosition(int32_t time) {
    if (time < 0)
        return;
    // Set at once, so CurrentTime() answers with the requested time until the engine's next
    // position report overwrites it.
    FCurrentTime = time;
    if (!FEngine)
        return;
    // A seek is an open message that carries only a request number and a time; the accessor and
    // project text are left unset.
    auto* params = New<TOpenParams>();
    params->RequestNumber = FEngine->NewRequestId();
    params->StartTime = time;
    FEngine->Inbox()->Post(eeOpen, params);
}

void TVrxShowViewer::SeekTo(int32_t time, bool paused) {
    // The position is posted ahead of the pause state. A negative time skips the seek, but the
    // pause state is still applied.
    SetPosition(time);
    SetPaused(paused);
}

bool TVrxShowViewer::EngineRuns() const {
    return FEngine && FEngine->Started();
}

void TVrxShowViewer::PostMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                               const TVrxActionInfo& action) {
    // Tested before the data is allocated, so a dropped event leaves nothing to free.
    if (!EngineRuns())
        return;
    auto* data = New<zvVrxEngine2::TMouseData>();
    data->Shift = shift;
    data->X = x;
    data->Y = y;
    data->Button = button;
    data->Kind = kind;
    data->Action = action;
    FEngine->Inbox()->Post(eeMouse, data);
}

void TVrxShowViewer::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    PostMouse(shift, x, y, button, kind, kNoAction);
}

void TVrxShowViewer::MouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind,
                                 const TVrxActionInfo& action) {
    PostMouse(shift, x, y, button, kind, action);
}

void TVrxShowViewer::ShowHelp() {
    // Needs only an existing engine, whereas CaptureImage also requires it to be started.
    if (FEngine)
        FEngine->Inbox()->Post(eeShowHelp, nullptr);
}

void TVrxShowViewer::CloseDialog() {
    if (FEngine)
        FEngine->Inbox()->Post(eeCloseDialog, nullptr);
}

void TVrxShowViewer::CaptureImage() {
    if (EngineRuns())
        FEngine->Inbox()->Post(eeCaptureImage, nullptr);
}

void TVrxShowViewer::EngineStarted(TCustomVrxEngine*) {
    // The form stays hidden until there is a frame to show; on a form already visible this does
    // nothing.
    if (!FForm->Visible())
        FForm->SetVisible(true);
}

void TVrxShowViewer::EnginePosition(TCustomVrxEngine*, int32_t time, bool endFlag, int32_t duration) {
    // Both values are stored before the handler runs, so it can read them from the viewer. The
    // duration is not among its arguments.
    FCurrentTime = time;
    FDuration = duration;
    if (OnPosition)
        OnPosition(this, time, endFlag);
}

void TVrxShowViewer::HandleEngineEvent(TCustomVrxEngine*, TVrxEventData* data) {
    switch (data->Kind) {
    case enAction:
        // Ints holds the action kind and its number, Obj the optional text; an event with fewer
        // than two numbers is ignored.
        if (OnAction && data->Ints.size() >= 2) {
            auto* text = dynamic_cast<TStrValue*>(data->Obj);
            OnAction(this, MakeActionInfo(TVrxActionKind(uint8_t(data->Ints[0])), data->Ints[1],
                                          text ? text->Value : WideString()));
        }
        break;
    case enImage:
        if (OnImage)
            OnImage(this, dynamic_cast<TImage*>(data->Obj));
        break;
    case enWindowMode:
        // Width, height and mode, in that order.
        if (data->Ints.size() >= 3)
            PlaceWindow(data->Ints[0], data->Ints[1], data->Ints[2]);
        break;
    default:
        break;
    }
}

void TVrxShowViewer::PlaceWindow(int32_t width, int32_t height, int32_t mode) {
    const bool resizable = HasResizeSwitch(Commands());
    // The style is set before the frame is measured, because the border decides how much the frame
    // adds around the client area.
    FForm->SetBorderStyle(WindowBorderStyle(mode, resizable));
    TSize frame;
    FForm->GetNonClientSize(frame.Width, frame.Height);
    const TWindowPlacement placement =
        PlaceShowWindow(width, height, mode, resizable, GetWindowArea(Commands()), frame);
    FForm->SetBounds(placement.Window);
    TVrxDrawController* controller = FEngine ? FEngine->DrawController() : nullptr;
    TDrawDevice* device = controller ? controller->Device() : nullptr;
    // Before the engine and its draw controller exist only the window itself is placed.
    if (!device)
        return;
    // The frame the window got may differ from the one measured before it was placed.
    TRect client;
    FForm->GetClientRect(client);
    device->SetBounds(client, FForm->ClientToScreen({0, 0}), placement.FullScreen);
    // The device's bounds cover the client area, while this rectangle holds the whole window with
    // its frame.
    DeviceRectangle(device)->Rect = placement.Window;
}
