// Bit utilities: bit counts, powers of two, a bit set and per-byte bit tables.
#pragma once

#include "base/SysObj2.h"

#include <array>
#include <cstdint>

// Number of set bits (parallel bit count).
uint32_t PopCount(uint32_t value);
// Smallest power of two >= value, 0 for 0 (for values up to 2^30).
uint32_t NextPowerOfTwo(uint32_t value);

// Bit i lives in byte i div 8 at bit i mod 8 (least significant first); bits at and beyond the
// count are always zero.
class TBitSet : public TRefObject {
public:
    int32_t Count() const { return FCount; }
    const TDynByteArray& Bits() const { return FBits; }
    void SetSize(int32_t n);
    bool GetBit(int32_t i) const;
    void SetBit(int32_t i, bool value);

private:
    int32_t FCount = 0;
    TDynByteArray FBits;
};

// Tables indexed by a byte value.
struct TBitTables {
    std::array<uint8_t, 256> Reversed{};      // bit-reversed value
    std::array<uint8_t, 256> Ones{};          // number of set bits
    std::array<uint8_t, 256> LeadingZeros{};  // 8 for 0
    std::array<uint8_t, 256> TrailingZeros{}; // 8 for 0
};

const TBitTables& BitTables();
