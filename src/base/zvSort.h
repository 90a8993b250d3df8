// Sorting and binary search over anything indexable.
//
// TSorter works through four abstract operations (count, compare of two items, compare of a
// key with an item, exchange); TListSorter and TListSorter2 implement them over a TList.
// TSortCallbacks sorts an index range through a compare and an exchange callback.
#pragma once

#include "base/SysObj2.h"
#include "base/zvLists.h"

#include <cstdint>
#include <utility>

class TSorter : public TRefObject {
public:
    virtual int32_t GetCount() = 0;
    // Negative, 0 or positive as item i sorts before, with or after item j.
    virtual int32_t Compare(int32_t i, int32_t j) = 0;
    // The same for a key against item i.
    virtual int32_t CompareKey(const void* key, int32_t i) = 0;
    virtual void Exchange(int32_t i, int32_t j) = 0;

    // Quicksort, not stable; ranges are inclusive.
    virtual void Sort();
    virtual void SortRange(int32_t lo, int32_t hi);
    // Binary search: true when an item compares equal to the key, index is then that item's;
    // else index is where the key would be inserted to keep the order.
    virtual bool Find(const void* key, int32_t& index);
    virtual bool FindRange(const void* key, int32_t lo, int32_t hi, int32_t& index);
};

// Sorter over a list's items; the key of CompareKey is an item reference (TRefObject*).
template <class TCompare> class TListSorterOf : public TSorter {
public:
    TListSorterOf(TList* list, TCompare compare) : FList(list), FCompare(std::move(compare)) {}

    int32_t GetCount() override { return FList->Count(); }
    int32_t Compare(int32_t i, int32_t j) override { return FCompare(FList->Get(i), FList->Get(j)); }
    int32_t CompareKey(const void* key, int32_t i) override {
        return FCompare(static_cast<TRefObject*>(const_cast<void*>(key)), FList->Get(i));
    }
    void Exchange(int32_t i, int32_t j) override { FList->Exchange(i, j); }

private:
    TList* FList;
    TCompare FCompare;
};

// Over a list with a compare function.
class TListSorter : public TListSorterOf<TListSortCompare> {
public:
    using TListSorterOf::TListSorterOf;
};

// Over a list with a compare method.
class TListSorter2 : public TListSorterOf<TListSortMethod> {
public:
    using TListSorterOf::TListSorterOf;
};

using TSortCompareFunc = int32_t (*)(void* data, int32_t i, int32_t j);
using TSortExchangeFunc = void (*)(void* data, int32_t i, int32_t j);

struct TSortCallbacks {
    TSortCompareFunc CompareFunc = nullptr;
    void* CompareData = nullptr;
    TSortExchangeFunc ExchangeFunc = nullptr;
    void* ExchangeData = nullptr;

    void Init(TSortCompareFunc compare, void* compareData, TSortExchangeFunc exchange, void* exchangeData);
    // Selection sort up to 16 items, else quicksort with a recursion budget of 32 and heapsort beyond it.
    void Sort(int32_t lo, int32_t hi) const;
    // Stable bidirectional bubble sort; returns the number of exchanges.
    int32_t BubbleSort(int32_t lo, int32_t hi) const;
};
