/*
 * These wrappers pass reads and writes on to another stream and change how they travel: cut into
 * chunks within a window, XORed with a key, or served from a read buffer. The window and the
 * cipher stream keep no position of their own but ask the source each time, so moving the source
 * moves them too. The buffered file stream is the opposite: it tracks its own position and seeks
 * the file only when it has to read from it. Create must have run before the window or the cipher
 * stream is used.
 */
#include "base/zvStreamUtils.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands in when no callback is set, so that Progress can call without a test.
void NoProgress(void*, TStream*) {}

} // namespace

int32_t StreamRoom(int32_t length, int32_t count, int32_t& offset) {
    // The offset is corrected in the caller's variable too, which then indexes the buffer with it.
    // A length of 100, count 50 and offset 80 give room for 20.
    offset = std::max(offset, 0);
    return offset >= length ? 0 : std::max(0, std::min(count, length - offset));
}

// ---- TPartialStream

void TPartialStream::Create(TStream* source, int64_t start, int64_t size, bool ownsSource) {
    ZV_ASSERT_MSG(source, "TPartialStream without a source");
    // Stored before the checks below, so that Dispose can free an owned source when the window is
    // refused.
    FSource = source;
    FOwnsSource = ownsSource;
    if (start < 0)
        throw EStreamError("Incorrect Position");
    // Subtracting start avoids the overflow that start + size could cause. A source that reports
    // -1 as its size is refused for any window, even an empty one.
    if (size < 0 || size > source->GetSize() - start)
        throw EStreamError("Insufficient Source Size");
    FStart = start;
    FSize = size;
    SetProgress(kChunkSize, {});
    // Moves the source to the window's first byte; it needs FStart and FSize, so it comes last.
    SetPosition(0);
}

void TPartialStream::Dispose() {
    if (FOwnsSource)
        FreeAndNil(FSource);
    TStream::Dispose();
}

void TPartialStream::SetProgress(int32_t chunkSize, TStreamProgressEvent callback) {
    if (callback) {
        FProgress = callback;
        // A chunk size of 1000 becomes 256, and 0 becomes 1, since a chunk of no bytes would end
        // every transfer at once.
        FChunkSize = std::clamp(chunkSize, 1, kProgressChunkSize);
    } else {
        FProgress = {nullptr, NoProgress};
        FChunkSize = kChunkSize;
    }
    // CopyFrom passes FChunkSize as this buffer's length, so the two must change together.
    FChunk.resize(size_t(FChunkSize));
}

int64_t TPartialStream::GetPosition() {
    return FSource->GetPosition() - FStart;
}

void TPartialStream::SetPosition(int64_t position) {
    // The position just behind the last byte is allowed; it is the window's end.
    if (position < 0 || position > FSize)
        throw EStreamError("Incorrect Position");
    FSource->SetPosition(FStart + position);
}

void TPartialStream::SetSize(int64_t) {
    throw EStreamError("Stream Cannot be resized");
}

int32_t TPartialStream::ChunkAt(int64_t count) {
    // Asks for the position anew each time, because the transfer itself moves the source. In a
    // window of 1000 at position 900, a request for 500 gives 100.
    return int32_t(std::min({count, FSize - GetPosition(), int64_t(FChunkSize)}));
}

template <class TTransfer>
int32_t TPartialStream::Chunked(int32_t length, int32_t count, int32_t offset, TTransfer transfer) {
    const int32_t room = StreamRoom(length, count, offset);
    int32_t total = 0;
    // With chunks of 256, room for 600 bytes is moved as 256, 256 and 88. A chunk shorter than
    // asked does not end the loop; only one that moves nothing does, and the callback has run for
    // it as well.
    for (int32_t n; total < room && (n = ChunkAt(room - total)) > 0;) {
        const int32_t moved = transfer(n, offset + total);
        Progress();
        if (moved <= 0)
            break;
        total += moved;
    }
    return total;
}

int32_t TPartialStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    return Chunked(length, count, offset, [&](int32_t n, int32_t at) { return FSource->Read(buffer, length, n, at); });
}

int32_t TPartialStream::Write(const void* buffer, int32_t length, int32_t count, int32_t offset) {
    return Chunked(length, count, offset, [&](int32_t n, int32_t at) { return FSource->Write(buffer, length, n, at); });
}

// Passes through FChunk, with the callback run twice per chunk: after the read and after the
// write. A source that ends early just ends the copy, while a short write raises.
int64_t TPartialStream::CopyFrom(TStream* source, int64_t count) {
    int64_t total = 0;
    for (int32_t n; count > 0 && (n = ChunkAt(count)) > 0;) {
        const int32_t read = source->Read(FChunk.data(), FChunkSize, n, 0);
        if (read <= 0)
            break;
        count -= read;
        Progress();
        if (FSource->Write(FChunk.data(), FChunkSize, read, 0) != read)
            throw EStreamWriteError();
        total += read;
        Progress();
    }
    return total;
}

// ---- TCryptStream

void ApplyCipher(uint8_t* bytes, int32_t count, int64_t position, const TByteString& key) {
    const int length = key.Length();
    const uint8_t* k = key.Data();
    // The key's phase follows from the position, so any part can be processed by itself. With a
    // key of 5 bytes, position 12 starts at key byte 2 and goes on with 3, 4, 0.
    int i = int(position % length);
    for (int32_t b = 0; b < count; ++b) {
        bytes[b] ^= k[i];
        if (++i == length)
            i = 0;
    }
}

void TCryptStream::Create(TStream* source, bool ownsSource, const TByteString& key) {
    FSource = source;
    FOwnsSource = ownsSource;
    ZV_ASSERT_MSG(source, "TCryptStream without a source");
    // An empty key would make ApplyCipher divide by zero.
    ZV_ASSERT_MSG(!key.IsEmpty(), "TCryptStream with an empty key");
    FKey = key;
}

void TCryptStream::Dispose() {
    if (FOwnsSource)
        FreeAndNil(FSource);
    FSource = nullptr;
    TStream::Dispose();
}

int32_t TCryptStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    // Unlike the other wrappers, this one asserts on a negative offset instead of taking it as 0.
    ZV_ASSERT_MSG(offset >= 0 && offset < length, "TCryptStream.Read offset outside the buffer");
    // Taken before the read, which moves the source; the bytes must be XORed for the place they
    // came from.
    const int64_t position = FSource->GetPosition();
    const int32_t read = FSource->Read(buffer, length, count, offset);
    if (read > 0)
        ApplyCipher(static_cast<uint8_t*>(buffer) + offset, read, position, FKey);
    return read;
}

int32_t TCryptStream::Write(const void* buffer, int32_t length, int32_t count, int32_t offset) {
    ZV_ASSERT_MSG(offset >= 0 && offset < length, "TCryptStream.Write offset outside the buffer");
    // Limited here already, because the copy below would otherwise run past the caller's buffer.
    const int32_t n = std::min(count, length - offset);
    if (n <= 0)
        return 0;
    TDynByteArray copy(static_cast<const uint8_t*>(buffer) + offset, static_cast<const uint8_t*>(buffer) + offset + n);
    ApplyCipher(copy.data(), n, FSource->GetPosition(), FKey);
    return FSource->Write(copy.data(), n, n, 0);
}

// ---- TBufferedFileStream

void TBufferedFileStream::SetPosition(int64_t position) {
    if (position < 0)
        throw EStreamSeekError();
    // Only the number changes; the file is not touched and the buffer stays usable. A position
    // beyond the end is accepted, and a read there finds nothing.
    FPosition = position;
}

void TBufferedFileStream::SetSize(int64_t) {
    throw EStreamError();
}

int32_t TBufferedFileStream::Write(const void*, int32_t, int32_t, int32_t) {
    throw EStreamWriteError();
}

bool TBufferedFileStream::Fill() {
    FBuffer.resize(kBufferSize);
    // Marked empty first, so that an exception from the seek or the read cannot leave old bytes
    // looking valid for the new start.
    FBufferLength = 0;
    FBufferStart = FPosition;
    // The base class is named explicitly: the overrides would only store the number here and call
    // Fill again in the read below.
    TFileStream::SetPosition(FPosition);
    FBufferLength = std::max(TFileStream::Read(FBuffer.data(), kBufferSize, kBufferSize, 0), 0);
    return FBufferLength > 0;
}

int32_t TBufferedFileStream::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    const int32_t room = StreamRoom(length, count, offset);
    uint8_t* out = static_cast<uint8_t*>(buffer) + offset;
    int32_t done = 0;
    while (done < room) {
        // With a buffer of 500 bytes starting at 1000, position 1400 gives 400, so 100 bytes can
        // be copied. Before the first Fill the length is 0 and nothing matches.
        const int64_t inBuffer = FPosition - FBufferStart;
        if (inBuffer >= 0 && inBuffer < FBufferLength) {
            const int32_t n = int32_t(std::min<int64_t>(room - done, FBufferLength - inBuffer));
            std::memcpy(out + done, FBuffer.data() + inBuffer, size_t(n));
            done += n;
            FPosition += n;
        } else if (room - done >= kBufferSize) {
            // Large reads go straight to the caller's buffer.
            TFileStream::SetPosition(FPosition);
            // Since out already includes the caller's offset, its length is room and the offset is
            // done. The buffer keeps its old contents and start, which still belong together.
            const int32_t read = TFileStream::Read(out, room, room - done, done);
            if (read <= 0)
                break;
            done += read;
            FPosition += read;
        } else if (!Fill()) {
            break;
        }
    }
    return done;
}
