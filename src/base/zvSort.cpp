/*
 * Sorts and searches items that are reached by index alone, through a compare and an exchange
 * operation. TSorter sorts with a plain quicksort and looks keys up by bisection. TSortCallbacks
 * wraps its function pointers in TCallbackSort, which picks selection sort for short ranges,
 * quicksort for longer ones and heap sort when the nesting gets too deep. Both share Partition.
 * Equal items may change order, except in BubbleSort.
 */
#include "base/zvSort.h"

namespace {

// One partition pass over lo..hi around the middle item. The pivot is referred to by its
// index, which follows the item across an exchange. Leaves i and j where the scans met.
template <class TItems> void Partition(TItems& items, int32_t lo, int32_t hi, int32_t& i, int32_t& j) {
    i = lo;
    j = hi;
    int32_t p = lo + (hi - lo) / 2;
    do {
        while (items.Compare(i, p) < 0)
            ++i;
        while (items.Compare(j, p) > 0)
            --j;
        // The scans stop at equal items too, and i may equal j, so Exchange must accept the same
        // index twice. For 3, 1, 2 the pivot is the 1: the first exchange gives 1, 3, 2 with i = 1
        // and j = 0.
        if (i <= j) {
            if (i == p)
                p = j;
            else if (j == p)
                p = i;
            items.Exchange(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
}

constexpr int32_t kSelectionSortSpan = 15; // hi - lo for at most 16 items
// Levels of nested QuickSort calls allowed; the loop over the right part spends none.
constexpr int32_t kQuickSortBudget = 32;

class TCallbackSort {
public:
    explicit TCallbackSort(const TSortCallbacks& callbacks) : FCallbacks(callbacks) {}

    int32_t Compare(int32_t i, int32_t j) const { return FCallbacks.CompareFunc(FCallbacks.CompareData, i, j); }
    void Exchange(int32_t i, int32_t j) const { FCallbacks.ExchangeFunc(FCallbacks.ExchangeData, i, j); }

    void SelectionSort(int32_t lo, int32_t hi) const {
        for (; hi > lo; --hi) {
            int32_t m = hi;
            // Finds the greatest item for position hi; on a tie with hi it stays, which saves an
            // exchange.
            for (int32_t e = lo; e < hi; ++e)
                if (Compare(m, e) < 0)
                    m = e;
            if (m != hi)
                Exchange(m, hi);
        }
    }

    void QuickSort(int32_t lo, int32_t hi, int32_t budget) const {
        while (lo < hi) {
            int32_t i, j;
            Partition(*this, lo, hi, i, j);
            if (j - lo <= kSelectionSortSpan)
                SelectionSort(lo, j);
            else if (budget != 0)
                QuickSort(lo, j, budget - 1);
            else
                HeapSort(lo, j);
            // The right part is handled by the loop, so just the left part nests.
            lo = i;
        }
    }

    // Max-heap rooted at lo; the children of node k are 2k - lo + 1 and 2k - lo + 2.
    void HeapSort(int32_t lo, int32_t hi) const {
        // Starts at the last node with a child: for lo = 10 and hi = 15 that is 12, whose first
        // child is 15.
        for (int32_t k = lo + (hi - lo - 1) / 2; k >= lo; --k)
            SiftDown(k, lo, hi);
        while (hi > lo) {
            // The greatest item moves behind the shrinking heap, and the new root sinks to its
            // place.
            Exchange(lo, hi);
            --hi;
            SiftDown(lo, lo, hi);
        }
    }

private:
    void SiftDown(int32_t k, int32_t lo, int32_t hi) const {
        for (;;) {
            int32_t c = k + (k - lo) + 1;
            if (c > hi)
                return;
            if (c < hi && Compare(c, c + 1) < 0)
                ++c;
            if (Compare(k, c) >= 0)
                return;
            Exchange(k, c);
            k = c;
        }
    }

    // A reference, so the callbacks must outlive this object.
    const TSortCallbacks& FCallbacks;
};

} // namespace

void TSorter::Sort() {
    int32_t count = GetCount();
    if (count >= 2)
        SortRange(0, count - 1);
}

void TSorter::SortRange(int32_t lo, int32_t hi) {
    while (lo < hi) {
        int32_t i, j;
        Partition(*this, lo, hi, i, j);
        if (lo < j)
            SortRange(lo, j);
        lo = i;
    }
}

bool TSorter::Find(const void* key, int32_t& index) {
    return FindRange(key, 0, GetCount() - 1, index);
}

// Needs a range sorted in CompareKey's order. When the key is absent, index is where it would be
// inserted: among 10, 20, 30, 40 the key 25 gives 2 and 45 gives 4. Among equal items, whichever
// is hit first is returned.
bool TSorter::FindRange(const void* key, int32_t lo, int32_t hi, int32_t& index) {
    for (;;) {
        int32_t d = hi - lo;
        // Reached for an empty range alone; longer ranges end at d of 0 or 1 below.
        if (d < 0) {
            index = lo;
            return false;
        }
        int32_t mid = d == 1 ? lo : lo + d / 2;
        int32_t r = CompareKey(key, mid);
        // With two items left, the second is tried here instead of in another round.
        if (d == 1 && r > 0) {
            mid = hi;
            r = CompareKey(key, hi);
        }
        if (r == 0 || d <= 1) {
            index = r > 0 ? mid + 1 : mid;
            return r == 0;
        }
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
}

void TSortCallbacks::Init(TSortCompareFunc compare, void* compareData, TSortExchangeFunc exchange, void* exchangeData) {
    CompareFunc = compare;
    CompareData = compareData;
    ExchangeFunc = exchange;
    ExchangeData = exchangeData;
}

void TSortCallbacks::Sort(int32_t lo, int32_t hi) const {
    TCallbackSort sort(*this);
    if (hi - lo <= kSelectionSortSpan)
        sort.SelectionSort(lo, hi);
    else
        sort.QuickSort(lo, hi, kQuickSortBudget);
}

// Passes run down and up in turn, and the number of exchanges is returned: 3, 1, 2 takes 2.
int32_t TSortCallbacks::BubbleSort(int32_t lo, int32_t hi) const {
    TCallbackSort sort(*this);
    int32_t a = lo + 1;
    int32_t last = hi;
    int32_t count = 0;
    auto step = [&](int32_t c) {
        if (sort.Compare(c - 1, c) > 0) {
            sort.Exchange(c - 1, c);
            ++count;
            last = c;
        }
    };
    while (hi >= a) {
        for (int32_t c = hi; c >= a; --c)
            step(c);
        // Items before the last exchange are settled, so the next pass starts after it; a pass
        // without exchanges empties the range and ends the loop.
        a = last + 1;
        for (int32_t c = a; c <= hi; ++c)
            step(c);
        hi = last - 1;
    }
    return count;
}
