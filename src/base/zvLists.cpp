/*
 * Keeps object pointers in an array whose length is the capacity, while FCount marks the part in
 * use. Add, Insert and SetItem get their room from Grow, and the methods that shrink the list
 * reset the slots they give up to nullptr, so later growth within the capacity exposes empty
 * slots. Reading a bad index through Get yields nullptr, whereas Put asserts. Sorting is left to
 * sorter objects that work on the list itself.
 */
#include "base/zvLists.h"

#include "base/zpAssertions.h"
#include "base/zvSort.h"

#include <algorithm>
#include <utility>

namespace {

// Starting from 0 the steps are 4, 8, 12, 28, 44, 60, 76, 152 and so on.
int32_t NextCapacity(int32_t capacity) {
    if (capacity <= 8)
        return capacity + 4;
    if (capacity <= 64)
        return capacity + 16;
    return capacity * 2;
}

} // namespace

void TList::Dispose() {
    Clear();
    TRefObject::Dispose();
}

void TList::Clear() {
    FCount = 0;
    // Swapping with a temporary gives the array's memory back, so the capacity is 0 afterwards.
    TDynObjectArray().swap(FItems);
}

void TList::ClearAndFree() {
    // Read through Get: a release may still change the list.
    for (int32_t i = 0; i < FCount; ++i)
        Free(Get(i));
    Clear();
}

void TList::DetachAndFree() {
    TDynObjectArray items;
    // The array is taken out before the first release, so code run by a release finds the list
    // empty and can fill it again without disturbing this loop.
    items.swap(FItems);
    FCount = 0;
    for (TRefObject* item : items)
        Free(item);
}

void TList::SetCount(int32_t n) {
    if (n == FCount || n < 0 || n > MaxListCount)
        return;
    // Grows to exactly n, without the spare room Grow would add; shrinking keeps the capacity.
    if (n > Capacity())
        FItems.resize(n, nullptr);
    else if (n < FCount)
        std::fill(FItems.begin() + n, FItems.begin() + FCount, nullptr);
    FCount = n;
}

bool TList::Grow(int32_t n) {
    // Written as a subtraction because FCount + n could overflow for a large n.
    if (n <= 0 || n > MaxListCount - FCount)
        return false;
    FCount += n;
    int32_t capacity = Capacity();
    if (capacity < FCount) {
        while (capacity < FCount)
            capacity = NextCapacity(capacity);
        FItems.resize(capacity, nullptr);
    }
    return true;
}

TRefObject* TList::Get(int32_t index) const {
    return index >= 0 && index < FCount ? FItems[index] : nullptr;
}

void TList::Put(int32_t index, TRefObject* item) {
    ZV_ASSERT_MSG(index >= 0 && index < FCount, "List index out of bounds");
    FItems[index] = item;
}

void TList::SetItem(int32_t index, TRefObject* item) {
    ZV_ASSERT_MSG(index >= 0, "Negative list index");
    // Index 5 on a list of 2 grows it by 4, leaving slots 2 to 4 as nullptr. If Grow refuses, the
    // count stays and the check in Put fails.
    if (index >= FCount)
        Grow(index - FCount + 1);
    Put(index, item);
}

int32_t TList::Add(TRefObject* item) {
    if (!Grow(1))
        return -1;
    FItems[FCount - 1] = item;
    return FCount - 1;
}

bool TList::Insert(int32_t index, TRefObject* item) {
    if (index < 0 || index > FCount || !Grow(1))
        return false;
    // Grow has already counted the new slot, so the old items end at FCount - 1. They move from
    // the back, as the ranges overlap.
    std::move_backward(FItems.begin() + index, FItems.begin() + FCount - 1, FItems.begin() + FCount);
    FItems[index] = item;
    return true;
}

void TList::Delete(int32_t index) {
    if (index < 0 || index >= FCount)
        return;
    std::move(FItems.begin() + index + 1, FItems.begin() + FCount, FItems.begin() + index);
    FItems[--FCount] = nullptr;
}

int32_t TList::IndexOf(const TRefObject* item) const {
    auto end = FItems.begin() + FCount;
    auto found = std::find(FItems.begin(), end, item);
    return found == end ? -1 : int32_t(found - FItems.begin());
}

void TList::Exchange(int32_t i, int32_t j) {
    TRefObject* item = Get(i);
    Put(i, Get(j));
    Put(j, item);
}

TRefObject* TList::Extract(int32_t index) {
    TRefObject* item = Get(index);
    Delete(index);
    return item;
}

int32_t TList::Remove(const TRefObject* item) {
    int32_t index = IndexOf(item);
    // An item that was not found gives -1, which Delete ignores.
    Delete(index);
    return index;
}

void TList::Sort(TListSortCompare compare) {
    TRef<TListSorter> sorter(New<TListSorter>(this, compare));
    // Both bounds are inclusive; an empty list passes 0 and -1.
    sorter->SortRange(0, FCount - 1);
}

void TList::SortByMethod(const TListSortMethod& compare) {
    TRef<TListSorter2> sorter(New<TListSorter2>(this, compare));
    sorter->SortRange(0, FCount - 1);
}

void ClearAndFreeList(TList*& list) {
    struct TRestore {
        TList*& Variable;
        TList* Value;
        ~TRestore() { Variable = Value; }
    } restore{list, std::exchange(list, nullptr)};
    if (restore.Value)
        restore.Value->ClearAndFree();
}
