/*
 * Exercises a list of plain object pointers: growth, bounds, moving items, searching, sorting and
 * the calls that release what it holds. The fixture keeps one reference per item in owned and
 * hands the list a bare pointer, while each disposal adds an id to released. An empty released
 * therefore shows that a list operation left its items alone. Tests that want the list to release
 * items first detach or add a reference. The last classes act while being released, to check what
 * the list and its variable look like at that moment.
 */
#include "base/zvLists.h"

#include "base/zpExceptions.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// An item that records its disposal in a shared log.
class TLogged : public TRefObject {
public:
    TLogged(int id, std::vector<int>* log) : Id(id), FLog(log) {}
    void Dispose() override {
        FLog->push_back(Id);
        TRefObject::Dispose();
    }
    int Id;

private:
    std::vector<int>* FLog;
};

class TDerivedLogged : public TLogged {
public:
    using TLogged::TLogged;
};

class TListTest : public testing::Test {
protected:
    // owned adopts the reference that New returns, so an item's count stays 1 while it sits in the
    // list. Rejected items, such as those passed to a failing Put, are cleaned up the same way.
    TLogged* Item(int id) {
        TLogged* item = New<TLogged>(id, &released);
        owned.emplace_back(item);
        return item;
    }
    // A list of fresh items with the given ids.
    void Fill(std::initializer_list<int> ids) {
        for (int id : ids)
            list->Add(Item(id));
    }
    // Null slots show up as -1. The cast is unchecked, so call this just on lists that hold
    // TLogged items or nulls.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto* item = static_cast<TLogged*>(list->Get(i));
            ids.push_back(item ? item->Id : -1);
        }
        return ids;
    }

    DebugCapture capture;
    // Must be declared before owned: members go in reverse order, and the items still write their
    // ids here when owned lets them go.
    std::vector<int> released;
    std::vector<TRef<TLogged>> owned;
    TRef<TList> list = MakeRef<TList>();
};

TEST_F(TListTest, GrowsFromEmptyThroughTheCapacitySteps) {
    std::vector<int32_t> capacities;
    for (int i = 0; i < 152; ++i) {
        list->Add(nullptr);
        if (capacities.empty() || capacities.back() != list->Capacity())
            capacities.push_back(list->Capacity());
    }
    // Capacity rises by 4 up to 12, by 16 up to 76, and then doubles to 152. The 77th Add causes
    // that last step, and the remaining adds fill it without growing again.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152}));
    EXPECT_EQ(list->Count(), 152);
}

TEST_F(TListTest, GrowRefusesEmptyAndOversizedSteps) {
    EXPECT_FALSE(list->Grow(0));
    EXPECT_FALSE(list->Grow(-1));
    EXPECT_FALSE(list->Grow(TList::MaxListCount + 1));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(list->Grow(30));
    EXPECT_EQ(list->Count(), 30);
    // Follows the same steps as Add: 4, 8, 12, 28, 44, the first that holds 30.
    EXPECT_EQ(list->Capacity(), 44);
    // With 30 items present this asks for MaxListCount + 1 in total, one past the limit, and must
    // leave the count as it was.
    EXPECT_FALSE(list->Grow(TList::MaxListCount - 29));
    EXPECT_EQ(list->Count(), 30);
}

TEST_F(TListTest, SetCountGrowsExactlyAndNeverShortensTheArray) {
    // Growing through SetCount allocates exactly 5 slots instead of rounding up to 8, and fills
    // them with nulls.
    list->SetCount(5);
    EXPECT_EQ(list->Capacity(), 5);
    Fill({1, 2});
    EXPECT_EQ(Ids(), (std::vector<int>{-1, -1, -1, -1, -1, 1, 2}));
    list->SetCount(-1);
    list->SetCount(TList::MaxListCount + 1);
    EXPECT_EQ(list->Count(), 7);
    int32_t capacity = list->Capacity();
    // Cuts off the slots holding 1 and 2. Raising the count again must show nulls there, not the
    // old pointers.
    list->SetCount(5);
    EXPECT_EQ(list->Capacity(), capacity);
    list->SetCount(7);
    EXPECT_EQ(Ids(), (std::vector<int>{-1, -1, -1, -1, -1, -1, -1})) << "dropped slots are cleared";
    EXPECT_TRUE(released.empty());
}

TEST_F(TListTest, GetAnswersNilOutsideTheList) {
    Fill({1, 2});
    EXPECT_EQ(list->Get(-1), nullptr);
    EXPECT_EQ(list->Get(2), nullptr);
    EXPECT_EQ(list->First(), owned[0].get());
    EXPECT_EQ(list->Last(), owned[1].get());
    list->Clear();
    EXPECT_EQ(list->First(), nullptr);
    EXPECT_EQ(list->Last(), nullptr);
}

TEST_F(TListTest, PutOutsideTheListAssertsAndStoresNothing) {
    Fill({1});
    // Index 1 equals the count but lies within the 4 allocated slots, so this also proves that Put
    // checks against the count and not the capacity.
    for (int32_t index : {-1, 1}) {
        EXPECT_THROW(list->Put(index, Item(9)), EAbort);
        EXPECT_EQ(Ids(), std::vector<int>{1});
        EXPECT_EQ(list->Capacity(), 4);
    }
    EXPECT_TRUE(HasAssertionFrom(capture, "zvLists.cpp"));
}

TEST_F(TListTest, SetItemGrowsTheListAndRefusesNegativeIndexes) {
    // Writing at index 2 of an empty list makes the count 3, with nulls in slots 0 and 1.
    list->SetItem(2, Item(3));
    EXPECT_EQ(Ids(), (std::vector<int>{-1, -1, 3}));
    list->SetItem(0, Item(1));
    EXPECT_EQ(Ids(), (std::vector<int>{1, -1, 3}));
    EXPECT_THROW(list->SetItem(-1, Item(9)), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvLists.cpp"));
    EXPECT_EQ(list->Count(), 3);
}

TEST_F(TListTest, InsertAcceptsEveryPositionUpToTheCount) {
    Fill({2, 4});
    EXPECT_TRUE(list->Insert(0, Item(1)));
    EXPECT_TRUE(list->Insert(2, Item(3)));
    EXPECT_TRUE(list->Insert(4, Item(5)));
    // The list has five items by now, so 5 would still be accepted as the end position and 6 is
    // the first index refused.
    EXPECT_FALSE(list->Insert(6, Item(9)));
    EXPECT_FALSE(list->Insert(-1, Item(9)));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(TListTest, DeleteMovesItemsDownAndClearsTheVacatedSlot) {
    Fill({1, 2, 3});
    list->Delete(3);
    list->Delete(-1);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    list->Delete(0);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3}));
    // Brings the slot freed by the move back into view; a stale pointer to item 3 would appear
    // here had Delete not cleared it.
    list->SetCount(3);
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3, -1}));
    EXPECT_TRUE(released.empty());
}

TEST_F(TListTest, IndexOfMatchesIdentityNotEquality) {
    Fill({1, 2, 1});
    TLogged* equal = Item(2);
    EXPECT_EQ(list->IndexOf(equal), -1);
    EXPECT_EQ(list->IndexOf(owned[1].get()), 1);
    list->Add(owned[1].get());
    EXPECT_EQ(list->IndexOf(owned[1].get()), 1) << "the first occurrence";
    EXPECT_EQ(list->IndexOf(nullptr), -1);
}

TEST_F(TListTest, ExchangeExtractAndRemoveKeepTheItems) {
    Fill({1, 2, 3, 4});
    list->Exchange(0, 3);
    EXPECT_EQ(Ids(), (std::vector<int>{4, 2, 3, 1}));
    // Extract takes item 2 out of {4, 2, 3, 1}, which moves item 3 to index 1, the position Remove
    // then reports. A second Remove finds nothing and gives -1.
    EXPECT_EQ(list->Extract(1), owned[1].get());
    EXPECT_EQ(list->Extract(7), nullptr);
    EXPECT_EQ(list->Remove(owned[2].get()), 1);
    EXPECT_EQ(list->Remove(owned[2].get()), -1);
    EXPECT_EQ(Ids(), (std::vector<int>{4, 1}));
    EXPECT_TRUE(released.empty());
}

TEST_F(TListTest, FindByClassMatchesDerivedClasses) {
    // A TList is a TRefObject but no TLogged, so the search has to step over index 0.
    TRef<TList> other = MakeRef<TList>();
    list->Add(other.get());
    Fill({1});
    int32_t index = -1;
    EXPECT_TRUE(list->FindByClass<TLogged>(index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list->FindByClass<TDerivedLogged>(index));
    // After a miss the index equals the count, so callers must test the result and not look for
    // -1.
    EXPECT_EQ(index, 2);
    TDerivedLogged* derived = New<TDerivedLogged>(2, &released);
    owned.emplace_back(derived);
    list->Add(derived);
    EXPECT_TRUE(list->FindByClass<TLogged>(index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(list->FindByClass<TDerivedLogged>(index));
    EXPECT_EQ(index, 2);
}

int32_t CompareIds(TRefObject* a, TRefObject* b) {
    // The sign of the difference gives the order; with ids this small the subtraction cannot
    // overflow.
    return static_cast<TLogged*>(a)->Id - static_cast<TLogged*>(b)->Id;
}

TEST_F(TListTest, SortsByFunctionAndByMethod) {
    Fill({5, 3, 9, 1, 3, 7});
    list->Sort(CompareIds);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 3, 5, 7, 9}));
    int calls = 0;
    // Swapping the arguments reverses the order. The counter shows that a callable with captured
    // state is really invoked.
    list->SortByMethod([&calls](TRefObject* a, TRefObject* b) {
        ++calls;
        return CompareIds(b, a);
    });
    EXPECT_EQ(Ids(), (std::vector<int>{9, 7, 5, 3, 3, 1}));
    EXPECT_GT(calls, 0);
    list->Clear();
    list->Sort(CompareIds);
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(TListTest, DisposeAndClearNeverReleaseTheItems) {
    Fill({1, 2});
    list->Clear();
    EXPECT_EQ(list->Capacity(), 0);
    Fill({3});
    list.Reset();
    EXPECT_TRUE(released.empty());
    // The one reference left belongs to owned, which shows that the list neither took nor dropped
    // any.
    EXPECT_EQ(owned[0]->RefCount(), 1);
}

TEST_F(TListTest, ClearAndFreeReleasesEachItemInIndexOrder) {
    Fill({1, 2, 3});
    list->Add(nullptr);
    // Gives up each reference without dropping it, so the list's release is the last one. Without
    // this, owned would release the items a second time.
    for (auto& item : owned)
        item.Detach();
    list->ClearAndFree();
    EXPECT_EQ(released, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Capacity(), 0);
}

TEST_F(TListTest, ReleasingDropsOneReferenceOnly) {
    Fill({1});
    owned[0]->AddRef(); // the list's own reference
    list->ClearAndFree();
    EXPECT_TRUE(released.empty());
    // The count went from 1 to 2 and back, so the item was not disposed.
    EXPECT_EQ(owned[0]->RefCount(), 1);
}

// Adds a new item to a list when it is released.
class TAddsOnRelease : public TRefObject {
public:
    explicit TAddsOnRelease(TList* list) : FList(list) {}
    void Dispose() override {
        // The list itself serves as a non-null value to add. Adding takes no reference, so this
        // makes no cycle.
        FList->Add(FList);
        TRefObject::Dispose();
    }

private:
    TList* FList;
};

TEST_F(TListTest, DetachAndFreeKeepsWhatItemsAddWhileTheyGo) {
    list->Add(New<TAddsOnRelease>(list.get()));
    list->Add(New<TAddsOnRelease>(list.get()));
    // The old items have to leave the list before they are released. Clearing afterwards would
    // wipe out the two entries added during the releases.
    list->DetachAndFree();
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Get(0), list.get());
    EXPECT_EQ(list->Get(1), list.get());
}

// Records the list variable it sees when released; may raise from its clean-up.
class TWatchesVariable : public TRefObject {
public:
    // Takes the address of the variable, so Dispose reads its value at release time and not the
    // one at creation.
    TWatchesVariable(TList** variable, bool raises) : FVariable(variable), FRaises(raises) {}
    // Public so that the raising kind can live on the stack: a clean-up that raises leaves the memory to its owner.
    ~TWatchesVariable() override = default;
    void Dispose() override {
        Seen = *FVariable;
        TRefObject::Dispose();
        if (FRaises)
            throw std::runtime_error("release failed");
    }
    static inline TList* Seen = nullptr;

private:
    TList** FVariable;
    bool FRaises;
};

TEST_F(TListTest, ClearAndFreeListHidesTheListFromItsItems) {
    TList* variable = list.get();
    // Starts from a non-null value, so that finding nullptr later proves Dispose ran and saw the
    // variable cleared.
    TWatchesVariable::Seen = list.get();
    list->Add(New<TWatchesVariable>(&variable, false));
    ClearAndFreeList(variable);
    EXPECT_EQ(TWatchesVariable::Seen, nullptr);
    EXPECT_EQ(variable, list.get());
    EXPECT_EQ(list->Count(), 0);

    TList* none = nullptr;
    ClearAndFreeList(none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(TListTest, ClearAndFreeListRestoresTheVariableWhenAReleaseRaises) {
    TList* variable = list.get();
    TWatchesVariable raising(&variable, true);
    list->Add(&raising);
    // The item throws a runtime_error, yet the caller receives EAbort, and the variable must point
    // to the list again by then.
    EXPECT_THROW(ClearAndFreeList(variable), EAbort);
    EXPECT_EQ(TWatchesVariable::Seen, nullptr);
    EXPECT_EQ(variable, list.get());
}

} // namespace
