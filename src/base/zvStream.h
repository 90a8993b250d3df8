// Byte streams: the abstract stream with 64-bit positions, typed little- and big-endian readers and
// writers, the memory-backed streams, and the two hooks through which a named stream is opened.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

class TStream : public TRefObject {
public:
    virtual int64_t GetPosition() = 0;
    virtual void SetPosition(int64_t position) = 0;
    // -1 when the stream cannot tell its size.
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t GetRemaining();
    // Makes this stream a copy of the whole source; both positions are restored afterwards.
    virtual void Assign(TStream* source);
    virtual void Clear();
    // Copies up to count bytes from the source's position; returns the bytes written.
    virtual int64_t CopyFrom(TStream* source, int64_t count);
    // Reads up to count bytes into buffer[offset..length); returns the bytes read, 0 at the end.
    virtual int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) = 0;
    // Writes count bytes taken from buffer[offset..length); returns the bytes written.
    virtual int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) = 0;

    int32_t ReadData(void* buffer, int32_t count);
    int32_t WriteData(const void* buffer, int32_t count);

    // Typed transfers; fewer bytes than the value's raise EStreamReadError / EStreamWriteError.
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint16_t ReadWordBE();
    int16_t ReadSmallIntBE();
    uint32_t ReadDWord();
    uint32_t ReadDWordBE();
    int32_t ReadInteger();
    int64_t ReadInt64();
    float ReadSingle();
    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteSmallInt(int16_t value);
    void WriteDWord(uint32_t value);
    void WriteInteger(int32_t value);

    // Text transfers; start is 1-based, ranges are limited to the text.
    void WriteAnsiString(std::string_view text);
    void WriteAnsiChars(std::string_view text, int32_t start, int32_t count);
    void WriteWideString(std::u16string_view text);
    void WriteWideChars(std::u16string_view text, int32_t start, int32_t count);
    // Fill an existing text from character start; return the characters read.
    int32_t ReadWideChars(WideString& text, int32_t start, int32_t count);
    int32_t ReadAnsiChars(std::string& text, int32_t start, int32_t count);

    // Reads the whole stream (expected at position 0) as text and returns it as UTF-8 bytes;
    // returns one of the kinds below.
    int ReadTextAsUTF8(TDynByteArray& bytes, uint32_t codePage);

protected:
    void ReadExact(void* buffer, int32_t count);
    void WriteExact(const void* buffer, int32_t count);
    uint64_t ReadUnsigned(int size, bool bigEndian);
    void WriteUnsigned(uint64_t value, int size);
};

constexpr int kTextFailed = 0;
constexpr int kTextUTF8 = 1;  // with a byte-order mark, or without one when the bytes are valid UTF-8
                              // holding at least one multi-byte sequence
constexpr int kTextUTF16 = 2; // little-endian, with a byte-order mark
constexpr int kTextAnsi = 3;  // other texts without a mark: bytes of the given code page

// A stream over a growable in-memory buffer whose length is the capacity.
template <class TBuffer> class TBufferStream : public TStream {
public:
    static constexpr int32_t kMaxSize = 0x1FFFFFFE;

    void Dispose() override;
    int64_t GetPosition() override { return FPosition; }
    void SetPosition(int64_t position) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t size) override;
    void Clear() override;
    int64_t CopyFrom(TStream* source, int64_t count) override;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override;
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override;

    int32_t Capacity() const { return int32_t(FData.size()); }
    const uint8_t* Memory() const { return reinterpret_cast<const uint8_t*>(FData.data()); }

protected:
    // Makes room for size bytes; False when that is too much or memory runs out.
    bool Grow(int64_t size);

    int32_t FSize = 0;
    int32_t FPosition = 0;
    TBuffer FData;
};

class TMemoryStream : public TBufferStream<TDynByteArray> {};

// A memory stream over a copy of an ANSI string, used to read built-in data blocks.
class TStringStream : public TBufferStream<std::string> {
public:
    TStringStream() = default;
    explicit TStringStream(std::string_view text);
    std::string DataString() const { return FData.substr(0, size_t(FSize)); }
};

extern template class TBufferStream<TDynByteArray>;
extern template class TBufferStream<std::string>;

// The open hooks: a new stream at position 0 (or nullptr), owned by the caller.
using TReadFileHook = TStream* (*)(const WideString& name);
using TWriteFileHook = TStream* (*)(const WideString& name, bool overwrite);

[[nodiscard]] TStream* ReadFile(const WideString& name);
TStream* WriteFile(const WideString& name, bool overwrite);
// Install a hook; return the previous one. nullptr restores the default, which asserts.
TReadFileHook SetReadFileHook(TReadFileHook hook);
TWriteFileHook SetWriteFileHook(TWriteFileHook hook);
