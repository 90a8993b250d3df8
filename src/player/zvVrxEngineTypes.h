// The player's worker threads and the vocabulary between the GUI thread and the engine: the
// ids of the engine's inbox, the notifications the engine sends back, and the engine base that
// receives them on the GUI thread. Also the draw controller, which stands between the engine
// and the 3D draw manager.
#pragma once

#include "base/zvMethodRef.h"
#include "base/zvThreadEventList.h"
#include "render/zvDrawManager2.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TApplication;
class T3DScreen;

// A thread with an inbox whose body is OnStart, Step until terminated, OnStop. Other threads
// talk to it only through the inbox; its Step drains it.
class TVrxThread : public TThread {
public:
    // Dispose (TThread's) ends the body with a bounded wait. A body that does not end is left
    // running with the object, its inbox and whatever a subclass frees in its destructor: all
    // of it goes once the body ends, never under a running body.
    TVrxThread();
    // Closes the inbox (releasing a blocked sender), then sets the terminated flag.
    void Terminate() override;

    // True when the thread was created; false, leaving Started alone, while one already runs.
    virtual bool Start();
    // Terminate, then wait for the body without limit.
    virtual void Stop();

    TThreadEventList* Inbox() const { return FInbox; }
    bool Started() const { return FStarted; }

protected:
    // Frees the inbox.
    ~TVrxThread() override;

    void Execute() override;
    // One message of the inbox: sender inbox, event id, data.
    virtual void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data);
    virtual void OnStart() {}
    // Clears Started.
    virtual void OnStop();
    // One pass of work.
    virtual void Step() = 0;

    std::atomic<bool> FStarted{false};

private:
    void DispatchEvent(TRefObject* sender, int32_t eventId, bool& handled, TRefObject* data);

    TThreadEventList* FInbox;
};

// The ids of the engine's inbox.
enum TEngineEventId : int32_t {
    eeMouse = 11,
    eeCaptureImage = 13,
    eeCloseDialog = 15,
    eeShowHelp = 16,
    eeSlideList = 101,
    eeOpen = 102,
    eePause = 103,
};

// The notifications from the engine to the GUI thread.
enum TEngineNotifyKind : int32_t {
    enFirstFrame = 1,
    enPosition = 2,    // request number, show time (ms), duration (ms), end flag
    enAction = 12,     // action kind, action value; the action text as owned TStrValue when not empty
    enImage = 14,      // the captured picture, owned
    enWindowMode = 17, // width, height, mode (0 full screen, 1 window with border, 2 without border)
};

// One notification from the engine thread to the GUI thread.
class TVrxEventData : public TRefObject {
public:
    TVrxEventData(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj);
    // Frees Obj when it is owned.
    void Dispose() override;

    const int32_t Kind;
    const std::vector<int32_t> Ints;
    TRefObject* const Obj;
    const bool OwnsObj;
};

class TCustomVrxEngine;
using TEngineFirstFrameEvent = TMethodRef<TCustomVrxEngine*>;
// (engine, time in ms, end flag, duration in ms)
using TEnginePositionEvent = TMethodRef<TCustomVrxEngine*, int32_t, bool, int32_t>;
using TEngineEvent = TMethodRef<TCustomVrxEngine*, TVrxEventData*>;

// The engine's base: the path of notifications from the engine thread to the GUI thread.
class TCustomVrxEngine : public TVrxThread {
public:
    // A nil application fails an assertion. Takes an event id of the application and listens on it.
    void Create(TApplication* application);
    void Dispose() override;

    // Engine thread: hands a notification to the GUI thread.
    void PostToGui(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj);
    // GUI thread: the number of a new open or seek request.
    int32_t NewRequestId() { return ++FRequestCounter; }
    // GUI thread: routes one notification to the callbacks; position reports of an older request are dropped.
    void HandleGuiEvent(TRefObject* sender, int32_t eventId, TRefObject* data);

    TApplication* Application() const { return FApplication; }
    int32_t EventId() const { return FEventId; }
    int32_t RequestCounter() const { return FRequestCounter; }

    TEngineFirstFrameEvent OnFirstFrame;
    TEnginePositionEvent OnPosition;
    TEngineEvent OnEvent;

private:
    TApplication* FApplication = nullptr;
    int32_t FEventId = 0;
    int32_t FRequestCounter = 0;
};

// Between the engine and the 3D draw manager: owns the drawer, binds it to the viewer's draw
// device and folds the device's signals into one state word the engine reads once per pass.
class TVrxDrawController;

// Put in the draw device's resource list: the device frees it when it goes, which tells the
// controller never to touch the device again.
class TDeviceKilledMessenger2 : public TRefObject {
public:
    explicit TDeviceKilledMessenger2(TVrxDrawController* controller) : Controller(controller) {}
    void Dispose() override;
    TVrxDrawController* Controller;
};

// The draw manager and the 3D screen it draws on, which tells whether the device can draw.
struct TScreenDrawer {
    TRef<TDeviceDrawer> Drawer;
    T3DScreen* Screen = nullptr; // the drawer's
};

// Makes the draw manager on first use.
using TScreenDrawerFactory = std::function<TScreenDrawer()>;

class TVrxDrawController : public TRefObject {
public:
    static constexpr uint32_t kReady = 1;   // the drawer's 3D screen has a usable renderer
    static constexpr uint32_t kLost = 2;    // the device was lost since the last ready state
    static constexpr uint32_t kRefresh = 4; // refresh signalled or the device rectangle moved
    static constexpr uint32_t kActive = 8;  // the window is active

    TVrxDrawController(TDrawDevice* device, bool ownsDevice, TScreenDrawerFactory drawerFactory);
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

    TDeviceDrawer* Drawer() const { return FDrawer.Drawer.get(); }
    TDrawDevice* Device() const { return FDevice; }

private:
    friend class TDeviceKilledMessenger2;

    TScreenDrawer FDrawer;
    TDrawDevice* FDevice;
    TDeviceKilledMessenger2* FMessenger;
    bool FOwnsDevice;
    std::atomic<bool> FRefreshSignalled{false};
    std::atomic<bool> FLost{false};
    TScreenDrawerFactory FDrawerFactory;
};
