// The channel killer: one process-wide thread that takes play instances whose fade-out or data
// has ended, waits until each one's queued audio has played (its release delay) and hands it
// back to its channel, which frees it.
#pragma once

#include "base/zvThreadEventList.h"
#include "platform/winClock.h"

#include <atomic>
#include <thread>

class TMusicChannel;
class TChannelMusic;

// The killer's inbox; a handler sets StopDraining to end the current drain. Every message it
// queues wakes the killer.
class TMusicEventList : public TThreadEventList {
public:
    explicit TMusicEventList(win::TClockEvent* wake) : FWake(wake) {}
    void Notify(int kind) override;
    bool StopDraining = false;

private:
    win::TClockEvent* FWake;
};

class TAddChannelData : public TRefObject {
public:
    explicit TAddChannelData(TMusicChannel* instance) : Instance(instance) {}
    TMusicChannel* Instance; // not owned
};

class TWithdrawChannelData : public TRefObject {
public:
    explicit TWithdrawChannelData(TChannelMusic* channel) : Channel(channel) {}
    TChannelMusic* Channel; // not owned
};

class TChannelKiller : public TRefObject {
public:
    static constexpr int32_t kQuit = 1025;
    static constexpr int32_t kAdd = 1026;
    // Sent by a channel that gives up waiting: the killer forgets that channel's instances.
    static constexpr int32_t kWithdraw = 1027;
    static constexpr uint32_t kStopTimeout = 1000;

    // Starts the thread and returns once it runs.
    void Create();
    // Asks the thread to quit and waits up to kStopTimeout; a thread that does not end by then
    // is reported and left to end on its own.
    void Dispose() override;

    // Any thread; never blocks on the killer.
    void Add(TMusicChannel* instance);
    // Returns once the killer holds none of the channel's instances any more.
    void Withdraw(TChannelMusic* channel);

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};

// The killer, made on first use.
TChannelKiller* GetChannelKiller();

void InitChannelKiller();
void DoneChannelKiller();
