/*
 * Runs worker threads around an inbox, carries engine notifications to the GUI thread and watches
 * over the draw device. A worker repeats Step until terminated, and its inbox hands messages
 * through DispatchEvent to the virtual HandleEvent. The engine packs a notification into
 * TVrxEventData and posts it under the event id taken in Create; HandleGuiEvent unpacks it into
 * the callbacks. The draw controller and a messenger in the device's resource list point at each
 * other, so whichever goes first clears the other's pointer.
 */
#include "player/zvVrxEngineTypes.h"

#include "app/zvApplication.h"
#include "base/zpAssertions.h"
#include "base/zvLists.h"
#include "base/zvLog.h"
#include "render/Dev3DApp2.h"

TVrxThread::TVrxThread() : FInbox(New<TThreadEventList>()) {
    FInbox->SetHandler(TThreadEventHandler::Of<&TVrxThread::DispatchEvent>(this));
}

// Runs only once the body has ended: after a joined Dispose, or when a body left running ends.
TVrxThread::~TVrxThread() {
    Free(FInbox);
}

void TVrxThread::Terminate() {
    FInbox->Close();
    TThread::Terminate();
}

// Started is set before the body runs, so that a body that ends at once leaves it cleared.
bool TVrxThread::Start() {
    if (IsRunning())
        return false;
    FStarted = true;
    bool started = TThread::Start();
    if (!started)
        FStarted = false;
    return started;
}

void TVrxThread::Stop() {
    Terminate();
    WaitInfinite();
}

void TVrxThread::Execute() {
    OnStart();
    // The flag is looked at only between passes, so a Step under way finishes before the thread
    // can end.
    while (!Terminated())
        Step();
    try {
        OnStop();
    } catch (...) {
        LogCurrentException(ClassName() + ".OnStop");
    }
}

void TVrxThread::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

void TVrxThread::OnStop() {
    FStarted = false;
}

void TVrxThread::DispatchEvent(TRefObject* sender, int32_t eventId, bool& handled, TRefObject* data) {
    handled = true;
    HandleEvent(sender, eventId, data);
}

// The numbers are copied, so the caller's span has to last only for the call; Obj is kept as a
// bare pointer.
TVrxEventData::TVrxEventData(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj)
    : Kind(kind), Ints(ints.begin(), ints.end()), Obj(obj), OwnsObj(ownsObj) {}

void TVrxEventData::Dispose() {
    if (OwnsObj)
        Free(Obj);
    TRefObject::Dispose();
}

void TCustomVrxEngine::Create(TApplication* application) {
    ZV_ASSERT(application != nullptr);
    FApplication = application;
    FEventId = application->NewEventId();
    application->Subscribe(FEventId, TEventHandler::Of<&TCustomVrxEngine::HandleGuiEvent>(this));
}

void TCustomVrxEngine::Dispose() {
    if (FApplication)
        FApplication->Unsubscribe(FEventId, TEventHandler::Of<&TCustomVrxEngine::HandleGuiEvent>(this));
    TVrxThread::Dispose();
}

void TCustomVrxEngine::PostToGui(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj) {
    FApplication->Post(FEventId, New<TVrxEventData>(kind, ints, ownsObj, obj));
}

void TCustomVrxEngine::HandleGuiEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    if (eventId != FEventId || !data)
        return;
    auto* event = static_cast<TVrxEventData*>(data);
    if (event->Kind == enFirstFrame && OnFirstFrame)
        OnFirstFrame(this);
    // With request 7 current, the numbers {7, 1500, 60000, 0} give OnPosition time 1500, end flag
    // false and duration 60000; once the counter is 8 they are dropped. Position reports end here
    // and do not reach OnEvent, whereas a first frame goes on to it.
    if (event->Kind == enPosition) {
        const std::vector<int32_t>& ints = event->Ints;
        if (ints.size() >= 4 && ints[0] == FRequestCounter && OnPosition)
            OnPosition(this, ints[1], ints[3] != 0, ints[2]);
        return;
    }
    if (OnEvent)
        OnEvent(this, event);
}

namespace {

bool IsEmptyRect(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

bool SameRect(const TRect& a, const TRect& b) {
    // Two empty rectangles count as equal whatever their coordinates, so a window without area
    // does not raise kRefresh by moving.
    if (IsEmptyRect(a) && IsEmptyRect(b))
        return true;
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

} // namespace

void TDeviceKilledMessenger2::Dispose() {
    // Clearing both pointers makes the controller's Dispose skip the device and the messenger.
    if (Controller) {
        Controller->FDevice = nullptr;
        Controller->FMessenger = nullptr;
    }
    TRefObject::Dispose();
}

TVrxDrawController::TVrxDrawController(TDrawDevice* device, bool ownsDevice, TScreenDrawerFactory drawerFactory)
    : FDevice(device), FOwnsDevice(ownsDevice), FDrawerFactory(std::move(drawerFactory)) {
    FDevice->OnRefresh = [this](TRefObject* sender) { DeviceRefresh(sender); };
    FMessenger = New<TDeviceKilledMessenger2>(this);
    FDevice->Resources->Add(FMessenger);
}

void TVrxDrawController::Dispose() {
    if (FDevice) {
        if (FOwnsDevice) {
            FreeAndNil(FDevice); // frees the messenger with its resources
        } else {
            FDevice->OnRefresh = nullptr;
            FDevice->Resources->Remove(FMessenger);
        }
    }
    if (FMessenger) {
        // Unlinked first, or the messenger's Dispose would write back into this controller.
        FMessenger->Controller = nullptr;
        FreeAndNil(FMessenger);
    }
    // The handler captures this controller, so it must go even if the drawer is kept alive by
    // another reference.
    if (FDrawer.Screen)
        FDrawer.Screen->OnDeviceLost = nullptr;
    FDrawer = {};
    TRefObject::Dispose();
}

void TVrxDrawController::InitDrawer() {
    if (!FDrawer.Drawer) {
        FDrawer = FDrawerFactory();
        FDrawer.Drawer->OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
        FDrawer.Screen->OnDeviceLost = [this](TRefObject* sender) { RndLost(sender); };
    }
    FDrawer.Drawer->InitDeviceObjects(FDevice);
}

void TVrxDrawController::GetDeviceSize(int32_t& width, int32_t& height) const {
    const TRect bounds = FDevice ? FDevice->ReadBounds() : TRect{};
    width = bounds.Right - bounds.Left;
    height = bounds.Bottom - bounds.Top;
}

uint32_t TVrxDrawController::GetState() {
    uint32_t bits = 0;
    if (FDevice && FDevice->IsActive())
        bits |= kActive;
    // The exchange reports a signalled refresh once, whereas a rectangle that differs from
    // OutputRect is reported on each read until the two agree.
    if (FRefreshSignalled.exchange(false) ||
        (FDevice && FDrawer.Screen && !SameRect(FDevice->ReadBounds(), FDrawer.Screen->OutputRect)))
        bits |= kRefresh;
    // A loss stays set until the renderer is ready: the read that finds both returns kLost and
    // kReady together, 3 without other bits, and the next one returns 1.
    bool lost = FLost;
    if (lost)
        bits |= kLost;
    if (FDrawer.Screen && FDrawer.Screen->IsRendererReady()) {
        bits |= kReady;
        if (lost)
            WriteLogLine("TVrxDrawController.GetState: Inited, not Reinited");
        FLost = false;
    }
    return bits;
}

bool TVrxDrawController::Draw(TDrawItem* rootItem) {
    if (!FDrawer.Drawer)
        return false;
    FDrawer.Drawer->DrawItem(rootItem);
    return true;
}

void TVrxDrawController::RndLost(TRefObject*) {
    FLost = true;
    WriteLogLine("TVrxDrawController.RndLost");
}

void TVrxDrawController::DeviceRefresh(TRefObject*) {
    FRefreshSignalled = true;
    WriteLogLine("TVrxDrawController.DeviceRefresh: DrawDevice Refresh!");
}
