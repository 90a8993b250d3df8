/*
 * Runs one thread that polls finished play instances and gives each back to its channel once it is
 * due. Other threads change Pending only by queuing messages in Inbox, so it needs no lock.
 * InitChannelKiller has to come before the first GetChannelKiller, which locks gKillerLock, and
 * DoneChannelKiller after the last.
 */
#include "media/ChannelKiller.h"

#include "base/zpAssertions.h"
#include "media/MusicChannel.h"
#include "media/MusicClasses.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace win;

namespace {

constexpr uint32_t kPendingPoll = 10;
constexpr uint32_t kIdleWait = 100;

TSafeCriticalSection* gKillerLock = nullptr;
TChannelKiller* gKiller = nullptr;

} // namespace

void TMusicEventList::Notify(int) {
    FWake->Set();
}

// The thread's lambda holds a shared_ptr to this as well, so a thread detached after a timed-out
// stop still has its events and lists.
struct TChannelKiller::TShared {
    TClockEvent WakeEvent;
    TClockEvent Ended;
    TRef<TMusicEventList> Inbox = TRef<TMusicEventList>(New<TMusicEventList>(&WakeEvent));
    std::atomic<bool> Started{false};
    bool Quit = false;
    std::vector<TMusicChannel*> Pending; // the killer thread's only

    void HandleEvent(TRefObject*, int32_t eventId, bool& handled, TRefObject* data) {
        handled = true;
        switch (eventId) {
        case kQuit:
            Quit = true;
            // Ends the drain at once: messages queued behind the quit are left undone, and Run
            // sees Quit next.
            Inbox->StopDraining = true;
            break;
        case kAdd:
            Pending.push_back(static_cast<TAddChannelData*>(data)->Instance);
            break;
        case kWithdraw: {
            TChannelMusic* channel = static_cast<TWithdrawChannelData*>(data)->Channel;
            std::erase_if(Pending, [channel](TMusicChannel* instance) { return instance->Owner() == channel; });
            break;
        }
        default:
            break;
        }
    }

    void Drain() {
        Inbox->StopDraining = false;
        TMessageItem* item = nullptr;
        while (!Inbox->StopDraining && Inbox->PopMessage(item)) {
            Inbox->Fire(Inbox.get(), item->EventId, item->Data);
            item->Done();
        }
    }

    // Newest first: the list is walked from its end.
    void ReleaseDue() {
        // Going backwards, an erase shifts just the entries already looked at.
        for (size_t i = Pending.size(); i-- > 0;) {
            TMusicChannel* instance = Pending[i];
            if (!instance->IsDue())
                continue;
            // Taken out first, because InstanceFinished lets the channel free the instance.
            Pending.erase(Pending.begin() + std::ptrdiff_t(i));
            instance->Owner()->InstanceFinished(instance);
        }
    }

    void Run() {
        Started = true;
        for (;;) {
            Drain();
            if (Quit)
                break;
            // Due times are polled every 10 ms while something is pending; a new message ends
            // either wait early.
            if (!Pending.empty()) {
                ReleaseDue();
                WaitForClockEvents({&WakeEvent}, kPendingPoll);
            } else {
                WaitForClockEvents({&WakeEvent}, kIdleWait);
            }
        }
        if (!Pending.empty())
            ReportAssertion("Play instances were still waiting for their release when the killer quit", __FILE__,
                            __LINE__);
    }
};

void TChannelKiller::Create() {
    FShared = std::make_shared<TShared>();
    FShared->Inbox->SetHandler(TThreadEventHandler::Of<&TShared::HandleEvent>(FShared.get()));
    FThread = StartClockThread([shared = FShared] {
        shared->Run();
        shared->Ended.Set();
    });
    while (!FShared->Started)
        std::this_thread::yield();
}

void TChannelKiller::Dispose() {
    if (FThread.joinable()) {
        FShared->Inbox->Post(kQuit, nullptr);
        // Ended is set after Run returns, so the join that follows is short.
        if (WaitForClockEvents({&FShared->Ended}, kStopTimeout) == 0) {
            FThread.join();
        } else {
            ReportAssertion("The channel killer did not stop within 1000 ms; it is left to end on its own", __FILE__,
                            __LINE__);
            FThread.detach();
        }
    }
    TRefObject::Dispose();
}

void TChannelKiller::Add(TMusicChannel* instance) {
    FShared->Inbox->Post(kAdd, New<TAddChannelData>(instance));
}

void TChannelKiller::Withdraw(TChannelMusic* channel) {
    // Send, unlike the Post in Add, waits for the handler. That runs on the killer thread, the
    // same one that releases instances, so no release can be under way when the entries are
    // erased.
    TRef<TWithdrawChannelData> data = MakeRef<TWithdrawChannelData>(channel);
    FShared->Inbox->Send(kWithdraw, data.get());
}

TChannelKiller* GetChannelKiller() {
    std::lock_guard lock(*gKillerLock);
    if (!gKiller)
        gKiller = New<TChannelKiller>();
    return gKiller;
}

void InitChannelKiller() {
    gKillerLock = New<TSafeCriticalSection>();
}

void DoneChannelKiller() {
    FreeAndNil(gKiller);
    FreeAndNil(gKillerLock);
}
