// THashList: a wide-string keyed chained hash table whose entries are lists.
//
// Each key is a TKeyItem (a TList of the objects stored under the key) in the chain of its
// bucket (THashItem), oldest first. A one-entry cache of the last lookup (a miss included)
// makes testing a key and then adding or reading it cost one hash.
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

private:
    TKeyItem* Lookup(std::u16string_view key);

    std::vector<THashItem*> FBuckets;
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
    friend class TKeyItem;
    THashList* FOwner;
    TKeyItem* FOldest = nullptr;
    TKeyItem* FNewest = nullptr;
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
