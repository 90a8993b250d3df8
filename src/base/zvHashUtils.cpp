/*
 * Hashes strings to 28 bits and keeps items in one growing array, chained by index rather than by
 * pointer, so that reallocation breaks no chain. Lookups go through IndexOf; Add and SetCapacity
 * file items with LinkItem, which needs Hash and Capacity set beforehand.
 */
#include "base/zvHashUtils.h"

#include "base/zpAssertions.h"

namespace {

// ELF symbol hash over the low byte of each unit.
template <class TChar> uint32_t ElfHash(std::basic_string_view<TChar> text) {
    uint32_t h = 0;
    for (TChar unit : text) {
        h = (h << 4) + (uint32_t(unit) & 0xFF);
        // The top four bits are folded into bits 4 to 7 and cleared, so the next shift loses
        // nothing.
        uint32_t g = h & 0xF0000000;
        if (g != 0)
            h = (h ^ (g >> 24)) & 0x0FFFFFFF;
    }
    return h;
}

} // namespace

uint32_t HashAnsiString(std::string_view text) {
    return ElfHash(text);
}

uint32_t HashWideString(std::u16string_view text) {
    return ElfHash(text);
}

void TIntHashList::Init() {
    Clear();
}

void TIntHashList::Clear() {
    // The swap gives the memory back, which clear() would not.
    TDynHashItemArray().swap(Items);
    Capacity = 0;
    Count = 0;
    FreeHead = 0;
}

// The hash must be HashAnsiString(key), or IndexOf searches another chain. Duplicates are not
// checked; the newest is found first.
int32_t TIntHashList::Add(std::string_view key, uint32_t hash, int32_t value) {
    if (Count >= Capacity)
        SetCapacity(Capacity == 0 ? 16 : Capacity * 2);
    ZV_ASSERT_MSG(Count < Capacity, "No room in the hash table");
    int32_t index = Count++;
    TIntHashItem& item = Items[index];
    item.Key = key;
    item.Hash = hash;
    item.Value = value;
    LinkItem(index);
    return index;
}

int32_t TIntHashList::IndexOf(std::string_view key) const {
    if (Capacity == 0)
        return -1;
    int32_t index = Items[HashAnsiString(key) & uint32_t(Capacity - 1)].BucketHead - 1;
    while (index >= 0 && Items[index].Key != key)
        index = Items[index].Next;
    return index;
}

int32_t TIntHashList::GetValue(std::string_view key, int32_t defaultValue) const {
    int32_t index = IndexOf(key);
    return index < 0 ? defaultValue : Items[index].Value;
}

void TIntHashList::SetValue(std::string_view key, int32_t value) {
    int32_t index = IndexOf(key);
    if (index < 0)
        Add(key, HashAnsiString(key), value);
    else
        Items[index].Value = value;
}

void TIntHashList::SetCapacity(int32_t n) {
    // Shrinking below the count would drop items that the chains still reach.
    ZV_ASSERT_MSG(n > 0 && (n & (n - 1)) == 0 && n >= Count, "Hash capacity must be a power of two");
    // Old chains are void once the mask changes; the stored hashes allow relinking without
    // rehashing.
    for (TIntHashItem& item : Items)
        item.BucketHead = 0;
    Items.resize(n);
    Capacity = n;
    for (int32_t index = 0; index < Count; ++index)
        LinkItem(index);
}

void TIntHashList::LinkItem(int32_t index) {
    // With capacity 16, hash 0x672 selects slot 2; item 5 put there sets its BucketHead to 6.
    TIntHashItem& bucket = Items[Items[index].Hash & uint32_t(Capacity - 1)];
    Items[index].Next = bucket.BucketHead - 1;
    bucket.BucketHead = index + 1;
}
