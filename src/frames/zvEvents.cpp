/*
 * Keeps event registrations in a hash table and delivers fired events to their receivers. Each
 * registration sits in two lists at once: the chain of its bucket, which Fire walks, and a list
 * through all registrations of its receiver, possibly across several TEvents, which lets a
 * receiver withdraw from everything when disposed. Links are indexes into one growing array, with
 * freed entries kept for reuse. Create must run before the first subscription, and handlers may
 * subscribe, unsubscribe or fire again during delivery.
 */
#include "frames/zvEvents.h"

#include "base/zpAssertions.h"

namespace zvEvents {

void TEventHandler::Dispose() {
    // Remove moves the head on to the next older registration, possibly in another list, so the
    // loop ends when none is left.
    while (FHeadList)
        FHeadList->Remove(FHeadIndex, true);
    TRefObject::Dispose();
}

void TEventHandler::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

} // namespace zvEvents

void TEvents::Create(TRefObject* owner, int32_t bucketCount) {
    ZV_ASSERT(bucketCount > 0);
    FOwner = owner;
    // A bucket holds the index of its first registration plus one, so 0 means empty.
    FBuckets.assign(size_t(bucketCount), 0);
}

void TEvents::Dispose() {
    // Changed is not called for these removals. Entries keep their places in the array, so the
    // index loop stays valid.
    for (int32_t i = 0; i < int32_t(FItems.size()); ++i)
        if (FItems[size_t(i)].EventId != TEventRegistration::kFree)
            Remove(i, false);
    TRefObject::Dispose();
}

void TEvents::Changed() {}

// Negative ids take the unsigned remainder, so every id has a bucket.
int32_t TEvents::BucketOf(int32_t eventId) const {
    // With 8 buckets, id -1 becomes 4294967295 and lands in bucket 7; a signed remainder would
    // give -1.
    return int32_t(uint32_t(eventId) % uint32_t(FBuckets.size()));
}

void TEvents::Subscribe(int32_t eventId, zvEvents::TEventHandler* receiver) {
    AddTagged(eventId, eventId, receiver);
}

// The receiver is handed the tag, not the event id. Duplicates are not filtered: a receiver added
// twice is called twice and has to be removed twice.
void TEvents::AddTagged(int32_t eventId, int32_t tag, zvEvents::TEventHandler* receiver) {
    ZV_ASSERT(receiver);
    Link(eventId, tag, receiver, TakeFreeItem());
}

void TEvents::SubscribeMany(std::span<const int32_t> eventIds, zvEvents::TEventHandler* receiver) {
    for (int32_t id : eventIds)
        AddTagged(id, id, receiver);
}

// The array grows from 0 to 4 and then doubles. New entries are chained in order, and the last
// one's Next is the array size, which is no valid index and so makes the next shortage grow the
// array again. Growth moves the entries, so references to them must not be held across this call.
int32_t TEvents::TakeFreeItem() {
    if (!IsValid(FFreeHead)) {
        const size_t first = FItems.size();
        FItems.resize(first == 0 ? 4 : first * 2);
        for (size_t i = first; i < FItems.size(); ++i)
            FItems[i].Next = int32_t(i + 1);
        FFreeHead = int32_t(first);
    }
    const int32_t index = FFreeHead;
    FFreeHead = FItems[size_t(index)].Next;
    return index;
}

void TEvents::Link(int32_t eventId, int32_t tag, zvEvents::TEventHandler* receiver, int32_t index) {
    // The new registration becomes the first of its chain, so a remembered lookup for this id
    // would start behind it.
    if (eventId == FLookupId)
        FLookupResult = 0;
    TEventRegistration& item = FItems[size_t(index)];
    int32_t& bucket = FBuckets[size_t(BucketOf(eventId))];
    item.EventId = eventId;
    item.Receiver = receiver;
    item.Prev = -1;
    // An empty bucket holds 0, which gives -1, the end of the chain. Adding at the head means the
    // newest registration is called first.
    item.Next = bucket - 1;
    if (item.Next >= 0)
        FItems[size_t(item.Next)].Prev = index;
    bucket = index + 1;

    // The receiver points at its newest registration; the former newest gets a link back to this
    // one, even if it lives in another TEvents.
    item.OlderList = receiver->FHeadList;
    item.OlderIndex = receiver->FHeadIndex;
    item.NewerList = nullptr;
    item.NewerIndex = 0;
    if (item.OlderList) {
        TEventRegistration& older = item.OlderList->FItems[size_t(item.OlderIndex)];
        older.NewerList = this;
        older.NewerIndex = index;
    }
    receiver->FHeadList = this;
    receiver->FHeadIndex = index;

    item.Tag = tag;
    Changed();
}

bool TEvents::Unsubscribe(int32_t eventId, zvEvents::TEventHandler* receiver) {
    // Before Create there are no buckets, and BucketOf would divide by zero.
    if (FBuckets.empty())
        return false;
    for (int32_t i = FBuckets[size_t(BucketOf(eventId))] - 1; IsValid(i); i = FItems[size_t(i)].Next)
        if (FItems[size_t(i)].EventId == eventId && FItems[size_t(i)].Receiver == receiver) {
            // Takes out one registration, the newest that matches.
            Remove(i, true);
            return true;
        }
    return false;
}

void TEvents::Remove(int32_t index, bool notify) {
    if (index + 1 == FLookupResult)
        FLookupResult = 0;
    // If a running Fire was to visit this entry next, it is sent on to the following match. This
    // has to come before the unlinking, while Next still belongs to the bucket chain.
    if (index + 1 == FFireCursor)
        FFireCursor = FindNext(index, FItems[size_t(index)].EventId, true) + 1;
    UnlinkBucket(index);
    UnlinkReceiver(index);
    TEventRegistration& item = FItems[size_t(index)];
    // The id is cleared only now because UnlinkBucket needs it to find the bucket. Next then
    // changes its meaning to the free list, so this entry is the first to be reused.
    item.EventId = TEventRegistration::kFree;
    item.Receiver = nullptr;
    item.Next = FFreeHead;
    FFreeHead = index;
    if (notify)
        Changed();
}

void TEvents::UnlinkBucket(int32_t index) {
    const TEventRegistration& item = FItems[size_t(index)];
    if (item.Prev < 0) {
        int32_t& bucket = FBuckets[size_t(BucketOf(item.EventId))];
        ZV_ASSERT(bucket == index + 1);
        bucket = item.Next + 1;
    } else {
        FItems[size_t(item.Prev)].Next = item.Next;
    }
    if (item.Next >= 0)
        FItems[size_t(item.Next)].Prev = item.Prev;
}

void TEvents::UnlinkReceiver(int32_t index) {
    const TEventRegistration& item = FItems[size_t(index)];
    // Without a newer neighbour this is the receiver's newest registration, so the receiver's own
    // head moves instead.
    if (item.NewerList) {
        TEventRegistration& newer = item.NewerList->FItems[size_t(item.NewerIndex)];
        newer.OlderList = item.OlderList;
        newer.OlderIndex = item.OlderIndex;
    } else {
        zvEvents::TEventHandler* receiver = item.Receiver;
        ZV_ASSERT(receiver->FHeadList == this);
        ZV_ASSERT(receiver->FHeadIndex == index);
        receiver->FHeadList = item.OlderList;
        receiver->FHeadIndex = item.OlderIndex;
    }
    if (item.OlderList) {
        TEventRegistration& older = item.OlderList->FItems[size_t(item.OlderIndex)];
        older.NewerList = item.NewerList;
        older.NewerIndex = item.NewerIndex;
    }
}

int32_t TEvents::FindNext(int32_t start, int32_t eventId, bool skipStart) const {
    if (!IsValid(start))
        return -1;
    int32_t i = skipStart ? FItems[size_t(start)].Next : start;
    // Ids that share a bucket share a chain: with 8 buckets, 1 and 9 do, so each entry's id is
    // compared.
    for (; IsValid(i); i = FItems[size_t(i)].Next)
        if (FItems[size_t(i)].EventId == eventId)
            return i;
    return -1;
}

bool TEvents::Lookup(int32_t eventId) {
    const auto found = [this] { return FLookupResult >= 1 && FLookupResult <= int32_t(FItems.size()); };
    // Only a successful search is remembered; an id without registrations is searched for every
    // time.
    if (eventId == FLookupId && found())
        return true;
    FLookupId = eventId;
    FLookupResult = FBuckets.empty() ? 0 : FindNext(FBuckets[size_t(BucketOf(eventId))] - 1, eventId, false) + 1;
    return found();
}

// A nested Fire on the same list ends by handing the walk back to the outer one, unless the
// registration the outer walk meant to visit next is gone.
void TEvents::RestoreOuterFire(int32_t cursor, int32_t eventId) {
    const bool valid = IsValid(cursor - 1) && FItems[size_t(cursor - 1)].EventId == eventId;
    FFireCursor = valid ? cursor : 0;
}

bool TEvents::Fire(int32_t eventId, TRefObject* data) {
    ZV_ASSERT(FOwner);
    if (!Lookup(eventId))
        return false;
    const int32_t outerCursor = FFireCursor;
    // The outer walk's id is noted now, since its next entry may be freed or reused while this
    // walk runs.
    const int32_t outerId = IsValid(outerCursor - 1) ? FItems[size_t(outerCursor - 1)].EventId : 0;
    const int32_t length = int32_t(FItems.size());
    // Holds a reference, so the list outlives a handler that gives up the last other one.
    TRef<TEvents> keep = TRef<TEvents>::Share(this);
    try {
        for (int32_t b = FLookupResult - 1; b >= 0 && b < length; b = FFireCursor - 1) {
            // The next stop is stored before the call, so a handler may remove its own
            // registration, and Remove can still correct the cursor. When nothing follows, the
            // cursor is 0 and the loop ends.
            FFireCursor = FindNext(b, eventId, true) + 1;
            const TEventRegistration& item = FItems[size_t(b)];
            if (item.EventId == eventId)
                item.Receiver->HandleEvent(FOwner, item.Tag, data);
        }
    } catch (...) {
        // An exception from a handler ends this walk, but the outer one must get its cursor back
        // first.
        RestoreOuterFire(outerCursor, outerId);
        throw;
    }
    RestoreOuterFire(outerCursor, outerId);
    return true;
}
