/*
 * Key operations hash a string to a bucket made on first use and go through Lookup. Lookup leaves
 * its key, hash, bucket and result in the FLast fields, and later steps depend on them:
 * FindOrAddEx adds to FLastBucket, and TKeyItem::Create gets the hash back through KeyHash. Items
 * link and unlink themselves, so freeing one also takes it out of the chain, the index and,
 * through ItemRemoved, the cache.
 */
#include "base/zvHashLists.h"

#include "base/zpAssertions.h"
#include "base/zvHashUtils.h"

#include <algorithm>

THashList::THashList(int32_t bucketCount) : FBuckets(std::max(bucketCount, 1), nullptr) {}

// The buckets go first, while the list's own fields still stand, because each item freed with them
// calls back into ItemRemoved.
void THashList::Dispose() {
    for (auto bucket = FBuckets.rbegin(); bucket != FBuckets.rend(); ++bucket)
        FreeAndNil(*bucket);
    TRefObject::Dispose();
}

uint32_t THashList::Hash(std::u16string_view key) {
    return HashWideString(key);
}

// With 251 buckets the key "ab" hashes to 0x672 = 1650 and lands in bucket 1650 mod 251 = 144.
THashItem* THashList::GetBucket(uint32_t hash) {
    THashItem*& bucket = FBuckets[hash % FBuckets.size()];
    if (!bucket)
        bucket = New<THashItem>(this);
    return bucket;
}

TKeyItem* THashList::NewItem(THashItem* bucket, std::u16string_view key) {
    return New<TKeyItem>(bucket, key);
}

void THashList::ItemRemoved(TKeyItem* item) {
    if (FLastBucket && item == FLastItem) {
        FLastKey.clear();
        FLastBucket = nullptr;
        FLastItem = nullptr;
    }
}

bool THashList::SameKey(std::u16string_view a, std::u16string_view b) {
    return a == b;
}

TKeyItem* THashList::Lookup(std::u16string_view key) {
    if (FLastBucket && FLastKey == key)
        return FLastItem;
    // Emptied first, so that an exception in the steps below cannot leave an old bucket paired
    // with a new key.
    FLastBucket = nullptr;
    const uint32_t hash = Hash(key);
    THashItem* bucket = GetBucket(hash);
    TKeyItem* item = FIndexed ? bucket->Scan(hash, key) : bucket->Walk(key);
    FLastHash = hash;
    FLastKey = key;
    FLastBucket = bucket;
    FLastItem = item;
    return item;
}

uint32_t THashList::KeyHash(std::u16string_view key) {
    return FLastBucket && FLastKey == key ? FLastHash : Hash(key);
}

bool THashList::Exists(std::u16string_view key) {
    return Lookup(key) != nullptr;
}

TKeyItem* THashList::FindOrAdd(std::u16string_view key) {
    bool added;
    return FindOrAddEx(key, added);
}

TKeyItem* THashList::FindOrAddEx(std::u16string_view key, bool& added) {
    TKeyItem* item = Lookup(key);
    added = !item;
    if (added) {
        // Lookup has just cached the miss, so FLastBucket is this key's bucket. The cached miss
        // must then be replaced, or the next Lookup would still report the key as absent.
        item = NewItem(FLastBucket, key);
        FLastItem = item;
    }
    return item;
}

bool THashList::Find(std::u16string_view key, TKeyItem*& item) {
    item = Lookup(key);
    return item != nullptr;
}

bool THashList::Remove(std::u16string_view key) {
    TKeyItem* item = Lookup(key);
    Free(item);
    return item != nullptr;
}

void THashList::ClearAll(bool release) {
    for (auto bucket = FBuckets.rbegin(); bucket != FBuckets.rend(); ++bucket)
        if (*bucket)
            (*bucket)->FreeItems(release);
}

TKeyItem* THashItem::Scan(uint32_t hash, std::u16string_view key) const {
    // For "ab" this is 0x200000672: length 2 above hash 0x672. The key comparison below is still
    // needed, since units 0x61 and 0x161 hash alike.
    const uint64_t wanted = IndexKey(hash, key.size());
    const uint64_t* keys = FIndexKeys.data();
    for (size_t i = 0, n = FIndexKeys.size(); i < n; ++i)
        if (keys[i] == wanted && FIndexItems[i]->Key() == key)
            return FIndexItems[i];
    return nullptr;
}

TKeyItem* THashItem::Walk(std::u16string_view key) const {
    TKeyItem* item = FOldest;
    while (item && !FOwner->SameKey(item->Key(), key))
        item = item->Newer();
    return item;
}

void THashItem::Dispose() {
    FreeItems(false);
    TRefObject::Dispose();
}

void THashItem::FreeItems(bool release) {
    TKeyItem* item = FOldest;
    while (item) {
        if (release)
            item->ClearAndFree();
        // Taken before the free: an item that someone else still holds stays linked.
        TKeyItem* newer = item->Newer();
        Free(item);
        item = newer;
    }
}

void TKeyItem::Create(THashItem* bucket, std::u16string_view key) {
    ZV_ASSERT_MSG(bucket, "Key item without a bucket");
    FBucket = bucket;
    FKey = key;
    FOlder = bucket->FNewest;
    if (FOlder)
        FOlder->FNewer = this;
    else
        bucket->FOldest = this;
    bucket->FNewest = this;
    if (bucket->Owner()->FIndexed) {
        bucket->FIndexKeys.push_back(THashItem::IndexKey(bucket->Owner()->KeyHash(key), key.size()));
        bucket->FIndexItems.push_back(this);
    }
}

void TKeyItem::Dispose() {
    // Only an item whose Create failed has no bucket; it was never linked.
    if (FBucket)
        Unlink();
    TList::Dispose();
}

void TKeyItem::Unlink() {
    if (FOlder)
        FOlder->FNewer = FNewer;
    else {
        ZV_ASSERT_MSG(FBucket->FOldest == this, "Broken key chain");
        FBucket->FOldest = FNewer;
    }
    if (FNewer)
        FNewer->FOlder = FOlder;
    else {
        ZV_ASSERT_MSG(FBucket->FNewest == this, "Broken key chain");
        FBucket->FNewest = FOlder;
    }
    if (FBucket->Owner()->FIndexed) {
        auto& items = FBucket->FIndexItems;
        // Searched from the newest end. base() points one past the element found, so the step back
        // gives the position shared by both arrays.
        const auto at = std::find(items.rbegin(), items.rend(), this).base() - 1;
        FBucket->FIndexKeys.erase(FBucket->FIndexKeys.begin() + (at - items.begin()));
        items.erase(at);
    }
    // Taken before FBucket is cleared, as the bucket is the item's only way to its owner.
    THashList* owner = FBucket->Owner();
    FBucket = nullptr;
    owner->ItemRemoved(this);
}
