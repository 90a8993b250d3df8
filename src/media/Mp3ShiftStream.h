// A read-only view of a stream that begins at a byte offset of it, so that MPEG audio stored
// inside a RIFF file decodes as if the file began at its first frame.
#pragma once

#include "base/zvStream.h"

class TMp3ShiftStream : public TStream {
public:
    // Positions the inner stream at the shift; the inner stream stays the caller's.
    TMp3ShiftStream(TStream* inner, int64_t shift);

    int64_t GetPosition() override;
    void SetPosition(int64_t position) override;
    int64_t GetSize() override;
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

    TStream* Inner() const { return FInner; }
    int64_t Shift() const { return FShift; }

private:
    TStream* FInner;
    int64_t FShift;
};
