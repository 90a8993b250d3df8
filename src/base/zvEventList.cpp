/*
 * Keeps subscriptions in hash buckets of linked items and calls the handlers of an event id. The
 * bucket chains are shared and change only under the lock. Firing copies the matching items into a
 * private walk, takes a reference on each, releases the lock and only then calls the handlers.
 * Removal marks an item before the list drops its reference, and that mark is how a running walk
 * learns to skip it.
 */
#include "base/zvEventList.h"

#include <algorithm>
#include <mutex>
#include <utility>

TEventList::TEventList(int32_t bucketCount, int32_t firstId)
    : FLock(New<TCriticalSection>()), FBucketCount(std::clamp(bucketCount, 1, kMaxBucketCount)),
      FCounter(New<TInterlockedCounter>(firstId)) {}

void TEventList::Dispose() {
    // Clear takes the lock, so it must run before the lock is freed.
    Clear();
    FreeAndNil(FLock);
    FreeAndNil(FCounter);
    TCustomEventList::Dispose();
}

int32_t TEventList::NewEventId() {
    return FCounter->Increment();
}

int32_t TEventList::SubscribeNew(TEventHandler handler) {
    int32_t eventId = NewEventId();
    Subscribe(eventId, handler);
    return eventId;
}

void TEventList::Subscribe(int32_t eventId, TEventHandler handler) {
    // Created before the lock is taken, which keeps the allocation out of the locked section.
    auto* item = New<TEventListItem>(eventId, handler);
    std::lock_guard lock(*FLock);
    item->Next = GetBucket(eventId);
    SetBucket(eventId, item);
}

void TEventList::Unsubscribe(int32_t eventId, TEventHandler handler) {
    std::lock_guard lock(*FLock);
    TEventListItem* previous = nullptr;
    for (TEventListItem* item = GetBucket(eventId); item; previous = item, item = item->Next)
        if (item->EventId == eventId && item->Handler == handler) {
            Unlink(item, previous);
            // Set before the list's reference is dropped, because a walk on this or another thread
            // may still hold the item and test the mark.
            item->Removed = true;
            Free(item);
            return;
        }
}

void TEventList::Unlink(TEventListItem* item, TEventListItem* previous) {
    // A bucket that becomes empty at the end of the array is popped; elsewhere it is set to null
    // so that later buckets keep their index. With 16 buckets, removing the only item of id 3
    // shrinks an array of 4 to 3.
    if (previous)
        previous->Next = item->Next;
    else if (item->Next || BucketIndex(item->EventId) + 1 != FBuckets.size())
        SetBucket(item->EventId, item->Next);
    else
        FBuckets.pop_back();
}

void TEventList::Fire(TRefObject* sender, int32_t eventId, TRefObject* data) {
    // FireChain releases this lock on both its normal and its failing path, so an override must do
    // so as well.
    FLock->Enter();
    FireChain(GetBucket(eventId), sender, eventId, data);
}

void TEventList::FireChain(TEventListItem* chain, TRefObject* sender, int32_t eventId, TRefObject* data) {
    // The chain holds the newest subscription first; the handlers run in the opposite order.
    std::vector<TEventListItem*> walk;
    try {
        for (TEventListItem* item = chain; item; item = item->Next)
            if (item->EventId == eventId) {
                // Stored before the reference is taken: if the push throws, the walk holds exactly
                // the items that were referenced, and the catch block can release them all.
                walk.push_back(item);
                item->AddRef();
            }
    } catch (...) {
        FLock->Leave();
        for (TEventListItem* item : walk)
            Free(item);
        throw;
    }
    FLock->Leave();
    auto next = walk.rbegin();
    try {
        for (; next != walk.rend(); ++next) {
            TEventListItem* item = *next;
            // Tested just before the call and without the lock, so a handler removed by an earlier
            // one is skipped, while removal does not wait for a handler that has already started.
            if (!item->Removed)
                item->Handler(sender, eventId, data);
            Free(item);
        }
    } catch (...) {
        // The iterator still points at the item whose handler threw, so its reference is released
        // here along with those not yet reached.
        for (; next != walk.rend(); ++next)
            Free(*next);
        throw;
    }
}

TEventListItem* TEventList::GetBucket(int32_t eventId) const {
    size_t index = BucketIndex(eventId);
    return index < FBuckets.size() ? FBuckets[index] : nullptr;
}

void TEventList::SetBucket(int32_t eventId, TEventListItem* item) {
    size_t index = BucketIndex(eventId);
    if (index >= FBuckets.size())
        FBuckets.resize(index + 1, nullptr);
    FBuckets[index] = item;
}

void TEventList::Clear() {
    std::lock_guard lock(*FLock);
    for (TEventListItem* item : FBuckets)
        while (item) {
            item->Removed = true;
            // The exchange reads Next and steps on before the item is released.
            Free(std::exchange(item, item->Next));
        }
    FBuckets.clear();
}

void SubscribeEvents(TEventList* list, std::span<const int32_t> eventIds, TEventHandler handler) {
    for (int32_t eventId : eventIds)
        list->Subscribe(eventId, handler);
}

void UnsubscribeEvents(TEventList* list, std::span<const int32_t> eventIds, TEventHandler handler) {
    for (int32_t eventId : eventIds)
        list->Unsubscribe(eventId, handler);
}
