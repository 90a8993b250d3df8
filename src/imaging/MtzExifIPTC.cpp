/*
 * Turns the IPTC bytes of a JPEG into tags grouped by record number and serves the texts of record
 * 2 from them. LoadFromJPEG finds the first IPTC block through TJPEGHeaderParser and passes it to
 * LoadFromStream, which fills FSections with raw bytes. Decoding waits until a getter calls
 * TIPTCTag::AsString, which looks up UTF8Encoded in the owner at that moment. A tag holds its
 * owner by plain pointer, so its text can be asked for only while that TIPTCData exists.
 */
#include "imaging/MtzExifIPTC.h"

#include "base/zpStringUtils.h"
#include "base/zvUTF8.h"
#include "imaging/MtzExifJpegUtils.h"

#include <algorithm>

namespace {

constexpr uint8_t kTagMarker = 0x1C;
// ESC % G, the ISO 2022 sequence that announces UTF-8; LoadFromStream looks for it in dataset
// 1:90.
constexpr std::string_view kUTF8Designation("\x1B\x25\x47");

bool IsNumeric(uint8_t record, uint8_t dataset) {
    static constexpr uint8_t kRecord1[] = {0, 20, 22, 120, 122};
    return record == 1 ? std::count(std::begin(kRecord1), std::end(kRecord1), dataset) > 0
                       : record == 2 && dataset == 0;
}

// Bytes 01 02 give 258. Callers pass at most four bytes, as more would push the leading ones out
// of the value.
uint32_t BigEndian(std::string_view bytes) {
    uint32_t value = 0;
    for (char c : bytes)
        value = value << 8 | uint8_t(c);
    return value;
}

// Reads exactly count bytes or raises.
std::string ReadBytes(TStream* stream, int64_t count) {
    // Checked before the allocation, so a damaged size field cannot ask for more memory than the
    // stream has bytes left.
    if (count < 0 || count > stream->GetSize() - stream->GetPosition())
        throw EInvalidIPTCData("Invalid IPTC tag size field (%d)", {count});
    std::string bytes(size_t(count), '\0');
    if (count > 0 && stream->Read(bytes.data(), int32_t(count), int32_t(count), 0) != int32_t(count))
        throw EInvalidIPTCData("Invalid IPTC tag size field (%d)", {count});
    return bytes;
}

} // namespace

WideString TIPTCTag::AsString() const {
    // A numeric dataset of another length, such as three bytes, falls through and is read as text.
    if (IsNumeric(Record, Dataset) && (Data.size() == 1 || Data.size() == 2 || Data.size() == 4))
        return IntToStr(int32_t(BigEndian(Data)));
    // The flag alone does not decide: bytes that are not valid UTF-8 still go through the ANSI
    // conversion.
    if (FOwner->UTF8Encoded && IsValidUTF8(Data))
        return UTF8ToWide(Data);
    return AnsiToWide(Data, 1, int(Data.size()));
}

// Resets the sections only; UTF8Encoded keeps its value.
void TIPTCData::Clear() {
    for (TIPTCSection& section : FSections)
        section = {};
}

void TIPTCData::LoadFromJPEG(TStream* stream) {
    Clear();
    try {
        TJPEGMarkers wanted;
        wanted.set(TJPEGHeaderParser::kAPP13);
        TJPEGHeaderParser parser(stream, wanted);
        while (parser.MoveNext())
            for (TAdobeApp13Enumerator blocks = parser.Current()->GetAdobeBlocks(); blocks.MoveNext();)
                if (IsIPTCBlock(blocks.Current())) {
                    TRef<TStringStream> data(New<TStringStream>(blocks.Current().Data));
                    // An exception raised here ends in the handler below, so later blocks are not
                    // tried and the tags already read are dropped.
                    LoadFromStream(data.get());
                    return;
                }
    } catch (const std::exception&) {
        Clear(); // not a JPEG, or damaged resources or records: no IPTC data
    }
}

void TIPTCData::LoadFromStream(TStream* stream) {
    Clear();
    bool wasUTF8 = UTF8Encoded;
    UTF8Encoded = AlwaysAssumeUTF8Encoding;
    bool any = false;
    // Five bytes are the shortest tag: marker, record, dataset and a two-byte size. A shorter rest
    // is left unread.
    while (stream->GetPosition() <= stream->GetSize() - 5) {
        std::string head = ReadBytes(stream, 5);
        if (uint8_t(head[0]) != kTagMarker) {
            // A foreign byte ends the data without an error, and stepping back leaves the stream
            // at the first byte that is not part of a tag.
            stream->SetPosition(stream->GetPosition() - 5);
            break;
        }
        uint8_t record = uint8_t(head[1]), dataset = uint8_t(head[2]);
        if (record < 1 || record > 9)
            throw EInvalidIPTCData("Invalid IPTC record number (%d)", {record});
        uint32_t size = BigEndian(std::string_view(head).substr(3, 2));
        // With the top bit set, the low 15 bits tell how many bytes hold the real size: 80 04
        // followed by 00 01 00 00 means 65536 bytes of data.
        if (size & 0x8000) {
            uint32_t sizeBytes = size & 0x7FFF;
            if (sizeBytes != 1 && sizeBytes != 2 && sizeBytes != 4)
                throw EInvalidIPTCData("Invalid IPTC tag size field (%d)", {sizeBytes});
            size = BigEndian(ReadBytes(stream, sizeBytes));
        }
        TIPTCSection& section = FSections[record - 1];
        section.Tags.push_back(MakeRef<TIPTCTag>(record, dataset, ReadBytes(stream, size), this));
        any = true;
        // Because decoding is deferred, this also affects tags that were read before the
        // designation.
        if (record == 1 && dataset == 90 && section.Tags.back()->Data == kUTF8Designation)
            UTF8Encoded = true;
    }
    // Without a single tag the encoding flag goes back to its value before the call.
    if (!any)
        UTF8Encoded = wasUTF8;
    // Tags stay in file order, so each section is tested once here: datasets 5, 25, 25, 80 count
    // as sorted, 5, 80, 25 do not.
    for (TIPTCSection& section : FSections) {
        section.Sorted = std::is_sorted(section.Tags.begin(), section.Tags.end(),
                                        [](const auto& a, const auto& b) { return a->Dataset < b->Dataset; });
        section.Changed = false;
    }
}

std::vector<WideString> TIPTCData::GetAppStrings(uint8_t dataset) const {
    std::vector<WideString> texts;
    const TIPTCSection& section = Section(2);
    for (const auto& tag : section.Tags) {
        // Only a sorted section allows the early end; in an unsorted one a match may still follow
        // a higher number.
        if (section.Sorted && tag->Dataset > dataset)
            break;
        if (tag->Dataset == dataset)
            texts.push_back(tag->AsString());
    }
    return texts;
}

WideString TIPTCData::GetAppString(uint8_t dataset) const {
    std::vector<WideString> texts = GetAppStrings(dataset);
    return texts.empty() ? WideString() : texts.front();
}

namespace {

// Each text of the first dataset, joined by "=" with the text of the second at the same position
// (empty when the second has fewer).
void FillPairs(const TIPTCData& data, uint8_t first, uint8_t second, IStrings* list) {
    list->Clear();
    const std::vector<WideString> values = data.GetAppStrings(first);
    const std::vector<WideString> partners = data.GetAppStrings(second);
    // By-lines A and B with the single title X give "A=X" and "B="; partners beyond the last value
    // are dropped.
    for (size_t i = 0; i < values.size(); ++i)
        list->Add(values[i] + u"=" + (i < partners.size() ? partners[i] : WideString()));
}

} // namespace

void TIPTCData::GetKeywords(IStrings* list) const {
    list->Clear();
    for (const WideString& keyword : GetAppStrings(25))
        list->Add(keyword);
}

void TIPTCData::GetBylineValues(IStrings* list) const {
    FillPairs(*this, 80, 85, list);
}

void TIPTCData::GetContentLocationValues(IStrings* list) const {
    FillPairs(*this, 26, 27, list);
}
