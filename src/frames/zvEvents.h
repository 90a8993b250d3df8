// The frame toolkit's event multimap: integer event ids mapped to receivers, each registration
// with a tag handed to the receiver when the event fires. Single-threaded. Every receiver keeps a
// chain of all its registrations, across lists, so that a dying receiver unregisters itself; the
// newest registration fires first, and a walk survives receivers that unregister during it.
#pragma once

#include "base/SysObj2.h"

#include <cstdint>
#include <span>
#include <vector>

class TEvents;

namespace zvEvents {

// Anything that can receive events of a TEvents list.
class TEventHandler : public TRefObject {
public:
    // Removes every registration of the receiver, from whatever lists hold them.
    void Dispose() override;
    virtual void HandleEvent(TRefObject* sender, int32_t tag, TRefObject* data);

private:
    friend class ::TEvents;
    // The newest registration: its list (nullptr when registered nowhere) and index.
    TEvents* FHeadList = nullptr;
    int32_t FHeadIndex = 0;
};

} // namespace zvEvents

struct TEventRegistration {
    static constexpr int32_t kFree = int32_t(0x80000001);

    int32_t EventId = kFree;
    int32_t Tag = 0;
    zvEvents::TEventHandler* Receiver = nullptr; // not owned
    int32_t Next = -1;                           // older in the bucket chain; in a free item: next free
    int32_t Prev = -1;                           // newer in the bucket chain
    TEvents* OlderList = nullptr;                // the receiver's next older registration
    int32_t OlderIndex = 0;
    TEvents* NewerList = nullptr; // the receiver's next newer registration (nullptr at its head)
    int32_t NewerIndex = 0;
};

class TEvents : public TRefObject {
public:
    // Owner: the sender handed to every receiver (not owned).
    void Create(TRefObject* owner, int32_t bucketCount);
    // Removes every registration without calling Changed.
    void Dispose() override;
    // After a registration was added or removed (not from Dispose).
    virtual void Changed();

    void Subscribe(int32_t eventId, zvEvents::TEventHandler* receiver);
    void AddTagged(int32_t eventId, int32_t tag, zvEvents::TEventHandler* receiver);
    void SubscribeMany(std::span<const int32_t> eventIds, zvEvents::TEventHandler* receiver);
    // Removes the newest registration of the receiver for the id; false when there is none.
    bool Unsubscribe(int32_t eventId, zvEvents::TEventHandler* receiver);
    // Whether the id has a registration; the newest one stays in the lookup cache.
    bool Lookup(int32_t eventId);
    // The first registration of the id from start along its bucket chain, or -1.
    int32_t FindNext(int32_t start, int32_t eventId, bool skipStart) const;
    // Calls every registration of the id, newest first; false (nobody called) without one.
    bool Fire(int32_t eventId, TRefObject* data);

    TRefObject* Owner() const { return FOwner; }
    size_t Capacity() const { return FItems.size(); }

protected:
    void SetOwner(TRefObject* owner) { FOwner = owner; }

private:
    friend class zvEvents::TEventHandler;

    int32_t BucketOf(int32_t eventId) const;
    bool IsValid(int32_t index) const { return index >= 0 && index < int32_t(FItems.size()); }
    int32_t TakeFreeItem();
    void Link(int32_t eventId, int32_t tag, zvEvents::TEventHandler* receiver, int32_t index);
    void Remove(int32_t index, bool notify);
    void UnlinkBucket(int32_t index);
    void UnlinkReceiver(int32_t index);
    void RestoreOuterFire(int32_t cursor, int32_t eventId);

    TRefObject* FOwner = nullptr;
    std::vector<TEventRegistration> FItems;
    int32_t FFreeHead = 0;
    std::vector<int32_t> FBuckets; // newest index + 1 of each bucket, 0 when empty
    int32_t FFireCursor = 0;       // index + 1 of the registration the running Fire visits next
    int32_t FLookupId = 0;
    int32_t FLookupResult = 0; // index + 1 of the newest registration of FLookupId, 0 for none
};
