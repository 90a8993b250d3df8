// Stream wrappers between a show's container file and the readers of its entries: a window of
// another stream that cuts every transfer into chunks with a progress callback, the repeating-key
// XOR stream of enciphered entries, and a read-buffered file stream so that small chunked reads
// cost no system call each.
#pragma once

#include "base/zvByteString.h"
#include "base/zvFileStream.h"
#include "base/zvMethodRef.h"
#include "base/zvStream.h"

#include <cstdint>

// The room for count bytes in buffer[offset..length); a negative offset counts as 0.
int32_t StreamRoom(int32_t length, int32_t count, int32_t& offset);

// Called with the window after each chunk.
using TStreamProgressEvent = TMethodRef<TStream*>;

// The bytes [start, start + size) of a source stream. The window keeps no position of its own:
// its position is the source's minus start, so two windows on one source move together.
class TPartialStream : public TStream {
public:
    static constexpr int32_t kChunkSize = 32768;
    static constexpr int32_t kProgressChunkSize = 256;

    // Refuses a negative start or size and a window passing the source's end. When owning, the
    // source is freed with the window, also when the window is refused.
    void Create(TStream* source, int64_t start, int64_t size, bool ownsSource);
    void Dispose() override;
    // With a callback the chunk size is chunkSize but at most 256 bytes; without one it is 32768.
    void SetProgress(int32_t chunkSize, TStreamProgressEvent callback);

    int64_t GetPosition() override;
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t size) override;
    // Copies no further than the window's end.
    int64_t CopyFrom(TStream* source, int64_t count) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

private:
    // The next chunk's length at the current position, never beyond the window.
    int32_t ChunkAt(int64_t count);
    // Moves up to count bytes chunk by chunk through transfer(n, offset), with the callback
    // after each chunk, until a chunk moves nothing.
    template <class TTransfer> int32_t Chunked(int32_t length, int32_t count, int32_t offset, TTransfer transfer);
    void Progress() { FProgress(this); }

    TStream* FSource = nullptr;
    bool FOwnsSource = false;
    int64_t FStart = 0;
    int64_t FSize = 0;
    TStreamProgressEvent FProgress;
    int32_t FChunkSize = kChunkSize;
    TDynByteArray FChunk;
};

// XORs bytes[0..count) with the key, byte i with key byte (position + i) mod the key's length.
void ApplyCipher(uint8_t* bytes, int32_t count, int64_t position, const TByteString& key);

// Reads and writes a source through ApplyCipher at the source's position, so that reading and
// writing are the same transform.
class TCryptStream : public TStream {
public:
    void Create(TStream* source, bool ownsSource, const TByteString& key);
    void Dispose() override;

    int64_t GetPosition() override { return FSource->GetPosition(); }
    void SetPosition(int64_t position) override { FSource->SetPosition(position); }
    int64_t GetSize() override { return FSource->GetSize(); }
    void SetSize(int64_t size) override { FSource->SetSize(size); }
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    // The caller's buffer stays as it was.
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

private:
    TStream* FSource = nullptr;
    bool FOwnsSource = false;
    TByteString FKey;
};

// A file stream for reading only, through a 64 KiB buffer; writing and resizing raise.
class TBufferedFileStream : public TFileStream {
public:
    static constexpr int32_t kBufferSize = 65536;

    int64_t GetPosition() override { return FPosition; }
    void SetPosition(int64_t position) override;
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

private:
    // Refills the buffer at the position; false at the file's end.
    bool Fill();

    TDynByteArray FBuffer;
    int64_t FBufferStart = 0;
    int32_t FBufferLength = 0;
    int64_t FPosition = 0;
};
