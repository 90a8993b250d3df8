// THashList lookup against std::unordered_map, and TList sorting (through TListSorter) against
// std::sort, on the same data in the same run. Each pair is timed inside one benchmark and the
// "ratio" counter is our time divided by the standard library's.
#include "base/zvHashLists.h"
#include "base/zvLists.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Each benchmark gives both sides the same data and passes RunAgainst three callables: a
// preparation step, the program's list, then the standard container or algorithm. Lookup changes
// nothing, so its preparation is empty; sorting works in place and needs its input put back each
// time. Keys supplies distinct file names, so every lookup finds an item.
std::vector<WideString> Keys(int count) {
    std::vector<WideString> keys;
    keys.reserve(count);
    // The largest number is 99999 * 7919 = 791,892,081, which still fits in an int.
    for (int i = 0; i < count; ++i)
        keys.push_back(u"Picture" + AsciiToWide(std::to_string(i * 7919)) + u".jpg");
    return keys;
}

void HashListLookup(benchmark::State& state) {
    const int count = 100000;
    std::vector<WideString> keys = Keys(count);
    TRef<THashList> hashList = MakeRef<THashList>(int32_t(state.range(0)));
    std::unordered_map<WideString, TKeyItem*> map;
    for (const WideString& key : keys)
        map.emplace(key, hashList->FindOrAdd(key));
    // Shuffled after both tables are filled, so lookups do not follow insertion order; both sides
    // use the same shuffled order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(1));

    RunAgainst(
        state, [] {},
        [&] {
            TKeyItem* item;
            for (const WideString& key : keys) {
                hashList->Find(key, item);
                benchmark::DoNotOptimize(item);
            }
        },
        [&] {
            for (const WideString& key : keys)
                benchmark::DoNotOptimize(map.find(key));
        });
}

class TNumber : public TRefObject {
public:
    explicit TNumber(int value) : Value(value) {}
    int Value;
};

// Compares instead of subtracting, because the values span the whole int range and 2,000,000,000
// minus -2,000,000,000 would overflow. Both items must be TNumber, as the casts check nothing.
int32_t CompareNumbers(TRefObject* a, TRefObject* b) {
    int x = static_cast<TNumber*>(a)->Value, y = static_cast<TNumber*>(b)->Value;
    return x < y ? -1 : x > y ? 1 : 0;
}

void ListSort(benchmark::State& state) {
    const int count = 1000000;
    std::mt19937 random(2);
    // Holds the references that keep the numbers alive; unsorted and items are plain pointers into
    // it.
    std::vector<TRef<TNumber>> numbers;
    std::vector<TRefObject*> unsorted;
    for (int i = 0; i < count; ++i) {
        numbers.push_back(MakeRef<TNumber>(int(random())));
        unsorted.push_back(numbers.back().get());
    }
    TRef<TList> list = MakeRef<TList>();
    std::vector<TRefObject*> items;

    RunAgainst(
        state,
        [&] {
            // Puts both sides back into the same random order. Without this the second iteration
            // would sort data that is already sorted.
            list->Clear();
            for (TRefObject* item : unsorted)
                list->Add(item);
            items = unsorted;
        },
        [&] { list->Sort(CompareNumbers); },
        [&] {
            std::sort(items.begin(), items.end(),
                      [](TRefObject* a, TRefObject* b) { return CompareNumbers(a, b) < 0; });
        });
}

} // namespace

// The default 251 buckets hold about 400 keys each here, the decoded-picture cache's 9997 about 10.
BENCHMARK(HashListLookup)
    ->Arg(THashList::DefaultBucketCount)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HashListLookup)->Arg(9997)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ListSort)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
