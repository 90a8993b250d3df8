// Cross-thread application events: each event is queued and announced by a private window
// message (its wParam is the event's sequence number) to the application's hidden window, whose
// hook fires it on the application on the GUI thread. A send is queued ahead of the posted
// events and waits until its handlers have run.
#pragma once

#include "app/winHooks.h"
#include "base/zpThreads2.h"
#include "base/zvEventList.h"

#include <cstdint>
#include <deque>

class TEventItem : public TRefObject {
public:
    TEventItem(int32_t eventId, TRefObject* data, uint64_t sequence);
    // Frees the data when it is still set.
    void Dispose() override;
    // Signals completion, then drops one reference.
    void Done();
    // Waits for completion without time-out.
    void WaitDone();

    const int32_t EventId;
    TRefObject* Data;
    const uint64_t Sequence;
    bool Handled = false;

private:
    TEvent* FCompletion;
};

class TWinAppEventList : public TRefObject {
public:
    // Hooks the private message of the owner's window; wakeUp is set by every post and send.
    void Create(TEventList* owner, TEvent* wakeUp);
    void Dispose() override;

    // Returns at once; the queue owns the data (freed at once when the queue is closed).
    void Post(win::HWND window, int32_t eventId, TRefObject* data);
    // Returns when the handlers have run (true) or the event was dropped unhandled (false); the
    // data stays the caller's.
    bool Send(win::HWND window, int32_t eventId, TRefObject* data);
    // Fires every queued event on the calling thread.
    void ProcessPending();
    // Later posts free their data at once and later sends return at once; events still queued
    // are completed unhandled.
    void Close();
    bool IsClosed();

private:
    void HandleMessage(win::HWND window, TMessage& message, bool& handled);
    TEventItem* Enqueue(int32_t eventId, TRefObject* data, bool front);
    TEventItem* Take(const uint64_t* sequence);
    void Fire(TEventItem* item);

    TEventList* FOwner = nullptr;
    TEvent* FWakeUp = nullptr;
    TCriticalSection* FLock = nullptr;
    std::deque<TEventItem*> FQueue;
    bool FClosed = false;
    uint64_t FLastSequence = 0;
};

// The private window message of the application events (the first number of the hook manager).
win::UINT AppEventMessage();
void InitAppEventList();
