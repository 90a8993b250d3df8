/*
 * Carries events from any thread to the thread that owns the application window, using a locked
 * queue for the contents and a window message as the signal. Post and Send add an item and
 * announce its sequence number; HandleMessage takes that item out and fires it, while
 * ProcessPending drains the queue without messages. An item holds one reference for the queue and,
 * for a send, a second for the waiting sender. Close must empty the queue before the list is
 * disposed.
 */
#include "app/winAppEventList.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <mutex>

using namespace win;

namespace {

UINT gAppEventMessage = 0;

} // namespace

TEventItem::TEventItem(int32_t eventId, TRefObject* data, uint64_t sequence)
    : EventId(eventId), Data(data), Sequence(sequence), FCompletion(New<TEvent>()) {}

void TEventItem::Dispose() {
    FreeAndNil(Data);
    FreeAndNil(FCompletion);
    TRefObject::Dispose();
}

// The event is set before the reference is dropped, because dropping the last one destroys the
// event as well.
void TEventItem::Done() {
    FCompletion->SetEvent();
    Free(this);
}

// The caller needs its own reference, since the firing side drops the queue's reference right
// after signalling.
void TEventItem::WaitDone() {
    FCompletion->WaitInfinite();
    FCompletion->ResetEvent();
}

void TWinAppEventList::Create(TEventList* owner, TEvent* wakeUp) {
    FOwner = owner;
    FWakeUp = wakeUp;
    FLock = New<TCriticalSection>();
    UINT message = AppEventMessage();
    HookManager()->AddMessageHooks(FOwner, {&message, 1}, TMessageHandler::Of<&TWinAppEventList::HandleMessage>(this));
}

void TWinAppEventList::Dispose() {
    // Without the lock object Create never got as far as adding the hook, so there is nothing to
    // remove.
    if (FLock) {
        ZV_ASSERT_MSG(FQueue.empty(), "Application events left in the queue");
        UINT message = AppEventMessage();
        HookManager()->RemoveMessageHooks(FOwner, {&message, 1},
                                          TMessageHandler::Of<&TWinAppEventList::HandleMessage>(this));
    }
    FreeAndNil(FLock);
    TRefObject::Dispose();
}

// Callers must hold FLock. With posts 1 and 2 waiting, a send becomes number 3 but the queue reads
// 3, 1, 2, so items are looked up by number and not by position.
TEventItem* TWinAppEventList::Enqueue(int32_t eventId, TRefObject* data, bool front) {
    auto* item = New<TEventItem>(eventId, data, ++FLastSequence);
    if (front)
        FQueue.push_front(item);
    else
        FQueue.push_back(item);
    return item;
}

void TWinAppEventList::Post(HWND window, int32_t eventId, TRefObject* data) {
    uint64_t sequence;
    {
        std::lock_guard lock(*FLock);
        if (FClosed) {
            Free(data);
            return;
        }
        // The number is copied under the lock because the item may be fired and freed as soon as
        // the lock is released.
        sequence = Enqueue(eventId, data, false)->Sequence;
    }
    PostMessageW(window, AppEventMessage(), WPARAM(sequence), 0);
    FWakeUp->SetEvent();
}

bool TWinAppEventList::Send(HWND window, int32_t eventId, TRefObject* data) {
    TEventItem* item;
    {
        std::lock_guard lock(*FLock);
        if (FClosed)
            return false;
        item = Enqueue(eventId, data, true);
        item->AddRef(); // the sender's
    }
    // Runs on every way out, including a failed assertion. Clearing Data first keeps the caller's
    // object from being freed with the item.
    struct TFinish {
        TEventItem* Item;
        ~TFinish() {
            Item->Data = nullptr;
            Item->Done();
        }
    } finish{item};
    if (!SendNotifyMessageW(window, AppEventMessage(), WPARAM(item->Sequence), 0)) {
        // Not announced: take it back so that it never fires later with its data gone.
        const uint64_t sequence = item->Sequence;
        if (TEventItem* taken = Take(&sequence)) {
            taken->Data = nullptr;
            // This drops the queue's reference; the sender's is dropped by finish.
            Free(taken);
        }
        ZV_ASSERT_MSG(false, "SendNotifyMessageW failed");
    }
    FWakeUp->SetEvent();
    item->WaitDone();
    return item->Handled;
}

// A null sequence takes the front item. Removal under the lock gives each item to a single taker,
// and firing happens after the lock is released, so handlers can post again.
TEventItem* TWinAppEventList::Take(const uint64_t* sequence) {
    std::lock_guard lock(*FLock);
    auto found = sequence ? std::find_if(FQueue.begin(), FQueue.end(),
                                         [&](TEventItem* item) { return item->Sequence == *sequence; })
                          : FQueue.begin();
    if (found == FQueue.end())
        return nullptr;
    TEventItem* item = *found;
    FQueue.erase(found);
    return item;
}

void TWinAppEventList::Fire(TEventItem* item) {
    // Completion is signalled even when a handler throws, otherwise a waiting sender would hang.
    struct TDone {
        TEventItem* Item;
        ~TDone() { Item->Done(); }
    } done{item};
    item->Handled = true;
    FOwner->Fire(this, item->EventId, item->Data);
}

void TWinAppEventList::HandleMessage(HWND, TMessage& message, bool& handled) {
    handled = true;
    const uint64_t sequence = uint64_t(message.WParam);
    TEventItem* item = Take(&sequence);
    ZV_ASSERT_MSG(item, "Application event missing from the queue");
    Fire(item);
}

void TWinAppEventList::ProcessPending() {
    while (TEventItem* item = Take(nullptr))
        Fire(item);
}

void TWinAppEventList::Close() {
    std::deque<TEventItem*> left;
    {
        std::lock_guard lock(*FLock);
        FClosed = true;
        // Closing and emptying happen under one lock, so no item can slip in between. Items are
        // completed outside it because that can run the destructors of their data.
        left.swap(FQueue);
    }
    for (TEventItem* item : left)
        item->Done();
}

bool TWinAppEventList::IsClosed() {
    std::lock_guard lock(*FLock);
    return FClosed;
}

UINT AppEventMessage() {
    return gAppEventMessage;
}

void InitAppEventList() {
    gAppEventMessage = HookManager()->NewMessageId();
}
