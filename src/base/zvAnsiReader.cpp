/*
 * Decodes text of the CP_ACP code page into one UTF-16 unit per character. A shared TAnsiCodePage
 * holds every conversion in tables; TAnsiConverter walks a byte buffer through them, and
 * TAnsiReader refills that buffer from its stream. A character split between two buffers is
 * carried over by the refill. InitAnsiReader must run before a reader is made, because the
 * constructor takes the shared page.
 */
#include "base/zvAnsiReader.h"

#include "base/zpStringUtils.h"

#include <algorithm>

namespace {

TAnsiCodePage* gAnsiPage = nullptr;

struct TLeadRange {
    uint32_t CodePage;
    uint8_t First, Last;
};

// The lead-byte ranges of the double-byte code pages.
const TLeadRange kLeadRanges[] = {
    {932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {936, 0x81, 0xFE}, {949, 0x81, 0xFE}, {950, 0x81, 0xFE},
};

// Code pages without a row have no lead bytes and are treated as single-byte. For 932, 0x81 is a
// lead byte and 0xA0 is not.
bool IsLeadIn(uint32_t codePage, uint8_t byte) {
    return std::any_of(std::begin(kLeadRanges), std::end(kLeadRanges), [&](const TLeadRange& range) {
        return range.CodePage == codePage && byte >= range.First && byte <= range.Last;
    });
}

// The one character the bytes convert to, or 0.
char16_t ConvertChar(std::string_view bytes, uint32_t codePage) {
    WideString text = AnsiToWide(bytes, 1, int(bytes.size()), codePage);
    // Bytes that convert to several units, to none or to U+FFFD are stored as 0, so each table
    // cell holds exactly one unit.
    return text.size() == 1 && text[0] != u'\xFFFD' ? text[0] : u'\0';
}

} // namespace

// ---- code page

void TAnsiCodePage::Create(uint32_t codePage) {
    FCodePage = codePage;
    for (int byte = 0; byte < 256; ++byte) {
        TEntry& entry = FEntries[size_t(byte)];
        if (!IsLeadIn(codePage, uint8_t(byte))) {
            entry.Char = ConvertChar(std::string(1, char(byte)), codePage);
            continue;
        }
        // Only lead bytes get a table of 256 trail bytes; the pointer also marks the byte as a
        // lead for the two-byte CharOf.
        entry.Pairs = std::make_unique<TDBCSInfo>();
        for (int trail = 0; trail < 256; ++trail)
            entry.Pairs->Chars[size_t(trail)] = ConvertChar(std::string{char(byte), char(trail)}, codePage);
    }
}

char16_t TAnsiCodePage::CharOf(uint8_t lead, uint8_t trail) const {
    const TEntry& entry = FEntries[lead];
    return entry.Pairs ? entry.Pairs->Chars[trail] : u'\0';
}

// ---- converters

void TCharConverter::SetBytes(std::string_view bytes) {
    FBytes.assign(bytes);
    FIndex = 0;
}

void TCharConverter::CopyBytes(std::string_view bytes, int32_t start, int32_t count) {
    // The start counts from 1, and lower values are taken as 1. The test below is needed because
    // substr throws for a start beyond the end, while it cuts too large a count by itself.
    size_t first = size_t(std::max(start, 1) - 1);
    FBytes = first < bytes.size() ? std::string(bytes.substr(first, size_t(std::max(count, 0)))) : std::string();
    FIndex = 0;
}

// Stops when the output is full or the bytes run out, and returns the units written. The final
// flag decides about a lead byte with no trail: 0 is written for it when no more bytes can come,
// otherwise it stays unread for the next buffer.
int32_t TAnsiConverter::ConvertTo(char16_t* out, int32_t count, bool final) {
    int32_t n = 0;
    while (n < count && FIndex < int32_t(FBytes.size())) {
        uint8_t byte = uint8_t(FBytes[size_t(FIndex)]);
        if (!FPage->IsLeadByte(byte)) {
            out[n++] = FPage->CharOf(byte);
            ++FIndex;
        } else if (FIndex + 1 < int32_t(FBytes.size())) {
            out[n++] = FPage->CharOf(byte, uint8_t(FBytes[size_t(FIndex) + 1]));
            FIndex += 2;
        } else if (final) {
            out[n++] = u'\0';
            ++FIndex;
        } else {
            break;
        }
    }
    return n;
}

// Overwrites existing characters from the 1-based start and does not resize the text, so the count
// is cut to what is there.
int32_t TAnsiConverter::Convert(WideString& text, int32_t start, int32_t count) {
    size_t first = size_t(std::max(start, 1) - 1);
    if (first >= text.size())
        return 0;
    return ConvertTo(text.data() + first, std::clamp<int32_t>(count, 0, int32_t(text.size() - first)), true);
}

// ---- reader

TAnsiReader::TAnsiReader(TStream* stream)
    : TTextReader(stream), FConverter(MakeRef<TAnsiConverter>(AnsiCodePage())), FBufferStart(stream->GetPosition()) {}

bool TAnsiReader::Detect(TStream*) {
    return true;
}

bool TAnsiReader::Refill() {
    std::string bytes(size_t(kBufferSize), '\0');
    int32_t kept = FConverter->Remaining();
    // The stream stands behind the buffered bytes, so the unread ones are read again with the new
    // block. With one byte kept and the stream at 1000, reading resumes at 999 and the lead byte
    // meets its trail.
    int64_t keptStart = FStream->GetPosition() - kept;
    // A lead byte left over starts the new buffer.
    FStream->SetPosition(keptStart);
    int32_t read = std::max(FStream->ReadData(bytes.data(), kBufferSize), 0);
    // Getting no more than the kept bytes back means that nothing new arrived.
    FAtEnd = read <= kept;
    FConverter->CopyBytes(bytes, 1, read);
    FBufferStart = keptStart;
    return !FAtEnd;
}

int32_t TAnsiReader::Read(WideString& text, int32_t start, int32_t count) {
    int32_t n = RequestSize(text, start, count);
    char16_t* out = text.data() + start - 1;
    int32_t done = 0;
    while (done < n) {
        done += FConverter->ConvertTo(out + done, n - done, FAtEnd);
        // At the end of the stream a last call with final set turns a lone lead byte into 0, which
        // the loop had left waiting.
        if (done < n && (FAtEnd || !Refill())) {
            done += FConverter->ConvertTo(out + done, n - done, true);
            break;
        }
    }
    return done;
}

TTextPosition* TAnsiReader::GetPosition() {
    // The position is a pair: where the buffer starts in the stream and how far the converter has
    // come in it. SetPosition rebuilds both.
    return New<TAnsiPosition>(this, FBufferStart, FConverter->Index());
}

void TAnsiReader::SetPosition(TTextPosition* position) {
    auto* own = dynamic_cast<TAnsiPosition*>(position);
    if (!own || own->Reader != this)
        throw EIncorrectPositionValue();
    SeekStream(own->StreamPosition);
    // The old bytes must go before Refill, which would otherwise count them as kept and step back
    // from the position just set. The index comes last because loading new bytes resets it to 0.
    FConverter->SetBytes({});
    FAtEnd = false;
    Refill();
    FConverter->SetIndex(own->ConverterIndex);
}

TAnsiCodePage* AnsiCodePage() {
    return gAnsiPage;
}

void InitAnsiReader() {
    // The page is made before the reader is registered, since a reader takes it on construction.
    gAnsiPage = New<TAnsiCodePage>(CP_ACP);
    RegisterTextReader({"TAnsiReader", TAnsiReader::Detect, NewTextReader<TAnsiReader>});
}

void DoneAnsiReader() {
    FreeAndNil(gAnsiPage);
}
