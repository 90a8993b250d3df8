// The thread inbox: the message queue of a worker thread. Other threads post numbered events
// with a data object (the inbox owns it and frees it after handling), or send them and block
// until the owner has handled them (the data stays the sender's). The owner drains the inbox
// once per pass of its loop.
#pragma once

#include "base/zpThreads2.h"
#include "base/zvEventList.h"
#include "base/zvLists.h"

#include <atomic>
#include <thread>

class TMessageItem : public TRefObject {
public:
    TMessageItem(int32_t eventId, TRefObject* data, bool sent);
    // Frees the data and the event.
    void Dispose() override;
    // Completes the message: a waiting sender is released, the item's reference dropped.
    void Done();

    TEvent* Event; // only for a sent message
    const int32_t EventId;
    TRefObject* Data; // owned by the item while it is set
    std::atomic<bool> Handled{false};
};

// handler(sender inbox, event id, handled flag to set, data).
using TThreadEventHandler = TMethodRef<TRefObject*, int32_t, bool&, TRefObject*>;

class TThreadEventList : public TPostEventList {
public:
    static constexpr int kNotifyPost = 0;
    static constexpr int kNotifySend = 1;

    TThreadEventList();
    void Dispose() override;

    // The handler first; when it is unassigned or leaves handled unset, the subscribed handlers.
    void Fire(TRefObject* sender, int32_t eventId, TRefObject* data) override;
    void Post(int32_t eventId, TRefObject* data) override;
    // False when the inbox was closed before the message was handled, or when the calling thread
    // is the one that drains this inbox (it would wait for itself).
    bool Send(int32_t eventId, TRefObject* data) override;
    // Called under the lock after each queued message; owners poll, so it does nothing here.
    virtual void Notify(int kind);

    // Takes the oldest message out; false when there is none or the inbox is closed.
    bool PopMessage(TMessageItem*& item);
    // Dispatches every message in arrival order, including those queued meanwhile.
    void ProcessMessages();
    bool IsClosed() const { return FClosed; }
    // Releases every waiting sender and frees the pending messages; later posts free their
    // data at once, later sends return at once.
    void Close();

    void SetHandler(TThreadEventHandler handler) { FHandler = handler; }

private:
    TList* FMessages;
    TSafeCriticalSection* FLock;
    TThreadEventHandler FHandler;
    std::atomic<bool> FClosed{false};
    std::atomic<std::thread::id> FOwner; // the thread that drains the inbox
};
