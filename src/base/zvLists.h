// TList: the growable list of object references on which the system's containers stand.
//
// A list owns nothing by default: Clear, Delete and Dispose leave the items alone; only
// ClearAndFree and DetachAndFree release them (each item loses one reference).
#pragma once

#include "base/SysObj2.h"

#include <cstdint>
#include <functional>

// Compares two items: negative, 0 or positive as a sorts before, with or after b.
using TListSortCompare = int32_t (*)(TRefObject* a, TRefObject* b);
// The same as a method bound to its object.
using TListSortMethod = std::function<int32_t(TRefObject* a, TRefObject* b)>;

class TList : public TRefObject {
public:
    // The largest count; a count of MaxListCount + 1 is refused.
    static constexpr int32_t MaxListCount = 0x7FFFFFE;

    void Dispose() override;

    void Clear();
    void ClearAndFree();
    void DetachAndFree();

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return int32_t(FItems.size()); }
    void SetCount(int32_t n);
    bool Grow(int32_t n);

    TRefObject* Get(int32_t index) const;
    void Put(int32_t index, TRefObject* item);
    virtual void SetItem(int32_t index, TRefObject* item);
    int32_t Add(TRefObject* item);
    bool Insert(int32_t index, TRefObject* item);
    void Delete(int32_t index);
    int32_t IndexOf(const TRefObject* item) const;
    TRefObject* First() const { return Get(0); }
    TRefObject* Last() const { return Get(FCount - 1); }
    void Exchange(int32_t i, int32_t j);
    [[nodiscard]] TRefObject* Extract(int32_t index);
    int32_t Remove(const TRefObject* item);

    // First item that is a T (or derived from T): true with its index, else false with index = Count().
    template <class T> bool FindByClass(int32_t& index) const {
        for (index = 0; index < FCount; ++index)
            if (dynamic_cast<const T*>(FItems[index]))
                return true;
        return false;
    }

    void Sort(TListSortCompare compare);
    void SortByMethod(const TListSortMethod& compare);

private:
    TDynObjectArray FItems; // its length is the capacity; slots from FCount on hold nullptr
    int32_t FCount = 0;
};

// Sets list to nullptr, then releases its items and the list is restored, also when a release
// raises: code reached from the items' clean-up sees no list.
void ClearAndFreeList(TList*& list);
