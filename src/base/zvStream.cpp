/*
 * Typed values, texts and whole-stream copies are built here on the few primitives a concrete
 * stream supplies: Read, Write, and access to position and size. Numbers pass through ReadUnsigned
 * and WriteUnsigned as byte arrays, so their stored order does not depend on the host, and the
 * exact transfers turn a short count into an exception. TBufferStream supplies the primitives over
 * one memory buffer and keeps FPosition <= FSize <= FData.size() between calls. Named streams are
 * opened through two global function pointers, which must be installed before ReadFile or
 * WriteFile can succeed.
 */
#include "base/zvStream.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int32_t kCopyChunk = 32768;
// In bytes, and even, so that a chunk of wide text holds 512 whole UTF-16 units.
constexpr int32_t kTextChunk = 1024;
constexpr int32_t kAnsiReadChunk = 2048;
// Sizes below this limit fit an int32_t, which the casts in ReadTextAsUTF8 rely on.
constexpr int64_t kMaxTextSize = 0x8000000;

// Starts at the last byte, the most significant one: 34 12 (hex) gives 0x12, then 0x1234. The
// count may be at most 8, or the upper bytes are shifted out.
uint64_t LittleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

uint64_t BigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void PutLittleEndian(uint64_t value, uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// The 0-based range [first, first + count) of a text of the given length for a 1-based start.
void LimitRange(size_t length, int32_t start, int32_t count, size_t& first, size_t& n) {
    // A start below 1 counts as 1 and does not shorten the count. For a length of 10, start 8 and
    // count 5 give first 7 and n 3; start 12 gives first 10 and n 0, so first never passes the
    // end.
    first = size_t(std::max(start, 1) - 1);
    if (first >= length || count <= 0) {
        first = std::min(first, length);
        n = 0;
        return;
    }
    n = std::min(size_t(count), length - first);
}

TStream* DefaultReadFile(const WideString&) {
    AssertFailed("No file stream unit: ReadFile is not installed", __FILE__, __LINE__);
}

TStream* DefaultWriteFile(const WideString&, bool) {
    AssertFailed("No file stream unit: WriteFile is not installed", __FILE__, __LINE__);
}

// Neither pointer is ever null: both start at a default and the setters below replace nullptr by
// it, so the open functions call them without a check.
TReadFileHook gReadFile = DefaultReadFile;
TWriteFileHook gWriteFile = DefaultWriteFile;

} // namespace

int64_t TStream::GetRemaining() {
    return GetSize() - GetPosition();
}

// The position goes first, so that it does not lie beyond the end once the size is 0.
void TStream::Clear() {
    SetPosition(0);
    SetSize(0);
}

// Stops without an error when the source runs dry, so a count larger than the source is allowed
// and the result tells how much arrived. A short write raises instead; by then the source has
// already moved past the bytes that were not written.
int64_t TStream::CopyFrom(TStream* source, int64_t count) {
    uint8_t buffer[kCopyChunk];
    int64_t total = 0;
    while (count > 0) {
        int32_t chunk = int32_t(std::min<int64_t>(count, kCopyChunk));
        int32_t read = source->Read(buffer, kCopyChunk, chunk, 0);
        if (read <= 0)
            break;
        int32_t written = Write(buffer, kCopyChunk, read, 0);
        total += std::max(written, 0);
        count -= read;
        if (written < read)
            throw EStreamWriteError();
    }
    return total;
}

void TStream::Assign(TStream* source) {
    Clear();
    int64_t sourcePosition = source->GetPosition();
    try {
        source->SetPosition(0);
        int64_t size = source->GetSize();
        if (size == -1) {
            // Without a known size the copy runs until a read yields nothing, hence the largest
            // possible count.
            CopyFrom(source, std::numeric_limits<int64_t>::max());
        } else {
            // With a known size the room is made once up front, and a copy that falls short of it
            // is an error.
            SetSize(size);
            if (CopyFrom(source, size) != size)
                throw EStreamError();
        }
    } catch (...) {
        // The source gets its old position back on failure too, while this stream stands at 0 and
        // keeps whatever was copied so far.
        source->SetPosition(sourcePosition);
        SetPosition(0);
        throw;
    }
    source->SetPosition(sourcePosition);
    SetPosition(0);
}

int32_t TStream::ReadData(void* buffer, int32_t count) {
    return Read(buffer, count, count, 0);
}

int32_t TStream::WriteData(const void* buffer, int32_t count) {
    return Write(buffer, count, count, 0);
}

void TStream::ReadExact(void* buffer, int32_t count) {
    if (ReadData(buffer, count) != count)
        throw EStreamReadError();
}

void TStream::WriteExact(const void* buffer, int32_t count) {
    if (WriteData(buffer, count) != count)
        throw EStreamWriteError();
}

// The size may be at most 8, the length of the local array. Nothing is converted on a short read,
// because ReadExact raises first.
uint64_t TStream::ReadUnsigned(int size, bool bigEndian) {
    uint8_t bytes[8];
    ReadExact(bytes, size);
    return bigEndian ? BigEndian(bytes, size) : LittleEndian(bytes, size);
}

void TStream::WriteUnsigned(uint64_t value, int size) {
    uint8_t bytes[8];
    PutLittleEndian(value, bytes, size);
    WriteExact(bytes, size);
}

uint8_t TStream::ReadByte() {
    return uint8_t(ReadUnsigned(1, false));
}

uint16_t TStream::ReadWord() {
    return uint16_t(ReadUnsigned(2, false));
}

uint16_t TStream::ReadWordBE() {
    return uint16_t(ReadUnsigned(2, true));
}

int16_t TStream::ReadSmallIntBE() {
    return int16_t(ReadUnsigned(2, true));
}

uint32_t TStream::ReadDWord() {
    return uint32_t(ReadUnsigned(4, false));
}

uint32_t TStream::ReadDWordBE() {
    return uint32_t(ReadUnsigned(4, true));
}

int32_t TStream::ReadInteger() {
    return int32_t(ReadUnsigned(4, false));
}

int64_t TStream::ReadInt64() {
    return int64_t(ReadUnsigned(8, false));
}

float TStream::ReadSingle() {
    // The bits are reinterpreted, not converted: the 4 bytes are put together as a little-endian
    // integer and then taken as the float's pattern.
    return std::bit_cast<float>(uint32_t(ReadUnsigned(4, false)));
}

void TStream::WriteByte(uint8_t value) {
    WriteUnsigned(value, 1);
}

void TStream::WriteWord(uint16_t value) {
    WriteUnsigned(value, 2);
}

void TStream::WriteSmallInt(int16_t value) {
    // Negative values keep their two's complement pattern: -2 is written as FE FF.
    WriteUnsigned(uint16_t(value), 2);
}

void TStream::WriteDWord(uint32_t value) {
    WriteUnsigned(value, 4);
}

void TStream::WriteInteger(int32_t value) {
    WriteUnsigned(uint32_t(value), 4);
}

void TStream::WriteAnsiString(std::string_view text) {
    WriteAnsiChars(text, 1, int32_t(std::min<size_t>(text.size(), INT32_MAX)));
}

void TStream::WriteAnsiChars(std::string_view text, int32_t start, int32_t count) {
    size_t first, n;
    LimitRange(text.size(), start, count, first, n);
    for (size_t done = 0; done < n;) {
        int32_t chunk = int32_t(std::min<size_t>(n - done, kTextChunk));
        // Sent straight from the text's memory, chunk by chunk; a chunk that is not taken in full
        // raises and leaves the earlier ones written.
        WriteExact(text.data() + first + done, chunk);
        done += size_t(chunk);
    }
}

void TStream::WriteWideString(std::u16string_view text) {
    WriteWideChars(text, 1, int32_t(std::min<size_t>(text.size(), INT32_MAX)));
}

void TStream::WriteWideChars(std::u16string_view text, int32_t start, int32_t count) {
    size_t first, n;
    LimitRange(text.size(), start, count, first, n);
    uint8_t bytes[kTextChunk];
    for (size_t done = 0; done < n;) {
        size_t units = std::min<size_t>(n - done, kTextChunk / 2);
        for (size_t i = 0; i < units; ++i)
            PutLittleEndian(text[first + done + i], bytes + 2 * i, 2);
        WriteExact(bytes, int32_t(2 * units));
        done += units;
    }
}

// The text must already have the wanted length, since characters are replaced and never appended.
// Units beyond the returned count keep their old value.
int32_t TStream::ReadWideChars(WideString& text, int32_t start, int32_t count) {
    size_t first, n;
    LimitRange(text.size(), start, count, first, n);
    uint8_t bytes[kTextChunk];
    size_t done = 0;
    while (done < n) {
        int32_t wanted = int32_t(2 * std::min<size_t>(n - done, kTextChunk / 2));
        int32_t read = std::max(ReadData(bytes, wanted), 0);
        // Only whole units are stored: 5 bytes read give 2 characters, and the odd last byte is
        // dropped though the stream has moved past it.
        for (int32_t i = 0; i + 1 < read; i += 2)
            text[first + done++] = char16_t(LittleEndian(bytes + i, 2));
        // A read shorter than asked is taken as the end of the stream.
        if (read < wanted)
            break;
    }
    return int32_t(done);
}

int32_t TStream::ReadAnsiChars(std::string& text, int32_t start, int32_t count) {
    size_t first, n;
    LimitRange(text.size(), start, count, first, n);
    size_t done = 0;
    while (done < n) {
        int32_t wanted = int32_t(std::min<size_t>(n - done, kAnsiReadChunk));
        int32_t read = std::max(ReadData(text.data() + first + done, wanted), 0);
        done += size_t(read);
        if (read < wanted)
            break;
    }
    return int32_t(done);
}

namespace {

// What editors on Linux write: valid UTF-8 with at least one multi-byte sequence. A text of
// letters in a single-byte code page is practically never valid UTF-8.
bool IsUTF8WithoutMark(std::string_view bytes) {
    // The first test keeps plain ASCII out, which would be valid UTF-8 as well; such a text, like
    // an empty one, is therefore reported as kTextAnsi.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) >= 0x80; }) && IsValidUTF8(bytes);
}

} // namespace

// The byte-order marks are tried first, then unmarked UTF-8, and the code page is the last resort.
// A short read returns kTextFailed but may leave a partial text in bytes; an exception is logged,
// not passed on, and leaves bytes empty.
int TStream::ReadTextAsUTF8(TDynByteArray& bytes, uint32_t codePage) {
    bytes.clear();
    try {
        int64_t size = GetSize();
        // An unknown size of -1 is refused here along with texts that are too long.
        if (size < 0 || size >= kMaxTextSize)
            return kTextFailed;
        int64_t start = GetPosition();
        uint8_t mark[3] = {};
        int32_t markRead = ReadData(mark, int32_t(std::min<int64_t>(size, 3)));
        if (markRead == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            bytes.resize(size_t(size - 3));
            int32_t read = ReadData(bytes.data(), int32_t(bytes.size()));
            bytes.resize(size_t(std::max(read, 0)));
            return read == size - 3 ? kTextUTF8 : kTextFailed;
        }
        if (markRead >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
            // Three bytes may have been read to test for the longer mark, so the stream goes back
            // to just behind the two-byte one.
            SetPosition(start + 2);
            // An odd trailing byte is ignored: a size of 7 leaves 5 bytes after the mark and gives
            // 2 characters.
            WideString text(size_t((size - 2) / 2), u'\0');
            if (ReadWideChars(text, 1, int32_t(text.size())) != int32_t(text.size()))
                return kTextFailed;
            bytes = WideToUTF8Bytes(text, 1, int32_t(text.size()));
            return kTextUTF16;
        }
        // No mark was found, so the bytes read for the test belong to the text and are read again.
        SetPosition(start);
        std::string ansi(size_t(size), '\0');
        int32_t read = ReadAnsiChars(ansi, 1, int32_t(size));
        ansi.resize(size_t(std::max(read, 0)));
        if (IsUTF8WithoutMark(ansi)) {
            bytes.assign(ansi.begin(), ansi.end());
            return read == size ? kTextUTF8 : kTextFailed;
        }
        WideString text = AnsiToWide(ansi, 1, read, codePage);
        bytes = WideToUTF8Bytes(text, 1, int32_t(text.size()));
        return read == size ? kTextAnsi : kTextFailed;
    } catch (...) {
        LogCurrentException("Reading a text stream");
        bytes.clear();
        return kTextFailed;
    }
}

// ---- memory streams

template <class TBuffer> void TBufferStream<TBuffer>::Dispose() {
    Clear();
    TStream::Dispose();
}

// On success FSize covers the requested size already, before the caller has filled the new bytes.
// A caller that fails to fill them must put FSize back, as CopyFrom does.
template <class TBuffer> bool TBufferStream<TBuffer>::Grow(int64_t size) {
    if (size > kMaxSize)
        return false;
    int64_t capacity = int64_t(FData.size());
    if (capacity < size) {
        // Small buffers grow in fixed steps and larger ones double, which keeps repeated appends
        // cheap. From empty, a size of 100 goes 16, 32, 48, 112.
        while (capacity < size)
            capacity = capacity < 33 ? capacity + 16 : capacity < 257 ? capacity + 64 : capacity * 2;
        try {
            FData.resize(size_t(std::min<int64_t>(capacity, kMaxSize)));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    FSize = std::max(FSize, int32_t(size));
    return true;
}

template <class TBuffer> void TBufferStream<TBuffer>::SetPosition(int64_t position) {
    // Out-of-range positions are clamped, not refused: 25 in a stream of 10 bytes becomes 10. A
    // write can thus never start beyond the end and leave a gap.
    FPosition = int32_t(std::clamp<int64_t>(position, 0, FSize));
}

template <class TBuffer> void TBufferStream<TBuffer>::SetSize(int64_t size) {
    if (size <= 0) {
        Clear();
        return;
    }
    if (size > kMaxSize)
        throw EStreamError();
    if (size > FSize) {
        try {
            // Grows to exactly the requested size, without the spare room that Grow adds. A
            // smaller size leaves the buffer alone and only moves FSize, pulling the position back
            // if needed.
            FData.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            throw EStreamError();
        }
    }
    FSize = int32_t(size);
    FPosition = std::min(FPosition, FSize);
}

template <class TBuffer> void TBufferStream<TBuffer>::Clear() {
    // Swapping with an empty temporary gives the memory back; clear() could keep it allocated.
    TBuffer().swap(FData);
    FSize = 0;
    FPosition = 0;
}

template <class TBuffer>
int32_t TBufferStream<TBuffer>::Read(void* buffer, int32_t length, int32_t count, int32_t offset) {
    offset = std::max(offset, 0);
    if (offset >= length)
        return 0;
    // The smallest of what is asked, what the caller's buffer can hold and what is left in the
    // stream.
    int32_t n = std::min({count, length - offset, FSize - FPosition});
    if (n <= 0)
        return 0;
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, FData.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

template <class TBuffer>
int32_t TBufferStream<TBuffer>::Write(const void* buffer, int32_t length, int32_t count, int32_t offset) {
    offset = std::max(offset, 0);
    if (offset >= length)
        return 0;
    int32_t n = std::min(count, length - offset);
    // The sum is formed in 64 bits so that it cannot overflow before Grow checks it against
    // kMaxSize. A refusal shows up as 0 bytes written.
    if (n <= 0 || !Grow(int64_t(FPosition) + n))
        return 0;
    std::memcpy(FData.data() + FPosition, static_cast<const uint8_t*>(buffer) + offset, size_t(n));
    FPosition += n;
    FSize = std::max(FSize, FPosition);
    return n;
}

// Lets the source read directly into this stream's buffer, which saves the detour through a chunk.
// A source of unknown size takes the chunked way of the base class, since the room cannot be made
// beforehand.
template <class TBuffer> int64_t TBufferStream<TBuffer>::CopyFrom(TStream* source, int64_t count) {
    int64_t sourceSize = source->GetSize();
    if (sourceSize == -1)
        return TStream::CopyFrom(source, count);
    count = std::min(count, sourceSize - source->GetPosition());
    if (count <= 0)
        return 0;
    int32_t oldSize = FSize;
    if (!Grow(FPosition + count))
        throw EStreamWriteError();
    // The whole buffer is passed with FPosition as the offset: at position 100 with 50 bytes to
    // copy, the length is 150 and the offset 100.
    int32_t read = source->Read(FData.data(), FPosition + int32_t(count), int32_t(count), FPosition);
    if (read != count) {
        // Takes back the size Grow claimed, down to the bytes that really arrived but not below
        // the old size. The position stays where it was.
        FSize = std::max(oldSize, FPosition + std::max(read, 0));
        throw EStreamReadError();
    }
    FPosition += read;
    return read;
}

// The member templates are defined in this file only, so a further buffer type needs its own
// instantiation here.
template class TBufferStream<TDynByteArray>;
template class TBufferStream<std::string>;

TStringStream::TStringStream(std::string_view text) {
    if (text.size() > size_t(kMaxSize))
        throw EStreamError();
    FData.assign(text);
    FSize = int32_t(text.size());
}

// ---- open hooks

TStream* ReadFile(const WideString& name) {
    return gReadFile(name);
}

TStream* WriteFile(const WideString& name, bool overwrite) {
    return gWriteFile(name, overwrite);
}

// The returned hook may be the default itself; passing it back later restores the earlier state.
TReadFileHook SetReadFileHook(TReadFileHook hook) {
    TReadFileHook old = gReadFile;
    gReadFile = hook ? hook : DefaultReadFile;
    return old;
}

TWriteFileHook SetWriteFileHook(TWriteFileHook hook) {
    TWriteFileHook old = gWriteFile;
    gWriteFile = hook ? hook : DefaultWriteFile;
    return old;
}
