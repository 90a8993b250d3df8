// The ANSI code page as a table (double-byte character sets included), its character converter
// and the stream text reader over it.
#pragma once

#include "base/zvTextReader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

// The characters of the two-byte sequences that start with one lead byte.
struct TDBCSInfo {
    std::array<char16_t, 256> Chars{};
};

class TCodePage : public TRefObject {
public:
    virtual uint32_t CodePage() const = 0;
};

// One entry per byte value: its character, and for a lead byte the characters of its pairs.
// A byte or pair that does not convert gives character 0.
class TAnsiCodePage : public TCodePage {
public:
    void Create(uint32_t codePage);
    uint32_t CodePage() const override { return FCodePage; }
    bool IsLeadByte(uint8_t byte) const { return FEntries[byte].Pairs != nullptr; }
    char16_t CharOf(uint8_t byte) const { return FEntries[byte].Char; }
    char16_t CharOf(uint8_t lead, uint8_t trail) const;

private:
    struct TEntry {
        char16_t Char = 0;
        std::unique_ptr<TDBCSInfo> Pairs;
    };
    uint32_t FCodePage = 0;
    std::array<TEntry, 256> FEntries;
};

// Converts a buffer of bytes from its read index on.
class TCharConverter : public TRefObject {
public:
    void SetIndex(int32_t index) { FIndex = std::clamp<int32_t>(index, 0, int32_t(FBytes.size())); }
    int32_t Index() const { return FIndex; }
    int32_t Remaining() const { return int32_t(FBytes.size()) - FIndex; }
    virtual uint32_t CodePage() const = 0;
    void SetBytes(std::string_view bytes);
    // The 1-based range of bytes into the buffer, the read index at 0.
    void CopyBytes(std::string_view bytes, int32_t start, int32_t count);
    // Fills text from the 1-based start with at most count characters; returns the number made.
    virtual int32_t Convert(WideString& text, int32_t start, int32_t count) = 0;

protected:
    std::string FBytes;
    int32_t FIndex = 0;
};

class TAnsiConverter : public TCharConverter {
public:
    explicit TAnsiConverter(TAnsiCodePage* page) : FPage(TRef<TAnsiCodePage>::Share(page)) {}
    uint32_t CodePage() const override { return FPage->CodePage(); }
    // A lead byte whose second byte is not in the buffer yet waits; with final set it gives 0.
    int32_t Convert(WideString& text, int32_t start, int32_t count) override;
    int32_t ConvertTo(char16_t* out, int32_t count, bool final);

private:
    TRef<TAnsiCodePage> FPage;
};

class TAnsiReader : public TTextReader {
public:
    explicit TAnsiReader(TStream* stream);
    // Any stream is ANSI text.
    static bool Detect(TStream* stream);
    int32_t Read(WideString& text, int32_t start, int32_t count) override;
    TTextPosition* GetPosition() override;
    void SetPosition(TTextPosition* position) override;

private:
    static constexpr int32_t kBufferSize = 4096;
    bool Refill();
    TRef<TAnsiConverter> FConverter;
    int64_t FBufferStart; // stream position of the converter buffer's first byte
    bool FAtEnd = false;
};

class TAnsiPosition : public TTextPosition {
public:
    TAnsiPosition(TTextReader* reader, int64_t streamPosition, int32_t index)
        : Reader(reader), StreamPosition(streamPosition), ConverterIndex(index) {}
    TTextReader* Reader;
    int64_t StreamPosition;
    int32_t ConverterIndex;
};

// The page of the system's ANSI code page, built when the unit starts.
TAnsiCodePage* AnsiCodePage();

void InitAnsiReader();
void DoneAnsiReader();
