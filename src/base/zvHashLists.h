// THashList: a wide-string keyed chained hash table whose entries are lists.
//
// Each key is a TKeyItem (a TList of the objects stored under the key) in the chain of its
// bucket (THashItem), oldest first. A one-entry cache of the last lookup (a miss included)
// makes testing a key and then adding or reading it cost one hash.
//
// Each bucket also keeps its items' hashes and key lengths in one array in chain order, so that
// a lookup scans contiguous memory and touches an item only when both match. With the plain key
// comparison this finds exactly the item the chain walk would (equal keys have equal hashes and
// lengths, whatever Hash computes); a subclass whose SameKey is looser calls UseChainWalk.
#pragma once

#include "base/SysObj2.h"
#include "base/zvLists.h"

#include <cstdint>
#include <string_view>
#include <vector>

class THashItem;
class TKeyItem;

class THashList : public TRefObject {
public:
    static constexpr int32_t DefaultBucketCount = 251;

    // Values below 1 give one bucket.
    explicit THashList(int32_t bucketCount = DefaultBucketCount);

    void Dispose() override;
    virtual uint32_t Hash(std::u16string_view key);
    // Bucket number hash mod bucket count, created when missing.
    virtual THashItem* GetBucket(uint32_t hash);
    virtual TKeyItem* NewItem(THashItem* bucket, std::u16string_view key);
    // Clears the lookup cache when item is the cached one.
    virtual void ItemRemoved(TKeyItem* item);
    virtual bool SameKey(std::u16string_view a, std::u16string_view b);
    virtual bool Exists(std::u16string_view key);
    virtual TKeyItem* FindOrAdd(std::u16string_view key);
    virtual TKeyItem* FindOrAddEx(std::u16string_view key, bool& added);
    virtual bool Find(std::u16string_view key, TKeyItem*& item);

    // Frees the key item (its objects are not released); true when found.
    bool Remove(std::u16string_view key);
    // Frees every key item; with release set, each item's objects are released first.
    void ClearAll(bool release);

    int32_t BucketCount() const { return int32_t(FBuckets.size()); }
    // The bucket of that number, nullptr when not yet made.
    THashItem* Bucket(int32_t index) const { return FBuckets[index]; }

protected:
    // Lookups walk the chain with SameKey instead of scanning the bucket's index; to be called
    // before the first key is added.
    void UseChainWalk() { FIndexed = false; }

private:
    friend class TKeyItem;
    TKeyItem* Lookup(std::u16string_view key);
    // Hash(key), from the lookup cache when it holds that key.
    uint32_t KeyHash(std::u16string_view key);

    std::vector<THashItem*> FBuckets;
    bool FIndexed = true;
    uint32_t FLastHash = 0;
    WideString FLastKey;
    THashItem* FLastBucket = nullptr; // nullptr: the cache is empty
    TKeyItem* FLastItem = nullptr;    // nullptr with a bucket: a cached miss
};

// One bucket: its key items in insertion order.
class THashItem : public TRefObject {
public:
    explicit THashItem(THashList* owner) : FOwner(owner) {}
    void Dispose() override;

    THashList* Owner() const { return FOwner; }
    TKeyItem* Oldest() const { return FOldest; }
    TKeyItem* Newest() const { return FNewest; }

    // Frees the key items oldest first; with release set, each item's objects are released first.
    void FreeItems(bool release);

private:
    friend class THashList;
    friend class TKeyItem;
    static uint64_t IndexKey(uint32_t hash, size_t length) { return uint64_t(length) << 32 | hash; }
    TKeyItem* Scan(uint32_t hash, std::u16string_view key) const;
    TKeyItem* Walk(std::u16string_view key) const;

    THashList* FOwner;
    TKeyItem* FOldest = nullptr;
    TKeyItem* FNewest = nullptr;
    // Parallel to the chain, oldest first: IndexKey of each item and the item.
    std::vector<uint64_t> FIndexKeys;
    std::vector<TKeyItem*> FIndexItems;
};

// One key of a hash list and the list of objects stored under it. It links itself into its
// bucket as the newest item when made and unlinks itself when disposed.
class TKeyItem : public TList {
public:
    void Create(THashItem* bucket, std::u16string_view key);
    void Dispose() override;

    THashItem* Bucket() const { return FBucket; }
    TKeyItem* Older() const { return FOlder; }
    TKeyItem* Newer() const { return FNewer; }
    const WideString& Key() const { return FKey; }

private:
    void Unlink();

    THashItem* FBucket = nullptr;
    TKeyItem* FOlder = nullptr;
    TKeyItem* FNewer = nullptr;
    WideString FKey;
};
