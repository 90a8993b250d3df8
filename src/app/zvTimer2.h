// Periodic callbacks on the GUI thread. TCustomTimer is the abstract timer, made by a factory
// that the platform installs; TMultiTimer serves any number of interval callbacks from one
// timer. AddTimerEvent and RemoveTimerEvent are the process-wide entry points.
#pragma once

#include "base/SysObj2.h"
#include "base/zvMethodRef.h"

#include <cstdint>
#include <vector>

struct TMessage;
class TCustomTimer;

// handler(timer, message record of the tick).
using TTimerHandler = TMethodRef<TCustomTimer*, TMessage*>;

class TCustomTimer : public TRefObject {
public:
    virtual bool GetEnabled() = 0;
    virtual uint32_t GetInterval() = 0;
    virtual TTimerHandler GetOnTimer() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetInterval(uint32_t interval) = 0;
    virtual void SetOnTimer(TTimerHandler handler) = 0;
};

using TTimerFactory = TCustomTimer* (*)();
// Answers the previous factory.
TTimerFactory SetTimerFactory(TTimerFactory factory);

// Keeps the settings; UpdateTimer applies them when one really changes (the handler always).
class TCustomWinTimer : public TCustomTimer {
public:
    // Switches the timer off.
    void Dispose() override;
    bool GetEnabled() override { return FEnabled; }
    uint32_t GetInterval() override { return FInterval; }
    TTimerHandler GetOnTimer() override { return FOnTimer; }
    void SetEnabled(bool enabled) override;
    void SetInterval(uint32_t interval) override;
    void SetOnTimer(TTimerHandler handler) override;

protected:
    virtual void UpdateTimer() = 0;

private:
    bool FEnabled = false;
    uint32_t FInterval = 1000;
    TTimerHandler FOnTimer;
};

class TTimerEvent;
using TTimerCallback = TMethodRef<TTimerEvent*>;

class TTimerEvent : public TRefObject {
public:
    TTimerEvent(uint32_t interval, int32_t tag, TTimerCallback callback)
        : Interval(interval), Tag(tag), Callback(callback) {}

    const uint32_t Interval;
    const int32_t Tag;
    const TTimerCallback Callback;
    uint32_t TotalTicks = 0;  // every due time passed so far
    uint32_t MissedTicks = 0; // due times skipped at the last call
};

class TMultiTimerEvent : public TTimerEvent {
public:
    using TTimerEvent::TTimerEvent;
    int32_t UseCount = 1;
    uint32_t StartTick = 0;
    uint32_t NextDue = 0; // on GetMilliseconds
};

class TMultiTimer : public TRefObject {
public:
    // Needs an installed timer factory.
    void Create();
    // Every event must be gone.
    void Dispose() override;

    TMultiTimerEvent* Add(uint32_t interval, int32_t tag, TTimerCallback callback);
    // Drops one use; the event goes with its last use, the timer stops with the last event.
    void Remove(TMultiTimerEvent* event);
    // The tick: calls every due event once, with the due times it skipped counted.
    void Tick(TCustomTimer* timer, TMessage* message);

    TCustomTimer* Timer() const { return FTimer; }
    uint32_t ArmedDue() const { return FArmedDue; }
    size_t Count() const { return FEvents.size(); }

private:
    // Drops one use; true when the event went.
    bool DropUse(TMultiTimerEvent* event);

    TCustomTimer* FTimer = nullptr;
    std::vector<TMultiTimerEvent*> FEvents;
    uint32_t FArmedDue = 0xFFFFFFFF;
};

// nullptr (nothing added) for an interval below 1 or an unset callback.
TTimerEvent* AddTimerEvent(uint32_t interval, int32_t tag, TTimerCallback callback);
// Nothing for nullptr; sets the reference to nullptr.
void RemoveTimerEvent(TTimerEvent*& event);
// The process-wide multiplexer, nullptr before the first AddTimerEvent.
TMultiTimer* MultiTimer();

void DoneTimers();
