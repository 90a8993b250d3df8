/*
 * Inflates data piece by piece from a source stream, or as a whole into memory under a size limit.
 * Create calls the virtual InitInflate, which picks zlib format or raw deflate; Read then refills
 * the input block and drives zlib until the request is met or the stream ends. InflateWhole lets
 * TInflatedStream::Fill pull everything through a TInflateStream. The source is borrowed and may
 * be moved by others between reads, because its expected position is remembered.
 */
#include "base/zpZLib.h"

#include "base/zvStreamUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kInvalidOperation = "Invalid ZStream operation!";
constexpr int32_t kSkipChunk = 8192;
constexpr int64_t kFirstCapacity = 65536;
constexpr int32_t kLargestRead = 1 << 30;

} // namespace

int CheckInflateResult(int code) {
    // Only negative codes are errors to this test. Z_STREAM_END and Z_NEED_DICT are positive and
    // come back to the caller, which must tell them apart.
    if (code < 0)
        throw EZDecompressionError(zError(code));
    return code;
}

// ---- TZDecompressionStream

void TZDecompressionStream::Create(TStream* source) {
    FSource = source;
    FSourcePosition = FInitialSourcePosition = source->GetPosition();
    InitInflate();
}

void TZDecompressionStream::Dispose() {
    // inflateEnd may run only on a record that inflateInit2 has set up. Clearing the flag
    // afterwards keeps a second Dispose from releasing it again.
    if (FInitialized)
        inflateEnd(&FZStream);
    FInitialized = false;
    TCustomZStream::Dispose();
}

void TZDecompressionStream::InitInflate() {
    InitWithWindowBits(MAX_WBITS);
}

void TZDecompressionStream::InitWithWindowBits(int windowBits) {
    // The zeroed record selects zlib's default allocator, and its avail_in of 0 makes the first
    // Read fetch input.
    FZStream = z_stream{};
    CheckInflateResult(inflateInit2(&FZStream, windowBits));
    FInitialized = true;
}

int64_t TZDecompressionStream::GetPosition() {
    // zlib counts the output itself, and inflateReset sets the count back to 0, so a rewind needs
    // no separate position field.
    return int64_t(FZStream.total_out);
}

void TZDecompressionStream::SetPosition(int64_t position) {
    Seek(position);
}

void TZDecompressionStream::Seek(int64_t position) {
    if (position == 0) {
        CheckInflateResult(inflateReset(&FZStream));
        // The leftover input belongs to the old place. Dropping it forces a refill, and the
        // restored source position makes Read move the source back first.
        FZStream.avail_in = 0;
        FSourcePosition = FInitialSourcePosition;
        FStreamEnded = false;
        return;
    }
    // Going forward means inflating and discarding: from 100 to 20000 leaves 19900 bytes, read as
    // 8192, 8192 and 3516. The current position, unless it is 0, is refused like an earlier one.
    int64_t remaining = position - GetPosition();
    if (remaining <= 0)
        throw EZDecompressionError(kInvalidOperation);
    uint8_t discard[kSkipChunk];
    while (remaining > 0) {
        const int32_t n = int32_t(std::min<int64_t>(remaining, kSkipChunk));
        // A short read means that the stream ended before the wanted position.
        if (Read(discard, kSkipChunk, n, 0) != n)
            throw EStreamReadError();
        remaining -= n;
    }
}

int32_t TZDecompressionStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    const int32_t room = StreamRoom(length, count, offset);
    if (room == 0)
        return 0;
    FZStream.next_out = static_cast<Bytef*>(buffer) + offset;
    FZStream.avail_out = uInt(room);
    // Someone else may have moved the source since the last refill; reading from there would feed
    // zlib the wrong bytes.
    if (FSource->GetPosition() != FSourcePosition)
        FSource->SetPosition(FSourcePosition);
    while (FZStream.avail_out > 0 && !FStreamEnded) {
        if (FZStream.avail_in == 0) {
            // At the source's end zlib may still hold output; only when it can make no more
            // does it answer "buffer error" (the source ends inside the deflate stream).
            const int32_t read = FSource->Read(FInput.data(), kInputSize, kInputSize, 0);
            FZStream.next_in = FInput.data();
            FZStream.avail_in = uInt(std::max(read, 0));
            FSourcePosition = FSource->GetPosition();
        }
        // The loop ends with the request filled or the stream ended; a source that runs dry leaves
        // through an exception. A result shorter than the room therefore means the end of the
        // stream.
        int result = inflate(&FZStream, Z_NO_FLUSH);
        if (result == Z_NEED_DICT)
            result = Z_DATA_ERROR; // no dictionary is ever given: waiting for one would never end
        FStreamEnded = CheckInflateResult(result) == Z_STREAM_END;
    }
    if (FStreamEnded && FZStream.avail_in > 0) {
        FSourcePosition = FSource->GetPosition();
        FZStream.avail_in = 0;
    }
    return room - int32_t(FZStream.avail_out);
}

int32_t TZDecompressionStream::Write(const void*, int32_t, int32_t, int32_t) {
    throw EZDecompressionError(kInvalidOperation);
}

// ---- TInflateStream

void TInflateStream::Create(TStream* source, int64_t announcedSize) {
    TZDecompressionStream::Create(source);
    FAnnouncedSize = announcedSize;
}

void TInflateStream::InitInflate() {
    // Negative window bits tell zlib to expect raw deflate data without header or checksum.
    InitWithWindowBits(-MAX_WBITS);
}

void TInflateStream::SetPosition(int64_t position) {
    // The base class would refuse a move to the current position, or restart the stream if that is
    // 0.
    if (position != GetPosition())
        TZDecompressionStream::SetPosition(position);
}

void TInflateStream::SetSize(int64_t) {
    throw EZDecompressionError(kInvalidOperation);
}

// ---- TInflatedStream

void TInflatedStream::Dispose() {
    std::free(FData);
    FData = nullptr;
    FCapacity = FSize = FPosition = 0;
    TStream::Dispose();
}

void TInflatedStream::SetPosition(int64_t position) {
    FPosition = std::clamp<int64_t>(position, 0, FSize);
}

void TInflatedStream::SetSize(int64_t) {
    throw EStreamError();
}

int32_t TInflatedStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    const int32_t n = int32_t(std::min<int64_t>(StreamRoom(length, count, offset), FSize - FPosition));
    if (n <= 0)
        return 0;
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, FData + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int32_t TInflatedStream::Write(const void*, int32_t, int32_t, int32_t) {
    throw EStreamWriteError();
}

void TInflatedStream::Reserve(int64_t capacity) {
    // With a null FData realloc allocates afresh. When it fails, the old block stays valid and in
    // FData, so Dispose still frees it.
    void* data = std::realloc(FData, size_t(capacity));
    if (!data)
        throw EOutOfMemory("Out of memory");
    FData = static_cast<uint8_t*>(data);
    FCapacity = capacity;
}

void TInflatedStream::Fill(TInflateStream* source, int64_t limit) {
    // One byte beyond the limit is room enough to see the limit passed.
    for (;;) {
        // The capacity starts at 65536 and doubles, but stops at limit + 1. With a limit of 100000
        // it goes 65536, then 100001, and filling that last byte raises the error below.
        if (FSize == FCapacity)
            Reserve(std::min(std::max(2 * FCapacity, kFirstCapacity), limit + 1));
        // Stream reads count in int32_t, so one read is held to 1 GiB even when more room is free.
        const int32_t room = int32_t(std::min<int64_t>(FCapacity - FSize, kLargestRead));
        const int32_t read = source->Read(FData + FSize, room, room, 0);
        if (read <= 0)
            break;
        FSize += read;
        if (FSize > limit)
            throw EInflateLimitError(kInflateLimitText);
    }
    // Gives back the unused tail. An empty result is left alone, since realloc to size 0 may
    // return null, which Reserve would report as out of memory.
    if (FSize > 0 && FSize < FCapacity)
        Reserve(FSize);
}

TInflatedStream* InflateWhole(TStream* source, int64_t limit) {
    TRef<TInflateStream> inflater = MakeRef<TInflateStream>(source, -1);
    // Both objects are held by references while Fill may throw; Detach then hands the finished
    // stream to the caller. Fill does not move FPosition, so reading begins at 0.
    TRef<TInflatedStream> result = MakeRef<TInflatedStream>();
    result->Fill(inflater.get(), limit);
    return result.Detach();
}
