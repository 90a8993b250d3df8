// Between the engine and the 3D draw manager: owns the drawer, binds it to the viewer's draw
// device and folds the device's signals into one state word the engine reads once per pass.
#pragma once

#include "base/SysObj2.h"
#include "player/FrameDrawer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TVrxDrawController;

// Put in the draw device's resource list: the device frees it when it goes, which tells the
// controller never to touch the device again.
class TDeviceKilledMessenger2 : public TRefObject {
public:
    explicit TDeviceKilledMessenger2(TVrxDrawController* controller) : Controller(controller) {}
    void Dispose() override;
    TVrxDrawController* Controller;
};

// Makes the draw manager on first use.
using TFrameDrawerFactory = std::function<std::unique_ptr<TFrameDrawer>()>;

class TVrxDrawController : public TRefObject {
public:
    static constexpr uint32_t kReady = 1;   // the drawer's 3D screen has a usable renderer
    static constexpr uint32_t kLost = 2;    // the device was lost since the last ready state
    static constexpr uint32_t kRefresh = 4; // refresh signalled or the device rectangle moved
    static constexpr uint32_t kActive = 8;  // the window is active

    TVrxDrawController(TDrawDevice* device, bool ownsDevice, TFrameDrawerFactory drawerFactory);
    void Dispose() override;

    void InitDrawer();
    void GetDeviceSize(int32_t& width, int32_t& height) const;
    uint32_t GetState();
    // False when there is no drawer.
    bool Draw(TDrawItem* rootItem);

    // Where the 3D screen detects the loss (any thread).
    void RndLost(TRefObject* sender);
    // GUI thread, when the form's device signals a refresh.
    void DeviceRefresh(TRefObject* sender);

    TFrameDrawer* Drawer() const { return FDrawer.get(); }
    TDrawDevice* Device() const { return FDevice; }

private:
    friend class TDeviceKilledMessenger2;

    std::unique_ptr<TFrameDrawer> FDrawer;
    TDrawDevice* FDevice;
    TDeviceKilledMessenger2* FMessenger;
    bool FOwnsDevice;
    std::atomic<bool> FRefreshSignalled{false};
    std::atomic<bool> FLost{false};
    TFrameDrawerFactory FDrawerFactory;
};
