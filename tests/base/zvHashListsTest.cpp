/*
 * Tests THashList with keys whose hashes can be worked out by hand, so that the expected bucket
 * numbers follow from simple arithmetic. TCountingHashList counts the calls to Hash and
 * ItemRemoved, which makes the cache of the last lookup and the removal of items visible from
 * outside. Keys reads a chain from Oldest through Newer, and TNamed logs its disposal, so a test
 * can tell freeing an item from releasing the objects it holds. Several tests look up an unrelated
 * key first, because a cached answer would otherwise hide the walk through the chain.
 */
#include "base/zvHashLists.h"

#include "base/zpExceptions.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Counts its hashes; its key items are TTaggedItem.
class TCountingHashList : public THashList {
public:
    using THashList::THashList;
    // A lookup served from the cache does not come here, so the count tells it from one that is
    // worked out anew.
    uint32_t Hash(std::u16string_view key) override {
        ++Hashes;
        return THashList::Hash(key);
    }
    TKeyItem* NewItem(THashItem* bucket, std::u16string_view key) override;
    void ItemRemoved(TKeyItem* item) override {
        ++Removed;
        THashList::ItemRemoved(item);
    }
    int Hashes = 0;
    int Removed = 0;
};

// Adds nothing to its base; a dynamic_cast to it shows that the list made the item through the
// overridden NewItem.
class TTaggedItem : public TKeyItem {};

// Defined behind TTaggedItem because New needs the complete type, which the list class above does
// not have yet.
TKeyItem* TCountingHashList::NewItem(THashItem* bucket, std::u16string_view key) {
    return New<TTaggedItem>(bucket, key);
}

// An object that logs its disposal by name.
class TNamed : public TRefObject {
public:
    // The log is not owned and must outlive the object.
    TNamed(std::string name, std::vector<std::string>* log) : FName(std::move(name)), FLog(log) {}
    // Logs before the base call, so that FName is read while the object certainly still exists.
    void Dispose() override {
        FLog->push_back(FName);
        TRefObject::Dispose();
    }

private:
    std::string FName;
    std::vector<std::string>* FLog;
};

// Keys with known ELF hashes: one unit u < 256 hashes to u; units a, b hash to a * 16 + b.
const std::u16string kHash250 = u"\u00FA";
// 0x0F * 16 + 0x0B = 251, which is 0 modulo the default 251 buckets, while 250 falls into the last
// bucket.
const std::u16string kHash251 = u"\u000F\u000B";
const std::u16string kA = u"A";
const std::u16string kAlsoHash41 = u"\u0141"; // differs from "A" in its high byte only

class THashListTest : public testing::Test {
protected:
    // The keys of a bucket, oldest first.
    static std::vector<std::u16string> Keys(const THashItem* bucket) {
        std::vector<std::u16string> keys;
        // A null bucket gives an empty result, just like a bucket whose items are gone; a test
        // that must tell the two apart asks Bucket itself.
        for (TKeyItem* item = bucket ? bucket->Oldest() : nullptr; item; item = item->Newer())
            keys.push_back(item->Key());
        return keys;
    }
    DebugCapture capture;
    TRef<TCountingHashList> list = MakeRef<TCountingHashList>();
    std::vector<std::string> released;
};

TEST_F(THashListTest, BucketCountIsTheMakersChoiceAndAtLeastOne) {
    EXPECT_EQ(list->BucketCount(), 251);
    EXPECT_EQ(MakeRef<THashList>(9997)->BucketCount(), 9997);
    EXPECT_EQ(MakeRef<THashList>(0)->BucketCount(), 1);
    EXPECT_EQ(MakeRef<THashList>(-5)->BucketCount(), 1);
    // With one bucket every hash is 0 modulo 1, so 0x41 and 251 share a chain in the order of
    // their insertion.
    TRef<THashList> single = MakeRef<THashList>(0);
    single->FindOrAdd(kA);
    single->FindOrAdd(kHash251);
    EXPECT_EQ(Keys(single->Bucket(0)), (std::vector<std::u16string>{kA, kHash251}));
}

TEST_F(THashListTest, PlacesKeysByHashModuloTheBucketCount) {
    list->FindOrAdd(kHash251);
    list->FindOrAdd(kHash250);
    EXPECT_EQ(Keys(list->Bucket(0)), std::vector<std::u16string>{kHash251});
    EXPECT_EQ(Keys(list->Bucket(250)), std::vector<std::u16string>{kHash250});
    EXPECT_EQ(list->Bucket(1), nullptr) << "buckets are made on first use";
}

TEST_F(THashListTest, FindsAddsAndTellsKeysApart) {
    TKeyItem* item = nullptr;
    EXPECT_FALSE(list->Find(kA, item));
    EXPECT_EQ(item, nullptr);
    bool added = false;
    TKeyItem* a = list->FindOrAddEx(kA, added);
    EXPECT_TRUE(added);
    EXPECT_NE(dynamic_cast<TTaggedItem*>(a), nullptr) << "made by the derived NewItem";
    // The second call must also set the flag back: added is still true from the call before.
    EXPECT_EQ(list->FindOrAddEx(kA, added), a);
    EXPECT_FALSE(added);
    TKeyItem* other = list->FindOrAdd(kAlsoHash41);
    EXPECT_NE(other, a);
    EXPECT_TRUE(list->Find(kA, item));
    EXPECT_EQ(item, a);
    EXPECT_TRUE(list->Exists(kAlsoHash41));
    EXPECT_FALSE(list->Exists(u"a")) << "keys are case-sensitive";
    // Both keys hash to 0x41, so only the comparison of the whole key keeps them apart in the
    // shared chain.
    EXPECT_EQ(Keys(a->Bucket()), (std::vector<std::u16string>{kA, kAlsoHash41}));
    EXPECT_EQ(a->Bucket()->Owner(), list.get());
}

// The cache remembers a miss as well as a hit. The first Exists hashes, the second and the
// addition reuse that result, and the new item then replaces the cached miss; otherwise the last
// FindOrAdd would add a second item.
TEST_F(THashListTest, RepeatedLookupOfAMissingKeyHashesOnce) {
    EXPECT_FALSE(list->Exists(kA));
    EXPECT_FALSE(list->Exists(kA));
    EXPECT_EQ(list->Hashes, 1);
    bool added = false;
    TKeyItem* item = list->FindOrAddEx(kA, added);
    EXPECT_TRUE(added);
    EXPECT_EQ(list->Hashes, 1);
    EXPECT_EQ(Keys(item->Bucket()), std::vector<std::u16string>{kA}) << "exactly one item";
    EXPECT_EQ(list->FindOrAdd(kA), item);
    EXPECT_EQ(list->Hashes, 1);
    // The cache holds a single key: asking for another one hashes (2) and pushes kA out, so kA
    // hashes again (3).
    list->Exists(kHash250);
    list->Exists(kA);
    EXPECT_EQ(list->Hashes, 3);
}

TEST_F(THashListTest, RemoveFreesTheItemButNotItsObjectsAndEmptiesTheCache) {
    TKeyItem* item = list->FindOrAdd(kA);
    TRef<TNamed> object = MakeRef<TNamed>("object", &released);
    item->Add(object.get());
    int hashes = list->Hashes;
    EXPECT_TRUE(list->Remove(kA));
    EXPECT_EQ(list->Removed, 1);
    EXPECT_TRUE(released.empty());
    // The count of 1 is the test's own TRef: an item refers to its objects without counting a
    // reference.
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_FALSE(list->Exists(kA));
    // Remove itself took the cached hash; the one extra call comes from Exists. A cache left
    // filled would still point at the freed item.
    EXPECT_EQ(list->Hashes, hashes + 1) << "the cache was emptied";
    EXPECT_FALSE(list->Remove(kA));
    // The bucket outlives its last item, so pointers to it stay valid and its ends read as null.
    EXPECT_EQ(list->Bucket(0x41), list->GetBucket(0x41));
    EXPECT_EQ(list->Bucket(0x41)->Oldest(), nullptr);
}

TEST_F(THashListTest, UnlinksItemsFromAnyPlaceInTheChain) {
    // All four units end in the low byte 0x41 and so share one bucket.
    const std::u16string keys[] = {kA, kAlsoHash41, u"\u0241", u"\u0341"};
    for (const auto& key : keys)
        list->FindOrAdd(key);
    // Removes from the middle and then the newest end; further down the oldest item goes while one
    // follows it, and at last the only one left.
    list->Remove(keys[1]);
    list->Remove(keys[3]);
    THashItem* bucket = list->Bucket(0x41);
    EXPECT_EQ(Keys(bucket), (std::vector<std::u16string>{keys[0], keys[2]}));
    for (int i = 0; i < 4; ++i) {
        list->Exists(kHash250); // moves the cache away
        EXPECT_EQ(list->Exists(keys[i]), i % 2 == 0) << i;
    }
    EXPECT_EQ(bucket->Newest()->Key(), keys[2]);
    EXPECT_EQ(bucket->Newest()->Older(), bucket->Oldest());
    list->Remove(keys[0]);
    list->Remove(keys[2]);
    EXPECT_EQ(bucket->Oldest(), nullptr);
    EXPECT_EQ(bucket->Newest(), nullptr);
}

TEST_F(THashListTest, OfTwoItemsWithOneKeyTheFirstInsertedIsFound) {
    TKeyItem* first = list->FindOrAdd(kA);
    // Calling NewItem directly passes by the search for an existing key, which is how a duplicate
    // gets into the chain.
    TKeyItem* second = list->NewItem(first->Bucket(), kA);
    list->Exists(kHash250); // moves the cache away
    TKeyItem* found = nullptr;
    EXPECT_TRUE(list->Find(kA, found));
    EXPECT_EQ(found, first);
    // Takes out just one item, the one Find would give, and so uncovers the second.
    list->Remove(kA);
    EXPECT_TRUE(list->Find(kA, found));
    EXPECT_EQ(found, second);
}

// Keys equal without regard to ASCII case; every key in one bucket, so that the looser
// comparison decides alone.
class TCaselessHashList : public THashList {
public:
    TCaselessHashList() : THashList(1) { UseChainWalk(); }
    bool SameKey(std::u16string_view a, std::u16string_view b) override {
        // The sizes are compared first because std::equal reads as many units of b as a has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](char16_t x, char16_t y) { return (x | 0x20) == (y | 0x20); });
    }
};

TEST_F(THashListTest, AListWithItsOwnKeyComparisonWalksTheChain) {
    TRef<TCaselessHashList> caseless = MakeRef<TCaselessHashList>();
    TKeyItem* item = caseless->FindOrAdd(u"Show");
    caseless->Exists(u"other"); // moves the cache away
    TKeyItem* found = nullptr;
    EXPECT_TRUE(caseless->Find(u"sHOW", found));
    EXPECT_EQ(found, item);
}

// The bucket order is 250, 65, 0. The unit 0x0141 is narrowed to the char 0x41, so both items of
// bucket 65 log "A" and their order among themselves is not tested.
TEST_F(THashListTest, ClearAllGoesFromTheLastBucketAndReleasesOnRequest) {
    for (const auto& key : {kA, kHash250, kAlsoHash41, kHash251}) {
        TKeyItem* item = list->FindOrAdd(key);
        item->Add(New<TNamed>(std::string(key.begin(), key.end()), &released));
    }
    list->ClearAll(true);
    EXPECT_EQ(released, (std::vector<std::string>{"\xFA", "A", "A", "\x0F\x0B"}));
    EXPECT_FALSE(list->Exists(kA));
    EXPECT_EQ(list->Removed, 4);

    TRef<TNamed> kept = MakeRef<TNamed>("kept", &released);
    list->FindOrAdd(kA)->Add(kept.get());
    list->ClearAll(false);
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_FALSE(list->Exists(kA));
}

TEST_F(THashListTest, DisposeFreesItemsWithoutReleasingTheirObjects) {
    TRef<TNamed> kept = MakeRef<TNamed>("kept", &released);
    list->FindOrAdd(kA)->Add(kept.get());
    list->FindOrAdd(kHash251)->Add(kept.get());
    // Drops the only reference to the list and thereby disposes of it.
    list.Reset();
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(kept->RefCount(), 1);
}

TEST_F(THashListTest, KeyItemWithoutABucketIsAnAssertion) {
    EXPECT_THROW((void)New<TKeyItem>(nullptr, kA), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvHashLists.cpp"));
}

} // namespace
