/*
 * Shifts positions and sizes by a fixed offset and forwards the transfers to the inner stream.
 */
#include "media/Mp3ShiftStream.h"

#include "base/zpAssertions.h"

TMp3ShiftStream::TMp3ShiftStream(TStream* inner, int64_t shift) : FInner(inner), FShift(shift) {
    FInner->SetPosition(shift);
}

int64_t TMp3ShiftStream::GetPosition() {
    // With a shift of 44, inner byte 44 is position 0 here.
    return FInner->GetPosition() - FShift;
}

void TMp3ShiftStream::SetPosition(int64_t position) {
    FInner->SetPosition(position + FShift);
}

int64_t TMp3ShiftStream::GetSize() {
    return FInner->GetSize() - FShift;
}

void TMp3ShiftStream::SetSize(int64_t) {
    ZV_ASSERT_MSG(false, "TMp3ShiftStream.SetSize");
}

int32_t TMp3ShiftStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    // Needs no shift, because the inner stream's own position already includes it.
    return FInner->Read(buffer, length, count, offset);
}

int32_t TMp3ShiftStream::Write(const void* buffer, int32_t length, int32_t count, int32_t offset) {
    return FInner->Write(buffer, length, count, offset);
}
