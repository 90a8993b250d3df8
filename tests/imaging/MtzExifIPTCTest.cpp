/*
 * Builds JPEG files in memory, with IPTC records inside, and checks what the reader gets out of
 * them. The builders nest: Dataset makes a record, Resource wraps records in a block, App13 wraps
 * blocks in a segment, and Jpeg puts segments between a start and a short scan. Load runs the
 * finished file through TIPTCData, whose getters the IPTC tests then question. The last two tests
 * go below that and drive the block walk and the marker parser directly. Numbers in these formats
 * are big-endian, hence BE16 and BE32.
 */
#include "imaging/MtzExifIPTC.h"
#include "imaging/MtzExifJpegUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string BE16(uint32_t v) {
    // Each char keeps only its low eight bits, so BE32 can pass the whole value for its lower
    // half: 0x12345678 gives 56 78.
    return {char(v >> 8), char(v)};
}

std::string BE32(uint32_t v) {
    return BE16(v >> 16) + BE16(v);
}

// The size must stay below 0x8000, because the top bit marks an extended size.
std::string Dataset(uint8_t record, uint8_t number, const std::string& data) {
    return std::string{char(0x1C), char(record), char(number)} + BE16(uint32_t(data.size())) + data;
}

// A resource block: signature, ID, an empty name padded to two bytes, the size, the data padded.
std::string Resource(uint16_t id, const std::string& data, const std::string& name = "") {
    std::string nameField = char(name.size()) + name;
    if (nameField.size() % 2)
        nameField += '\0';
    std::string padded = data.size() % 2 ? data + '\0' : data;
    // The size field holds the length without padding: "resolution!" is written as 11 but takes 12
    // bytes, so a reader has to skip the extra one.
    return "8BIM" + BE16(id) + nameField + BE32(uint32_t(data.size())) + padded;
}

// The length 14 is given because the header ends in a zero byte, which a plain literal would lose.
std::string App13(const std::string& resources, const std::string& header = std::string("Photoshop 3.0\0", 14)) {
    std::string payload = header + resources;
    // A segment's length counts its own two bytes but not the marker.
    return "\xFF\xED" + BE16(uint32_t(payload.size() + 2)) + payload;
}

// The scan holds FF 00, an escaped data byte that must not be taken for a marker, before the
// closing FF D9. The literal is split before "ab" because those letters would otherwise be read as
// part of the hex escape.
std::string Jpeg(const std::string& segments) {
    return "\xFF\xD8" +
           std::string("\xFF\xE0\x00\x04"
                       "ab",
                       6) +
           segments + "\xFF\xDA" + BE16(4) + "xx" + std::string("\x12\xFF\x00\x34\xFF\xD9", 6);
}

// Nothing is asserted here, so damaged files can pass through too; the tests judge them by the
// empty data they leave.
TRef<TIPTCData> Load(const std::string& file) {
    TRef<TStringStream> stream(New<TStringStream>(file));
    auto data = MakeRef<TIPTCData>();
    data->LoadFromJPEG(stream.get());
    return data;
}

// Dataset 0 holds a binary number rather than text, 80 occurs twice to test repeated values, and
// 120 ends in the two UTF-8 bytes of one accented letter.
const std::string kRecords = Dataset(2, 0, BE16(4)) + Dataset(2, 5, "Lake") + Dataset(2, 80, "Ann") +
                             Dataset(2, 80, "Bob") + Dataset(2, 90, "Bergen") + Dataset(2, 120, "caf\xC3\xA9");

TEST(IPTCTest, RecordsOfTheResourceBlockUnderBothHeaders) {
    for (const std::string& header : {std::string("Photoshop 3.0\0", 14), std::string("Adobe_Photoshop2.5:")}) {
        SCOPED_TRACE(header);
        // A block with another ID, odd length and padding comes first, so the records are found
        // only if it is skipped exactly.
        auto data = Load(Jpeg(App13(Resource(0x03ED, "resolution!") + Resource(0x0404, kRecords, "IPTC"), header)));
        EXPECT_EQ(data->GetAppString(0), u"4") << "the record version is a number";
        EXPECT_EQ(data->GetAppString(5), u"Lake");
        EXPECT_EQ(data->GetAppStrings(80), (std::vector<WideString>{u"Ann", u"Bob"}));
        EXPECT_EQ(data->GetAppString(80), u"Ann");
        EXPECT_EQ(data->GetAppString(90), u"Bergen");
        EXPECT_EQ(data->GetAppString(101), u"");
        EXPECT_TRUE(data->Section(2).Sorted);
    }
}

TEST(IPTCTest, TextIsUTF8OnlyWhenTheDataSaysSo) {
    EXPECT_EQ(Load(Jpeg(App13(Resource(0x0404, kRecords))))->GetAppString(120), u"caf\u00C3\u00A9")
        << "byte for byte in the ANSI code page";
    // Dataset 90 of record 1 names the character set, and ESC % G is the ISO 2022 sequence for
    // UTF-8. It precedes the text that it governs.
    std::string designated = Dataset(1, 90, "\x1B\x25\x47") + kRecords;
    auto data = Load(Jpeg(App13(Resource(0x0404, designated))));
    EXPECT_TRUE(data->UTF8Encoded);
    EXPECT_EQ(data->GetAppString(120), u"caf\u00E9");
    std::string cyrillic = Dataset(1, 90, "\x1B\x25\x47") + Dataset(2, 25, "\xD0\x9C\xD0\xB8\xD1\x80");
    EXPECT_EQ(Load(Jpeg(App13(Resource(0x0404, cyrillic))))->GetAppString(25), u"\u041C\u0438\u0440")
        << "wide text keeps what the ANSI code page lacks";
}

TEST(IPTCTest, ExtendedSizesAreRead) {
    std::string caption(300, 'c');
    // In 0x8002 the top bit says that the size is extended and the rest that it takes 2 bytes;
    // those give 300.
    std::string extended = std::string{char(0x1C), 2, 120} + BE16(0x8002) + BE16(300) + caption;
    EXPECT_EQ(Load(Jpeg(App13(Resource(0x0404, extended))))->GetAppString(120), WideString(300, u'c'));
}

TEST(IPTCTest, DamagedDataLeavesNothing) {
    // Most rows put a good "Lake" record before or inside the damage, so an empty result shows
    // that records already read are dropped too. The size 0xFFFFFFF0 lies close enough to the
    // 32-bit limit that adding a position to it could wrap.
    struct Case {
        const char* Name;
        std::string File;
    } cases[] = {
        {"record 0", Jpeg(App13(Resource(0x0404, Dataset(2, 5, "Lake") + Dataset(0, 5, "x"))))},
        {"record 10", Jpeg(App13(Resource(0x0404, Dataset(2, 5, "Lake") + Dataset(10, 5, "x"))))},
        {"size of 3 bytes", Jpeg(App13(Resource(0x0404, Dataset(2, 5, "Lake") + "\x1C\x02\x05\x80\x03" + "abc")))},
        {"size beyond the data", Jpeg(App13(Resource(0x0404, Dataset(2, 5, "Lake") + "\x1C\x02\x05\x7F\xFF" + "ab")))},
        {"extended size beyond the data",
         Jpeg(App13(Resource(0x0404, Dataset(2, 5, "Lake") + "\x1C\x02\x05\x80\x04" + BE32(0xFFFFFFF0) + "ab")))},
        {"block larger than its segment",
         Jpeg(App13("8BIM" + BE16(0x0404) + BE16(0) + BE32(100000) + Dataset(2, 5, "Lake")))},
        {"segment longer than the file", "\xFF\xD8\xFF\xED\xFF\xF0" + std::string("Photoshop 3.0\0", 14)},
        {"not a JPEG", "BM" + kRecords},
        {"no IPTC block", Jpeg(App13(Resource(0x0405, kRecords)))},
        {"not a resource segment", Jpeg(App13(Resource(0x0404, kRecords), "Photoshop 2.0 xxxxxxx"))},
    };
    for (const Case& c : cases) {
        auto data = Load(c.File);
        EXPECT_EQ(data->GetAppString(5), u"") << c.Name;
        EXPECT_TRUE(data->Section(2).Tags.empty()) << c.Name;
    }
}

std::vector<WideString> Texts(IStrings* list) {
    std::vector<WideString> texts;
    for (int32_t i = 0; i < list->Count(); ++i)
        texts.push_back(list->Get(i));
    return texts;
}

TEST(IPTCTest, ListGettersPairByPosition) {
    const std::string records = Dataset(2, 25, "lake") + Dataset(2, 25, "fjord") + Dataset(2, 26, "NOR") +
                                Dataset(2, 27, "Norway") + Dataset(2, 80, "Ann") + Dataset(2, 80, "Bob") +
                                Dataset(2, 85, "Photographer");
    auto data = Load(Jpeg(App13(Resource(0x0404, records))));
    TRef<TStringList> list = MakeRef<TStringList>();
    // An entry already in the list must disappear: the getters replace the contents, even when
    // there is no data, as the last check shows.
    list->Add(u"left over");
    data->GetKeywords(list.get());
    EXPECT_EQ(Texts(list.get()), (std::vector<WideString>{u"lake", u"fjord"}));
    data->GetBylineValues(list.get());
    // The second name has no title at its position, so its pair keeps an empty value.
    EXPECT_EQ(Texts(list.get()), (std::vector<WideString>{u"Ann=Photographer", u"Bob="}));
    data->GetContentLocationValues(list.get());
    EXPECT_EQ(Texts(list.get()), (std::vector<WideString>{u"NOR=Norway"}));
    Load("not a picture")->GetKeywords(list.get());
    EXPECT_EQ(list->Count(), 0);
}

TEST(IPTCTest, TheResourceBlocksOfASegmentAreWalkedInOrder) {
    TRef<TUserJPEGSegment> segment = MakeRef<TUserJPEGSegment>();
    segment->Marker = TJPEGHeaderParser::kAPP13;
    // The name "odd" with its length byte fills four bytes and needs no padding, unlike the empty
    // name. The last block claims 0x7FFFFFFF bytes.
    segment->Data = std::string("Photoshop 3.0\0", 14) + Resource(0x03ED, "abc", "odd") + Resource(0x0404, kRecords) +
                    std::string("8BIM\x04\x04\0\0\x7F\xFF\xFF\xFF", 12) + "too short";
    std::vector<std::pair<uint16_t, std::string>> blocks;
    for (TAdobeApp13Enumerator walk = segment->GetAdobeBlocks(); walk.MoveNext();)
        blocks.emplace_back(walk.Current().ID, walk.Current().Name);
    EXPECT_EQ(blocks, (std::vector<std::pair<uint16_t, std::string>>{{0x03ED, "odd"}, {0x0404, ""}}))
        << "a block larger than the segment ends the walk";
    // With the same data under another marker the walk yields nothing, so the marker is checked as
    // well as the header.
    segment->Marker = 0xEC;
    EXPECT_FALSE(segment->IsAdobeApp13());
    EXPECT_FALSE(segment->GetAdobeBlocks().MoveNext());
}

TEST(JPEGHeaderParserTest, WalksTheWantedMarkersAndFindsTheEndOfTheScan) {
    // The additional FF bytes before FE are fill, which JPEG allows ahead of a marker.
    std::string file = Jpeg(App13(Resource(0x0404, kRecords)) + "\xFF\xFF\xFF\xFE" + BE16(5) + "abc");
    TRef<TStringStream> stream(New<TStringStream>(file));
    TJPEGMarkers wanted;
    wanted.set(0xFE).set(TJPEGHeaderParser::kEOI).set(TJPEGHeaderParser::kAPP13);
    TJPEGHeaderParser parser(stream.get(), wanted);
    std::vector<uint8_t> markers;
    while (parser.MoveNext())
        markers.push_back(parser.Current()->Marker);
    // The APP0 and scan markers weren't asked for and are passed over, while the end marker is
    // found behind the scan data.
    EXPECT_EQ(markers, (std::vector<uint8_t>{0xED, 0xFE, 0xD9}));
    // The constructor itself checks the signature, so no MoveNext is needed for the error.
    TRef<TStringStream> other(New<TStringStream>("GIF89a"));
    EXPECT_THROW(TJPEGHeaderParser(other.get(), wanted), EInvalidJPEGHeader);
}

} // namespace
