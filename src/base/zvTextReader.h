// Stream text readers: wide text from a stream in UTF-16 (either byte order) or UTF-8, with
// positions that can be taken and restored, and the registry of reader classes.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"

#include <cstdint>

ZV_DECLARE_EXCEPTION(EInvalidChar, TCommonException);
ZV_DECLARE_EXCEPTION(EIncorrectPositionValue, TCommonException);

class TTextPosition : public TRefObject {};

class TTextReader : public TRefObject {
public:
    explicit TTextReader(TStream* stream) : FStream(stream) {}
    // Fills text from the 1-based start with at most count characters; returns the number read.
    virtual int32_t Read(WideString& text, int32_t start, int32_t count) = 0;
    // Reads and drops up to n characters; returns the number skipped.
    int64_t Skip(int64_t n);
    // A new position object, owned by the caller.
    [[nodiscard]] virtual TTextPosition* GetPosition() = 0;
    // Raises EIncorrectPositionValue for a position of another reader or kind.
    virtual void SetPosition(TTextPosition* position) = 0;
    TStream* Stream() const { return FStream; }

protected:
    // Limits a request to the text; a start outside the text is an assertion.
    static int32_t RequestSize(const WideString& text, int32_t start, int32_t count);
    // Moves the stream to a stored byte position; EStreamSeekError when it does not get there.
    void SeekStream(int64_t position);

    TStream* FStream;
};

// UTF-16 little-endian.
class TUnicodeReader : public TTextReader {
public:
    explicit TUnicodeReader(TStream* stream);
    // True (the mark consumed) when at least two bytes remain and they are FF FE.
    static bool Detect(TStream* stream);
    int32_t Read(WideString& text, int32_t start, int32_t count) override;
    TTextPosition* GetPosition() override;
    void SetPosition(TTextPosition* position) override;

protected:
    static constexpr int32_t kBufferSize = 32768;
    // Turns buffered bytes into at most count characters; returns the number delivered.
    virtual int32_t Decode(char16_t* out, int32_t count);
    int32_t DecodeUnits(char16_t* out, int32_t count, bool bigEndian);
    int32_t Buffered() const { return FFill - FIndex; }
    int64_t BytePosition() const { return FBufferEnd - Buffered(); }
    // Where a position taken now resumes: a stream byte position and the characters to skip after it.
    virtual void ResumePoint(int64_t& bytePosition, int32_t& skip) const;
    virtual void EmptyBuffer();

    uint8_t FBuffer[kBufferSize];
    int32_t FIndex = 0;
    int32_t FFill = 0;
    int64_t FDelivered = 0;
    int64_t FBufferEnd = 0; // stream position of the buffer's end
    bool FAtEnd = false;

private:
    // Keeps the unread bytes and reads more; False when the stream gave nothing.
    bool Refill();
};

// UTF-16 big-endian.
class TUnicodeBEReader : public TUnicodeReader {
public:
    using TUnicodeReader::TUnicodeReader;
    static bool Detect(TStream* stream);

protected:
    int32_t Decode(char16_t* out, int32_t count) override;
};

// UTF-8 with sequences of 1 to 6 bytes; a character above U+FFFF becomes a surrogate pair.
class TUTF8Reader : public TUnicodeReader {
public:
    using TUnicodeReader::TUnicodeReader;
    static bool Detect(TStream* stream);

protected:
    int32_t Decode(char16_t* out, int32_t count) override;
    void ResumePoint(int64_t& bytePosition, int32_t& skip) const override;
    void EmptyBuffer() override;

private:
    // The low surrogate of a pair whose high half was delivered alone, and where its sequence began.
    char16_t FPendingLow = 0;
    int64_t FPendingPosition = 0;
};

class TUnicodeTextPosition : public TTextPosition {
public:
    TUnicodeTextPosition(TTextReader* reader, int64_t delivered, int64_t bytePosition, int32_t skip)
        : Reader(reader), Delivered(delivered), BytePosition(bytePosition), Skip(skip) {}
    TTextReader* Reader;
    int64_t Delivered;
    int64_t BytePosition;
    int32_t Skip;
};

// The registry of reader classes, newest first.
struct TTextReaderClass {
    const char* Name;
    bool (*Detect)(TStream* stream);
    TTextReader* (*Create)(TStream* stream);
};

class TReaderInfo : public TRefObject {
public:
    TReaderInfo(const TTextReaderClass& readerClass, TReaderInfo* next) : ReaderClass(readerClass), Next(next) {}
    // Frees the rest of the chain too.
    void Dispose() override;
    TTextReaderClass ReaderClass;
    TReaderInfo* Next;
};

template <class T> [[nodiscard]] TTextReader* NewTextReader(TStream* stream) {
    return New<T>(stream);
}

void RegisterTextReader(const TTextReaderClass& readerClass);
TReaderInfo* TextReaders();

void InitTextReaders();
void DoneTextReaders();
