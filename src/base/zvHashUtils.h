// Hash functions and TIntHashList, a compact table from ANSI strings to 32-bit integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ELF symbol hash over the bytes of an ANSI string; the result is below 2^28.
uint32_t HashAnsiString(std::string_view text);
// The same over the low byte of each UTF-16 unit (keys differing only in high bytes collide).
uint32_t HashWideString(std::u16string_view text);

struct TIntHashItem {
    std::string Key;
    uint32_t Hash = 0;
    int32_t Value = 0;
    int32_t Next = -1;      // next item of the same chain, -1 = end
    int32_t BucketHead = 0; // for bucket number = this index: index + 1 of the chain's first item, 0 = empty
};

using TDynHashItemArray = std::vector<TIntHashItem>;

// Items and bucket heads share one array; the capacity (bucket count) is a power of two.
struct TIntHashList {
    TDynHashItemArray Items;
    int32_t Capacity = 0;
    int32_t Count = 0;
    int32_t FreeHead = 0; // nothing removes items, so always 0

    void Init();
    void Clear();
    int32_t Add(std::string_view key, uint32_t hash, int32_t value);
    int32_t IndexOf(std::string_view key) const;
    int32_t GetValue(std::string_view key, int32_t defaultValue) const;
    void SetValue(std::string_view key, int32_t value);
    void SetCapacity(int32_t n);

private:
    // Puts the item at the front of its bucket's chain.
    void LinkItem(int32_t index);
};
