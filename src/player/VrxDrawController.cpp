/*
 * Ties a draw device to a frame drawer made on demand by a factory. Device refreshes and renderer
 * losses only set flags, which GetState later turns into state bits for its caller. A messenger
 * placed among the device's resources clears the controller's pointers when it is disposed.
 */
#include "player/VrxDrawController.h"

#include "base/zvLists.h"
#include "base/zvLog.h"

namespace {

bool IsEmptyRect(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

bool SameRect(const TRect& a, const TRect& b) {
    // Empty rectangles match wherever they lie: (0,0,0,0) equals (5,5,5,9), as both have no width.
    if (IsEmptyRect(a) && IsEmptyRect(b))
        return true;
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

} // namespace

void TDeviceKilledMessenger2::Dispose() {
    // Controller is null once the controller has detached itself, and then there is nothing to
    // clear.
    if (Controller) {
        Controller->FDevice = nullptr;
        Controller->FMessenger = nullptr;
    }
    TRefObject::Dispose();
}

TVrxDrawController::TVrxDrawController(TDrawDevice* device, bool ownsDevice, TFrameDrawerFactory drawerFactory)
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
        // Reached when the messenger outlives the block above; detaching it first keeps its
        // Dispose from writing back into this controller.
        FMessenger->Controller = nullptr;
        FreeAndNil(FMessenger);
    }
    FDrawer.reset();
    TRefObject::Dispose();
}

void TVrxDrawController::InitDrawer() {
    if (!FDrawer) {
        FDrawer = FDrawerFactory();
        FDrawer->SetOnDeviceLost([this](TRefObject* sender) { RndLost(sender); });
    }
    FDrawer->InitDeviceObjects(FDevice);
}

void TVrxDrawController::GetDeviceSize(int32_t& width, int32_t& height) const {
    width = FDevice ? FDevice->Bounds.Right - FDevice->Bounds.Left : 0;
    height = FDevice ? FDevice->Bounds.Bottom - FDevice->Bounds.Top : 0;
}

// Reading changes the state: the refresh signal is cleared at once, the loss only when the
// renderer is ready. After a loss, calls give kLost until one gives kLost with kReady, and the
// next gives kReady alone. Differing bounds raise kRefresh on each call until the drawer's
// rectangle matches.
uint32_t TVrxDrawController::GetState() {
    uint32_t bits = 0;
    if (FDevice && FDevice->IsActive())
        bits |= kActive;
    if (FRefreshSignalled.exchange(false) ||
        (FDevice && FDrawer && !SameRect(FDevice->Bounds, FDrawer->GetScreenRect())))
        bits |= kRefresh;
    bool lost = FLost;
    if (lost)
        bits |= kLost;
    if (FDrawer && FDrawer->IsRendererReady()) {
        bits |= kReady;
        if (lost)
            WriteLogLine("TVrxDrawController.GetState: Inited, not Reinited");
        FLost = false;
    }
    return bits;
}

bool TVrxDrawController::Draw(TDrawItem* rootItem) {
    if (!FDrawer)
        return false;
    FDrawer->DrawItem(rootItem);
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
