/*
 * Checks two sorting and searching schemes by comparing their results with the standard library's
 * and by recording the calls they make. TVectorSorter supplies count, compare, key compare and
 * exchange as overrides of TSorter, which sorts and searches through these alone; TCallbackItems
 * and TStableItems supply compare and exchange as plain functions with a data pointer for
 * TSortCallbacks. The recorded compares and probes let the tests tell which algorithm ran, not
 * just that the result is in order. Ranges are given by their first and last index, both included,
 * so an empty one ends before it starts.
 */
#include "base/zvSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

// A sorter over a vector of ints; the key of a search is a const int*.
class TVectorSorter : public TSorter {
public:
    explicit TVectorSorter(std::vector<int> values) : Values(std::move(values)) {}
    int32_t GetCount() override { return int32_t(Values.size()); }
    int32_t Compare(int32_t i, int32_t j) override {
        ++Compares;
        return Order(Values[i], Values[j]);
    }
    // The sign is that of the key against item i: negative means the key belongs before the item.
    // Swapping the two would turn the search the wrong way. Each probe is recorded so that a test
    // can see the path of a search.
    int32_t CompareKey(const void* key, int32_t i) override {
        Probes.push_back(i);
        return Order(*static_cast<const int*>(key), Values[i]);
    }
    void Exchange(int32_t i, int32_t j) override { std::swap(Values[i], Values[j]); }

    // Compares instead of subtracting, since a difference of two distant ints can overflow.
    static int32_t Order(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

    std::vector<int> Values;
    std::vector<int32_t> Probes;
    int64_t Compares = 0;
};

// The fixed seed makes equal arguments give equal values, so a test can call this again to get
// back the input it has already sorted. The range must be at least 1; values run from 0 to range -
// 1.
std::vector<int> RandomValues(int count, int range, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, range - 1);
    std::vector<int> values(count);
    for (int& value : values)
        value = pick(random);
    return values;
}

// Values that put the largest item of every range at its middle: each partition then splits
// off one item and hands the rest to the recursive left part.
std::vector<int> MiddleMaximumValues(int count) {
    // slot[p] is the original index of the item that would stand at position p after the exchanges
    // so far.
    std::vector<int> slot(count), values(count);
    std::iota(slot.begin(), slot.end(), 0);
    // Plays the sort backwards from the full range: the largest value left goes to the item now in
    // the middle, then moves to the end as a partition would move it. For count 4 the middles are
    // 1, 1, 0 and 0, the original indexes written are 1, 3, 0 and 2, and the result is 1, 3, 0, 2.
    for (int hi = count - 1; hi >= 0; --hi) {
        int mid = hi / 2;
        values[slot[mid]] = hi;
        std::swap(slot[mid], slot[hi]);
    }
    return values;
}

std::vector<int> Sorted(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(TSorterTest, SortsLikeStdSort) {
    for (int count : {0, 1, 2, 3, 7, 100, 2000}) {
        // A range of 2 gives long runs of equal values, a range of a million gives nearly distinct
        // ones.
        for (int range : {2, 1000000}) {
            std::vector<int> values = RandomValues(count, range, unsigned(count * 31 + range));
            TRef<TVectorSorter> sorter = MakeRef<TVectorSorter>(values);
            sorter->Sort();
            EXPECT_EQ(sorter->Values, Sorted(values)) << count << " values below " << range;
        }
    }
}

TEST(TSorterTest, SortRangeLeavesTheRestAlone) {
    TRef<TVectorSorter> sorter = MakeRef<TVectorSorter>(std::vector<int>{9, 5, 4, 3, 1, 0});
    // Both ends are included, so the items 5, 4, 3, 1 are sorted while 9 and 0 stay, although a
    // full sort would move both.
    sorter->SortRange(1, 4);
    EXPECT_EQ(sorter->Values, (std::vector<int>{9, 1, 3, 4, 5, 0}));
    // A range of one item and a range that ends before it starts must both leave the values alone.
    sorter->SortRange(3, 3);
    sorter->SortRange(4, 2);
    EXPECT_EQ(sorter->Values, (std::vector<int>{9, 1, 3, 4, 5, 0}));
}

struct TFindCase {
    const char* Name;
    std::vector<int> Values;
    int Key;
    // Lo and Hi are both part of the searched range. Index is the match, or else the place where
    // the key would have to be inserted, which is Lo for an empty range and Hi + 1 when the key is
    // after all items searched.
    int32_t Lo, Hi;
    bool Found;
    int32_t Index;
};

TEST(TSorterTest, FindRangeAnswersTheMatchOrTheInsertionIndex) {
    const TFindCase cases[] = {
        {"empty range", {1, 2}, 5, 1, 0, false, 1},
        {"one item after the key", {1, 7}, 5, 1, 1, false, 1},
        {"one item before the key", {1, 3}, 5, 1, 1, false, 2},
        {"one equal item", {5}, 5, 0, 0, true, 0},
        {"two items, key first", {4, 6}, 3, 0, 1, false, 0},
        {"two items, key equal to the first", {4, 6}, 4, 0, 1, true, 0},
        {"two items, key between", {4, 6}, 5, 0, 1, false, 1},
        {"two items, key equal to the second", {4, 6}, 6, 0, 1, true, 1},
        {"two items, key last", {4, 6}, 7, 0, 1, false, 2},
        {"middle hit", {1, 3, 5, 7, 9}, 5, 0, 4, true, 2},
        {"below all", {1, 3, 5, 7, 9}, 0, 0, 4, false, 0},
        {"above all", {1, 3, 5, 7, 9}, 10, 0, 4, false, 5},
        {"gap in the upper half", {1, 3, 5, 7, 9}, 8, 0, 4, false, 4},
        {"gap in the lower half", {1, 3, 5, 7, 9}, 2, 0, 4, false, 1},
        {"outside the searched range", {1, 3, 5, 7, 9}, 9, 0, 2, false, 3},
    };
    for (const TFindCase& c : cases) {
        TRef<TVectorSorter> sorter = MakeRef<TVectorSorter>(c.Values);
        // No case expects -7, so an index that was never written shows up as a failure.
        int32_t index = -7;
        EXPECT_EQ(sorter->FindRange(&c.Key, c.Lo, c.Hi, index), c.Found) << c.Name;
        EXPECT_EQ(index, c.Index) << c.Name;
    }
}

TEST(TSorterTest, FindSearchesTheWholeSorterAndReturnsTheFirstEqualProbed) {
    TRef<TVectorSorter> sorter = MakeRef<TVectorSorter>(std::vector<int>{2, 2, 2, 2, 2, 2, 2});
    int key = 2;
    int32_t index = -1;
    EXPECT_TRUE(sorter->Find(&key, index));
    // All items match, so the search over 0 to 6 ends at its first probe, the middle. The answer
    // is some equal item, not the leftmost one.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(sorter->Probes, std::vector<int32_t>{3});

    TRef<TVectorSorter> empty = MakeRef<TVectorSorter>(std::vector<int>{});
    EXPECT_FALSE(empty->Find(&key, index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(empty->Probes.empty());
}

TEST(TListSorterTest, SearchesListItemsWithAnItemAsKey) {
    class TNumber : public TRefObject {
    public:
        explicit TNumber(int value) : Value(value) {}
        int Value;
    };
    // The list is handed bare pointers; the vector of references keeps the numbers alive
    // throughout the test.
    TRef<TList> list = MakeRef<TList>();
    std::vector<TRef<TNumber>> numbers;
    for (int value : {40, 10, 30, 20}) {
        numbers.push_back(MakeRef<TNumber>(value));
        list->Add(numbers.back().get());
    }
    auto compare = [](TRefObject* a, TRefObject* b) {
        return TVectorSorter::Order(static_cast<TNumber*>(a)->Value, static_cast<TNumber*>(b)->Value);
    };
    // The plus turns the lambda into a plain function pointer; TListSorter2 below is given the
    // lambda itself.
    TRef<TListSorter> sorter = MakeRef<TListSorter>(list.get(), +compare);
    sorter->Sort();
    EXPECT_EQ(list->First(), numbers[1].get());
    EXPECT_EQ(list->Last(), numbers[0].get());
    TRef<TNumber> key = MakeRef<TNumber>(25);
    int32_t index = -1;
    EXPECT_FALSE(sorter->Find(key.get(), index));
    // The list now reads 10, 20, 30, 40, so 25 belongs before index 2. The search needs this
    // order, which is why Sort runs first.
    EXPECT_EQ(index, 2);
    TRef<TListSorter2> byMethod = MakeRef<TListSorter2>(list.get(), compare);
    EXPECT_TRUE(byMethod->Find(numbers[2].get(), index));
    EXPECT_EQ(index, 2);
}

// Items sorted through TSortCallbacks, with every callback recorded.
struct TCallbackItems {
    explicit TCallbackItems(std::vector<int> values) : Values(std::move(values)) {}
    std::vector<int> Values;
    std::vector<std::pair<int32_t, int32_t>> Compares;
    int Exchanges = 0;

    static int32_t Compare(void* data, int32_t i, int32_t j) {
        auto* items = static_cast<TCallbackItems*>(data);
        items->Compares.emplace_back(i, j);
        return TVectorSorter::Order(items->Values[i], items->Values[j]);
    }
    static void Exchange(void* data, int32_t i, int32_t j) {
        auto* items = static_cast<TCallbackItems*>(data);
        ++items->Exchanges;
        std::swap(items->Values[i], items->Values[j]);
    }
    // The callbacks keep the address of this object as their data, so it must stay alive and in
    // place while they are used.
    TSortCallbacks Callbacks() {
        TSortCallbacks callbacks;
        callbacks.Init(Compare, this, Exchange, this);
        return callbacks;
    }
    void Sort() { Callbacks().Sort(0, int32_t(Values.size()) - 1); }
};

TEST(TSortCallbacksTest, SortsLikeStdSort) {
    // 16, 17 and 18 lie around the size at which the algorithm changes.
    for (int count : {0, 1, 2, 16, 17, 18, 100, 5000}) {
        for (int range : {3, 1000000}) {
            TCallbackItems items{RandomValues(count, range, unsigned(count + range))};
            items.Sort();
            EXPECT_EQ(items.Values, Sorted(RandomValues(count, range, unsigned(count + range))))
                << count << " values below " << range;
        }
    }
}

TEST(TSortCallbacksTest, SelectionSortsUpToSixteenItemsAndPartitionsAbove) {
    TCallbackItems sixteen{RandomValues(16, 100, 1)};
    sixteen.Sort();
    EXPECT_EQ(sixteen.Compares.front(), (std::pair<int32_t, int32_t>{15, 0})) << "selection sort: last against first";
    // Selection sort compares each pair once whatever the order of the input: 120 compares for 16
    // items.
    EXPECT_EQ(sixteen.Compares.size(), 15u * 16u / 2u);

    TCallbackItems seventeen{RandomValues(17, 100, 1)};
    seventeen.Sort();
    // The middle of 0 to 16 is 8.
    EXPECT_EQ(seventeen.Compares.front(), (std::pair<int32_t, int32_t>{0, 8})) << "partition: first against middle";
    EXPECT_TRUE(std::is_sorted(seventeen.Values.begin(), seventeen.Values.end()));
}

TEST(TSortCallbacksTest, DeepLeftRecursionFallsBackToHeapsort) {
    const int count = 2000;
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);

    // The unbounded quicksort goes quadratic on this input...
    TRef<TVectorSorter> sorter = MakeRef<TVectorSorter>(MiddleMaximumValues(count));
    sorter->Sort();
    EXPECT_EQ(sorter->Values, expected);
    // Losing one item per partition costs about half the square of the count, some two million
    // compares here; the bound of one million leaves a wide margin.
    EXPECT_GT(sorter->Compares, int64_t(count) * count / 4);

    // ...the budgeted one switches to heapsort after 32 levels.
    TCallbackItems items{MiddleMaximumValues(count)};
    items.Sort();
    EXPECT_EQ(items.Values, expected);
    EXPECT_LT(items.Compares.size(), size_t(count) * 60);
}

TEST(TSortCallbacksTest, SortsOnlyTheGivenRange) {
    // The 19 items from 1 to 19 are enough to take the partition path. The 9 in front and the -1
    // at the end are both out of order, so touching either would show.
    TCallbackItems items{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, -1}};
    items.Callbacks().Sort(1, 19);
    EXPECT_EQ(items.Values,
              (std::vector<int>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, -1}));
}

// Pairs of (key, arrival) sorted by key alone, to see stability.
struct TStableItems {
    std::vector<std::pair<int, int>> Items;
    static int32_t Compare(void* data, int32_t i, int32_t j) {
        auto& items = static_cast<TStableItems*>(data)->Items;
        return TVectorSorter::Order(items[i].first, items[j].first);
    }
    static void Exchange(void* data, int32_t i, int32_t j) {
        auto& items = static_cast<TStableItems*>(data)->Items;
        std::swap(items[i], items[j]);
    }
};

TEST(TSortCallbacksTest, BubbleSortIsStableAndCountsTheExchanges) {
    for (int count : {0, 1, 2, 5, 64, 301}) {
        std::vector<int> keys = RandomValues(count, 7, unsigned(count));
        TStableItems items;
        for (int i = 0; i < count; ++i)
            items.Items.emplace_back(keys[i], i);
        // An exchange of two neighbours that are out of order removes exactly one inversion, so
        // the sort must report this number. Keys 2, 1, 1 have two inversions and need two
        // exchanges.
        int inversions = 0;
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                inversions += keys[i] > keys[j];
        auto expected = items.Items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        TSortCallbacks callbacks;
        callbacks.Init(TStableItems::Compare, &items, TStableItems::Exchange, &items);
        EXPECT_EQ(callbacks.BubbleSort(0, count - 1), inversions) << count;
        EXPECT_EQ(items.Items, expected) << count;
        EXPECT_EQ(callbacks.BubbleSort(0, count - 1), 0) << "already sorted";
    }
}

} // namespace
