/*
 * Collects bytes at the end of a vector and takes them off at the front. Used marks the end of the
 * valid bytes, and Capacity follows the vector's size. Growing may move the storage, so pointers
 * from DataStart and DataEnd do not outlast it.
 */
#include "media/LocalBuffer.h"

#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "media/MusicTypes.h"

#include <algorithm>
#include <cstring>

void TLocalBuffer::Grow(int32_t bytes) {
    Capacity += std::max(bytes, 0);
    Data.resize(size_t(Capacity));
}

bool TLocalBuffer::ReadFrom(TStream* stream, int64_t endPosition, int64_t limit) {
    // The smallest bound wins: 1000 bytes left, 4096 free and a limit of 2048 read 1000.
    int64_t count = std::min({endPosition - StreamWrapper()->Tell(stream), int64_t(FreeSpace()), limit});
    if (count <= 0)
        return false;
    int64_t got = StreamWrapper()->Read(stream, DataEnd(), count);
    Used += int32_t(got);
    return got > 0;
}

bool TLocalBuffer::AppendFrom(TLocalBuffer& other) {
    if (FreeSpace() < other.Used) {
        DebugOutput(AssertionText("Buffer overrun", __FILE__, __LINE__));
        return false;
    }
    if (other.Used == 0)
        return false;
    std::memcpy(DataEnd(), other.DataStart(), size_t(other.Used));
    Used += other.Used;
    other.Used = 0;
    return true;
}

// The source must not lie inside this buffer, since growing may move it.
void TLocalBuffer::Append(const void* bytes, int32_t count) {
    if (count <= 0)
        return;
    if (FreeSpace() < count)
        Grow(count - FreeSpace());
    std::memcpy(DataEnd(), bytes, size_t(count));
    Used += count;
}

void TLocalBuffer::Fill(uint8_t value, int32_t count) {
    if (count <= 0)
        return;
    if (FreeSpace() < count)
        Grow(count - FreeSpace());
    std::memset(DataEnd(), value, size_t(count));
    Used += count;
}

void TLocalBuffer::Consume(int32_t bytes) {
    int32_t count = std::clamp(bytes, 0, Used);
    if (count == 0)
        return;
    // Moves the remainder to the front; the ranges may overlap, hence memmove.
    std::memmove(Data.data(), Data.data() + count, size_t(Used - count));
    Used -= count;
}
