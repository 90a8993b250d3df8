/*
 * Counts bits, rounds up to powers of two, builds the per-byte tables at compile time and runs the
 * bit set. The number functions are pure, and the tables are one constant object handed out by
 * reference. The set ignores indexes outside its count, so a new set takes no bits until SetSize
 * has run.
 */
#include "base/zvBitUtils.h"

#include <algorithm>

namespace {

constexpr uint8_t kNibbleReversed[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE,
                                         0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};

constexpr TBitTables MakeBitTables() {
    TBitTables tables;
    for (int value = 0; value < 256; ++value) {
        tables.Reversed[value] = uint8_t(kNibbleReversed[value & 0xF] << 4 | kNibbleReversed[value >> 4]);
        int ones = 0, leading = 8, trailing = 8;
        for (int bit = 0; bit < 8; ++bit)
            if (value & (1 << bit)) {
                ++ones;
                leading = 7 - bit;
                trailing = std::min(trailing, bit);
            }
        tables.Ones[value] = uint8_t(ones);
        tables.LeadingZeros[value] = uint8_t(leading);
        tables.TrailingZeros[value] = uint8_t(trailing);
    }
    return tables;
}

constexpr TBitTables kBitTables = MakeBitTables();

} // namespace

const TBitTables& BitTables() {
    return kBitTables;
}

uint32_t PopCount(uint32_t value) {
    value = value - ((value >> 1) & 0x55555555);
    value = (value & 0x33333333) + ((value >> 2) & 0x33333333);
    value = (value + (value >> 4)) & 0x0F0F0F0F;
    return (value * 0x01010101) >> 24;
}

uint32_t NextPowerOfTwo(uint32_t value) {
    // The doubling shifts fill b with ones below the highest set bit. For 5, b is 3, top is 4, and
    // as 4 < 5 the result is 8.
    uint32_t b = (value >> 1) | (value >> 2);
    b |= b >> 2;
    b |= b >> 4;
    b |= b >> 8;
    uint32_t top = value & ~(b | (b >> 16)); // the highest set bit of value
    return top < value ? 2 * top : top;
}

void TBitSet::SetSize(int32_t n) {
    if (n < 0 || n == FCount)
        return;
    if (n < FCount) {
        // FCount must still be the old count here, as SetBit ignores indexes beyond it. Shrinking
        // from 20 to 3 clears bits 3 to 7 singly, then bytes 1 and 2 whole, so growing again finds
        // zeros.
        int32_t byteEnd = std::min((n + 7) / 8 * 8, FCount);
        for (int32_t i = n; i < byteEnd; ++i)
            SetBit(i, false);
        std::fill(FBits.begin() + (n + 7) / 8, FBits.begin() + (FCount + 7) / 8, 0);
    } else
        FBits.resize((n - 1) / 8 + 1, 0);
    FCount = n;
}

bool TBitSet::GetBit(int32_t i) const {
    return i >= 0 && i < FCount && (FBits[i / 8] >> (i % 8) & 1);
}

void TBitSet::SetBit(int32_t i, bool value) {
    if (i < 0 || i >= FCount)
        return;
    uint8_t mask = uint8_t(1 << (i % 8));
    if (value)
        FBits[i / 8] |= mask;
    else
        FBits[i / 8] &= uint8_t(~mask);
}
