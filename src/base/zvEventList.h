// Event lists: integer event ids mapped to subscribed handlers, called synchronously on the
// thread that fires. Any thread may subscribe, unsubscribe and fire; no lock of the list is
// held while a handler runs, so a handler may use the list again.
#pragma once

#include "base/SysObj2.h"
#include "base/zpThreads2.h"
#include "base/zvMethodRef.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

// handler(sender, event id, data): the data is lent for the call; the list never keeps or frees it.
using TEventHandler = TMethodRef<TRefObject*, int32_t, TRefObject*>;

class TCustomEventList : public TRefObject {
public:
    virtual int32_t NewEventId() = 0;
    virtual void Subscribe(int32_t eventId, TEventHandler handler) = 0;
    virtual void Unsubscribe(int32_t eventId, TEventHandler handler) = 0;
    virtual void Fire(TRefObject* sender, int32_t eventId, TRefObject* data) = 0;
};

// One subscription. The list holds one reference; a Fire that walks past it holds another
// until its handler has run, and skips it when the list has let go of it meanwhile.
class TEventListItem : public TRefObject {
public:
    TEventListItem(int32_t eventId, TEventHandler handler) : EventId(eventId), Handler(handler) {}

    TEventListItem* Next = nullptr;
    const int32_t EventId;
    const TEventHandler Handler;
    std::atomic<bool> Removed{false};
};

class TEventList : public TCustomEventList {
public:
    static constexpr int32_t kDefaultBucketCount = 16;
    static constexpr int32_t kMaxBucketCount = 4096;

    // 16 buckets, ids from 1.
    TEventList() : TEventList(kDefaultBucketCount, 0) {}
    // The bucket count is brought into 1..4096; NewEventId hands out firstId + 1 first.
    TEventList(int32_t bucketCount, int32_t firstId);
    // 4096 buckets, ids from 1.
    [[nodiscard]] static TEventList* CreateLarge() { return New<TEventList>(kMaxBucketCount, 0); }

    void Dispose() override;

    int32_t NewEventId() override;
    // The newest subscription heads its chain; the same handler subscribed twice runs twice.
    void Subscribe(int32_t eventId, TEventHandler handler) override;
    // Removes the newest subscription of that id and handler; an unknown pair is ignored.
    void Unsubscribe(int32_t eventId, TEventHandler handler) override;
    // Calls the id's handlers oldest first. A subscription made meanwhile is not called by this
    // firing; one removed before its turn is skipped. A raising handler ends the firing.
    void Fire(TRefObject* sender, int32_t eventId, TRefObject* data) override;

    int32_t SubscribeNew(TEventHandler handler);
    // Drops every subscription.
    virtual void Clear();

    int32_t BucketCount() const { return FBucketCount; }
    // The head of the chain holding the id (nil when empty); callers hold the lock.
    virtual TEventListItem* GetBucket(int32_t eventId) const;

protected:
    // Entered with the lock held; leaves it before the first handler runs.
    virtual void FireChain(TEventListItem* chain, TRefObject* sender, int32_t eventId, TRefObject* data);
    virtual void SetBucket(int32_t eventId, TEventListItem* item);

private:
    size_t BucketIndex(int32_t eventId) const { return uint32_t(eventId) % uint32_t(FBucketCount); }
    void Unlink(TEventListItem* item, TEventListItem* previous);

    std::vector<TEventListItem*> FBuckets; // grown on demand, never longer than the bucket count
    TCriticalSection* FLock;
    int32_t FBucketCount;
    TInterlockedCounter* FCounter;
};

// An event list whose events can also be queued for the list's owner thread.
class TPostEventList : public TEventList {
public:
    using TEventList::TEventList;
    // Queues the event and returns at once.
    virtual void Post(int32_t eventId, TRefObject* data) = 0;
    // Queues the event and returns once it was handled; false when it was not delivered.
    virtual bool Send(int32_t eventId, TRefObject* data) = 0;
};

void SubscribeEvents(TEventList* list, std::span<const int32_t> eventIds, TEventHandler handler);
void UnsubscribeEvents(TEventList* list, std::span<const int32_t> eventIds, TEventHandler handler);
