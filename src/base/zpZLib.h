// Inflating streams over zlib: the zlib errors, the forward-only stream of inflated bytes of a
// zlib-format or raw-deflate source, and whole inflation of a raw-deflate stream into memory
// with a bound on the result.
#pragma once

#include "base/zpExceptions.h"
#include "base/zvStream.h"

#include <zlib.h>

#include <array>
#include <cstdint>

ZV_DECLARE_EXCEPTION(EZLibError, Exception);
ZV_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);
// More inflated bytes than the caller's limit (kInflateLimitText).
ZV_DECLARE_EXCEPTION(EInflateLimitError, EZDecompressionError);

// The code itself when it is 0 or above; a negative code raises EZDecompressionError with zlib's
// text for it ("data error", "buffer error", ...).
int CheckInflateResult(int code);

class TCustomZStream : public TStream {
public:
    static constexpr int32_t kInputSize = 65536;

protected:
    TStream* FSource = nullptr;         // never owned
    int64_t FSourcePosition = 0;        // where the source must stand before the next refill
    int64_t FInitialSourcePosition = 0; // the source's position when the stream was made
    z_stream FZStream{};
    std::array<uint8_t, kInputSize> FInput;
};

// The inflated bytes of a zlib-format source, from the source's position at creation. It moves
// only forward, except for a rewind to 0. Source data that ends before the deflate stream's end
// raises "buffer error", as corrupt data raises zlib's text for its fault.
class TZDecompressionStream : public TCustomZStream {
public:
    void Create(TStream* source);
    void Dispose() override;
    // Prepares the zlib stream record; called by Create.
    virtual void InitInflate();

    // The bytes delivered so far.
    int64_t GetPosition() override;
    // 0 restarts; a later position skips forward; any other raises "Invalid ZStream operation!".
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return -1; }
    void SetSize(int64_t) override {}
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

    // True once the deflate stream's end has been read.
    bool AtStreamEnd() const { return FStreamEnded; }

protected:
    void InitWithWindowBits(int windowBits);

private:
    void Seek(int64_t position);

    bool FInitialized = false;
    bool FStreamEnded = false;
};

// The inflated bytes of a raw-deflate source (no zlib header), with a size given by the maker.
class TInflateStream : public TZDecompressionStream {
public:
    // announcedSize: -1 when no size is given.
    void Create(TStream* source, int64_t announcedSize);
    void InitInflate() override;

    // Nothing when the position is the current one.
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return FAnnouncedSize; }
    void SetSize(int64_t size) override;

private:
    int64_t FAnnouncedSize = -1;
};

// The inflated bytes of a whole stream in memory, for reading only: writing and resizing raise.
// Its buffer grows by reallocation, which moves large blocks without copying them.
class TInflatedStream : public TStream {
public:
    void Dispose() override;
    int64_t GetPosition() override { return FPosition; }
    // Clamped to 0..size, as in a memory stream.
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

    // Appends everything the inflating stream delivers; more than limit bytes in all raise.
    void Fill(TInflateStream* source, int64_t limit);

private:
    void Reserve(int64_t capacity);

    uint8_t* FData = nullptr; // from malloc
    int64_t FCapacity = 0;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

inline constexpr const char* kInflateLimitText = "Inflated data exceeds its size limit";

// The whole raw-deflate stream at the source's position inflated into memory, at position 0;
// more than limit bytes raise EInflateLimitError.
[[nodiscard]] TInflatedStream* InflateWhole(TStream* source, int64_t limit);
