/*
 * Moves numbered events from other threads to the thread that drains the inbox. Post and Send
 * append items under FLock, while ProcessMessages takes them out one at a time and dispatches them
 * outside the lock. A posted item has one reference, the inbox's; a sent one has a second for the
 * blocked sender, so it lives until both are done with it. Close detaches the list under the same
 * lock, and a null FMessages then turns late callers away.
 */
#include "base/zvThreadEventList.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"

#include <mutex>

TMessageItem::TMessageItem(int32_t eventId, TRefObject* data, bool sent)
    : Event(sent ? New<TEvent>() : nullptr), EventId(eventId), Data(data) {}

void TMessageItem::Dispose() {
    FreeAndNil(Data);
    FreeAndNil(Event);
    TRefObject::Dispose();
}

void TMessageItem::Done() {
    // Handled is set before the event, because the sender reads it as soon as it wakes.
    if (Event) {
        Handled = true;
        Event->SetEvent();
    }
    Free(this);
}

TThreadEventList::TThreadEventList()
    : TPostEventList(kMaxBucketCount, 0), FMessages(New<TList>()), FLock(New<TSafeCriticalSection>()) {}

void TThreadEventList::Dispose() {
    Close();
    FreeAndNil(FLock);
    TPostEventList::Dispose();
}

void TThreadEventList::Fire(TRefObject* sender, int32_t eventId, TRefObject* data) {
    bool handled = false;
    if (FHandler) {
        // If the handler throws before setting handled, the subscribed handlers still get the
        // event.
        try {
            FHandler(sender, eventId, handled, data);
        } catch (...) {
            LogCurrentException("Exception in thread inbox handler");
        }
    }
    if (!handled)
        TPostEventList::Fire(sender, eventId, data);
}

void TThreadEventList::Post(int32_t eventId, TRefObject* data) {
    if (FClosed) {
        Free(data);
        return;
    }
    auto* item = New<TMessageItem>(eventId, data, false);
    {
        // Close may have run since the first test of FClosed, so the list itself is tested again
        // under the lock.
        std::lock_guard lock(*FLock);
        if (FMessages) {
            FMessages->Add(item);
            Notify(kNotifyPost);
            return;
        }
    }
    Free(item); // closed meanwhile: the data goes with the item
}

bool TThreadEventList::Send(int32_t eventId, TRefObject* data) {
    if (FClosed)
        return false;
    if (FOwner.load() == std::this_thread::get_id()) {
        WriteLogLine(AssertionText("Send to a thread inbox from the thread that drains it", __FILE__, __LINE__));
        return false;
    }
    auto* item = New<TMessageItem>(eventId, data, true);
    item->AddRef(); // the sender's reference
    bool queued = false;
    {
        std::lock_guard lock(*FLock);
        if (FMessages) {
            FMessages->Add(item);
            Notify(kNotifySend);
            queued = true;
        }
    }
    if (queued)
        item->Event->WaitInfinite();
    else
        Free(item); // the inbox's reference
    bool handled = item->Handled;
    // Cleared before the last reference goes, since Dispose would free the caller's data.
    item->Data = nullptr; // the data stays the caller's
    Free(item);
    return handled;
}

void TThreadEventList::Notify(int) {}

bool TThreadEventList::PopMessage(TMessageItem*& item) {
    FOwner = std::this_thread::get_id();
    std::lock_guard lock(*FLock);
    if (!FMessages || FMessages->Count() == 0)
        return false;
    item = static_cast<TMessageItem*>(FMessages->Extract(0));
    return true;
}

void TThreadEventList::ProcessMessages() {
    TMessageItem* item;
    while (PopMessage(item)) {
        try {
            Fire(this, item->EventId, item->Data);
        } catch (...) {
            LogCurrentException("Exception in thread inbox handler");
        }
        // Runs after an exception too; otherwise a sender would wait forever.
        item->Done();
    }
}

void TThreadEventList::Close() {
    TList* messages;
    {
        std::lock_guard lock(*FLock);
        FClosed = true;
        messages = std::exchange(FMessages, nullptr);
        if (!messages)
            return;
        // Handled stays false for these items, so the released Send calls return false.
        for (int32_t i = 0; i < messages->Count(); ++i)
            if (auto* item = static_cast<TMessageItem*>(messages->Get(i)); item->Event)
                item->Event->SetEvent();
    }
    // The items go outside the lock: freeing posted data may run code that uses the inbox.
    messages->ClearAndFree();
    Free(messages);
}
