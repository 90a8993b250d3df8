// The table of plain C functions through which outside decoders (plug-ins, the decoding library)
// read a stream of the program. The handle is the program's stream, opaque to the decoder. Every
// function answers -1 on failure and never raises.
#pragma once

#include <cstdint>

namespace win {

// Seek origins: from the start, from the position, counted back from the end (size - offset).
constexpr int32_t kStreamSeekSet = 0;
constexpr int32_t kStreamSeekCur = 1;
constexpr int32_t kStreamSeekBackFromEnd = 2;

struct TStreamCallbacks {
    int64_t (*Read)(void* handle, void* buffer, int32_t count);
    int64_t (*Tell)(void* handle);
    int64_t (*Seek)(void* handle, int32_t offset, int32_t origin);
    int64_t (*Size)(void* handle);
    int64_t (*Read64)(void* handle, void* buffer, uint32_t countLow, uint32_t countHigh);
    int64_t (*Tell64)(void* handle);
    int64_t (*Seek64)(void* handle, uint32_t offsetLow, int32_t offsetHigh, int32_t origin);
    int64_t (*Size64)(void* handle);
};

// A stream handle with its table, as the decoders hold it; the C-library adapters translate their
// own seek origins through SeekTo.
struct TStreamRef {
    void* Handle = nullptr;
    const TStreamCallbacks* Callbacks = nullptr;

    int64_t Read(void* buffer, int64_t count) const {
        return Callbacks->Read64(Handle, buffer, uint32_t(count), uint32_t(uint64_t(count) >> 32));
    }
    int64_t Size() const { return Callbacks->Size64(Handle); }
    int64_t Tell() const { return Callbacks->Tell64(Handle); }
    // whence as in <cstdio>: SEEK_END's offset is added to the size.
    int64_t SeekTo(int64_t offset, int whence) const;
};

} // namespace win
