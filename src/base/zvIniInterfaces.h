// Text savers: the UTF-8 writers through which ini documents are written to a stream, to a byte
// buffer, or to the escaped one-line form in which a whole document travels as one value.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"

#include <cstdint>
#include <string_view>

class TStream;
class TTextSaver;

// Anything that writes itself to a text saver.
class TTextWriter : public TRefObject {
public:
    virtual void Write(TTextSaver* saver) = 0;
};

// Writes UTF-8 through a byte buffer that a derived class empties or enlarges when it is full.
class TTextSaver : public TRefObject {
public:
    // Finishes the saver first.
    void Dispose() override;
    virtual void Finish() {}
    virtual void WriteObject(TTextWriter* item);
    // EF BB BF.
    virtual void WriteBOM();
    // n spaces.
    virtual void WriteIndent(int n);
    // A wide-text range (1-based start) encoded to UTF-8.
    virtual void WriteText(std::u16string_view text, int start = 1, int count = INT32_MAX);
    virtual void WriteLine(std::u16string_view text);
    // CR LF.
    virtual void WriteLineEnd();
    virtual void WriteBytes(const uint8_t* bytes, int count);

    void WriteByteString(const TByteString& text) { WriteBytes(text.Data(), text.Length()); }
    void WriteAscii(std::string_view text) {
        WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    }

protected:
    // Makes room in the full buffer.
    virtual void Grow() = 0;
    // Copies bytes into the buffer as they are, in pieces that fit.
    void PutBytes(const uint8_t* bytes, int count);

    TDynByteArray FBuffer; // its size is the capacity
    int FUsed = 0;
};

// Writes its 32 KiB buffer to a stream whenever it fills and at Finish; a short write raises
// EStreamWriteError.
class TStreamTextSaver : public TTextSaver {
public:
    static constexpr int kBufferSize = 32768;

    void Create(TStream* stream, bool ownsStream);
    void Finish() override;

protected:
    void Grow() override;

private:
    void ReleaseStream();

    TStream* FStream = nullptr;
    bool FOwnsStream = false;
};

// Collects the text in memory: 4096 bytes first, then doubling.
class TBytesTextSaver : public TTextSaver {
public:
    // Trims the buffer to the used length.
    void Finish() override;
    // Finishes and hands the bytes over; the saver is left empty.
    TByteString ToByteString();

protected:
    void Grow() override;
};

// The escaped one-line form: every backslash is written twice and every line end as the two
// characters backslash and "n".
class TValueTextSaver : public TBytesTextSaver {
public:
    void WriteLineEnd() override;
    void WriteBytes(const uint8_t* bytes, int count) override;
};

// Decode the escaped one-line form ("\\" a backslash, "\n" CR LF); any other escape, or a
// backslash at the end, makes the text invalid: false, or the empty result.
bool UnescapeValue(const TByteString& bytes, int start, int count, TByteString& result);
TByteString UnescapeValueBytes(const TByteString& bytes, int start = 0, int count = INT32_MAX);
WideString UnescapeValueText(const TByteString& bytes);
