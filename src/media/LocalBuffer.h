// A growable byte buffer that knows the wave format of the bytes it holds.
#pragma once

#include "base/SysObj2.h"
#include "base/zvStream.h"
#include "platform/winMMSystem.h"

#include <cstdint>
#include <vector>

class TLocalBuffer : public TRefObject {
public:
    void Grow(int32_t bytes);
    int32_t FreeSpace() const { return Capacity - Used; }
    // Reads up to the free space and limit, never past endPosition; false when nothing was read.
    bool ReadFrom(TStream* stream, int64_t endPosition, int64_t limit = INT64_MAX);
    // Moves all of other's bytes here; asserts "Buffer overrun" when they do not fit.
    bool AppendFrom(TLocalBuffer& other);
    // Appends bytes, growing as needed.
    void Append(const void* bytes, int32_t count);
    // Appends count bytes of one value, growing as needed.
    void Fill(uint8_t value, int32_t count);
    void Consume(int32_t bytes);
    void Clear() { Used = 0; }

    uint8_t* DataStart() { return Data.data(); }
    uint8_t* DataEnd() { return Data.data() + Used; }

    std::vector<uint8_t> Data;
    int32_t Capacity = 0;
    int32_t Used = 0;
    win::WAVEFORMATEX Format;
};
