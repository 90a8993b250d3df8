/*
 * Checks the readers that turn the bytes of a stream into UTF-16 text, for UTF-8, both UTF-16 byte
 * orders and the ANSI code page. Tests fill a memory stream, then pull text through Read and Skip
 * or move with position objects. ReadAll asks for small pieces, so results must not depend on
 * where a request or a buffer ends. The last test drives the code page and converter directly.
 */
#include "base/zvTextReader.h"
#include "base/zpStringUtils.h"
#include "base/zvAnsiReader.h"

#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

namespace {

TRef<TMemoryStream> StreamOf(std::string_view bytes) {
    auto stream = MakeRef<TMemoryStream>();
    stream->WriteAnsiString(bytes);
    // Writing leaves the position at the end; without the rewind a reader would find nothing.
    stream->SetPosition(0);
    return stream;
}

// Reads everything in requests of the given size.
template <class TReader> WideString ReadAll(TStream* stream, int32_t request = 7) {
    TRef<TReader> reader(New<TReader>(stream));
    // Read stores into characters that already exist, from a one-based index, so the piece has its
    // full size from the start. A short read leaves old characters behind it, hence the cut to n.
    WideString all, piece(size_t(request), u'.');
    for (int32_t n; (n = reader->Read(piece, 1, request)) > 0;)
        all += piece.substr(0, size_t(n));
    return all;
}

std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (char16_t c : text) {
        char low = char(c & 0xFF), high = char(c >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

} // namespace

TEST(TextReaders, RegisteredNewestFirst) {
    std::vector<std::string> names;
    for (TReaderInfo* info = TextReaders(); info; info = info->Next)
        names.push_back(info->ReaderClass.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"TAnsiReader", "TUTF8Reader", "TUnicodeBEReader", "TUnicodeReader"}));
}

TEST(TextReaders, DetectConsumesOnlyItsOwnMark) {
    struct Row {
        std::string Bytes;
        bool (*Detect)(TStream*);
        bool Expected;
        int64_t Position;
    };
    // A failed Detect has to leave the position at 0, even after a partial mark, so that another
    // reader can try. The first literal is split because "A" would otherwise be read as part of
    // the hex escape.
    const Row rows[] = {
        {"\xFF\xFE"
         "A",
         TUnicodeReader::Detect, true, 2},
        {"\xFE\xFF", TUnicodeReader::Detect, false, 0},
        {"\xFE\xFF", TUnicodeBEReader::Detect, true, 2},
        {"\xFF", TUnicodeReader::Detect, false, 0},
        {"\xEF\xBB\xBF", TUTF8Reader::Detect, true, 3},
        {"\xEF\xBB", TUTF8Reader::Detect, false, 0},
        {"", TAnsiReader::Detect, true, 0},
    };
    for (const Row& row : rows) {
        auto stream = StreamOf(row.Bytes);
        EXPECT_EQ(row.Detect(stream.get()), row.Expected);
        EXPECT_EQ(stream->GetPosition(), row.Position);
    }
}

TEST(TextReaders, Utf16BothByteOrdersAcrossRefills) {
    WideString text;
    // Every seventh unit gets a high byte other than zero, such as 0x0441 instead of 0x0041.
    for (int i = 0; i < 20000; ++i)
        text += char16_t(u'A' + i % 26 + (i % 7 == 0 ? 0x400 : 0));
    auto little = StreamOf(Utf16(text, false) + "\x01");
    EXPECT_EQ(ReadAll<TUnicodeReader>(little.get(), 4099), text) << "an odd last byte is dropped";
    auto big = StreamOf(Utf16(text, true));
    EXPECT_EQ(ReadAll<TUnicodeBEReader>(big.get()), text);
}

TEST(TextReaders, Utf8SequencesAndErrors) {
    auto stream = StreamOf("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\xBD\xFC\x80\x80\x80\x80\x80z");
    // ED A0 BD is half of a pair encoded alone and comes through as 0xD83D. The six-byte form
    // starting with FC has the value zero; that character is added separately because it would end
    // the literal.
    EXPECT_EQ(ReadAll<TUTF8Reader>(stream.get()), WideString(u"a\u00E9\u20AC\U0001F600\xD83D") + u'\0' + u"z");

    // In turn: an invalid lead byte, a bad continuation, a sequence cut by the end, a value above
    // U+10FFFF and a continuation without a lead.
    for (std::string bad : {"\xFF", "\xC3\x41", "ok\xE2\x82", "\xF7\xBF\xBF\xBF", "\x80"}) {
        auto broken = StreamOf(bad);
        EXPECT_THROW(ReadAll<TUTF8Reader>(broken.get()), EInvalidChar) << bad;
    }
    // A sequence cut by the buffer's end is completed by the next refill.
    std::string longText = std::string(32767, 'x') + "\xE2\x82\xAC";
    auto across = StreamOf(longText);
    WideString read = ReadAll<TUTF8Reader>(across.get(), 5000);
    EXPECT_EQ(read.size(), 32768u);
    EXPECT_EQ(read.back(), u'\u20AC');
}

TEST(TextReaders, PositionBetweenTheHalvesOfAPair) {
    auto stream = StreamOf("x\xF0\x9F\x98\x80y");
    auto reader = MakeRef<TUTF8Reader>(stream.get());
    WideString one(1, u'.');
    ASSERT_EQ(reader->Read(one, 1, 1), 1);
    ASSERT_EQ(reader->Read(one, 1, 1), 1);
    EXPECT_EQ(one, u"\xD83D");
    // The reader has handed out only the first half, so the position must also remember the
    // pending second half and not just a byte offset.
    TRef<TTextPosition> middle(reader->GetPosition());
    ASSERT_EQ(reader->Read(one, 1, 1), 1);
    EXPECT_EQ(one, u"\xDE00");
    reader->SetPosition(middle.get());
    WideString rest(4, u'.');
    EXPECT_EQ(reader->Read(rest, 1, 4), 2);
    EXPECT_EQ(rest.substr(0, 2), u"\xDE00y");

    // A position belongs to the reader that made it: another one is refused even with the same
    // class and stream.
    auto other = MakeRef<TUTF8Reader>(stream.get());
    EXPECT_THROW(other->SetPosition(middle.get()), EIncorrectPositionValue);
    auto ansi = MakeRef<TAnsiReader>(stream.get());
    EXPECT_THROW(ansi->SetPosition(middle.get()), EIncorrectPositionValue);
    stream->SetSize(0);
    EXPECT_THROW(reader->SetPosition(middle.get()), EStreamSeekError);
}

TEST(TextReaders, SkipAndRequestLimits) {
    auto stream = StreamOf(std::string(5000, 'q') + "END");
    auto reader = MakeRef<TUTF8Reader>(stream.get());
    EXPECT_EQ(reader->Skip(5000), 5000);
    WideString end(10, u'.');
    // Writing starts at the second character, so at most 9 of the 100 requested fit, and the
    // stream has only 3 left.
    EXPECT_EQ(reader->Read(end, 2, 100), 3);
    EXPECT_EQ(end, u".END......");
    EXPECT_EQ(reader->Skip(10), 0);
    DebugCapture capture;
    EXPECT_THROW(reader->Read(end, 11, 1), EAbort);
    EXPECT_THROW(reader->Read(end, 0, 1), EAbort);
}

TEST(AnsiReader, SystemCodePageAndPositions) {
    auto stream = StreamOf(std::string("caf\xE9 \x80 ") + std::string(5000, 'z'));
    auto reader = MakeRef<TAnsiReader>(stream.get());
    WideString head(7, u'.');
    EXPECT_EQ(reader->Read(head, 1, 7), 7);
    EXPECT_EQ(head, u"caf\u00E9 \u20AC ");
    TRef<TTextPosition> position(reader->GetPosition());
    EXPECT_EQ(reader->Skip(10000), 5000);
    reader->SetPosition(position.get());
    // Getting 5000 again shows that the position counts characters handed out, not bytes the
    // reader had already buffered.
    EXPECT_EQ(reader->Skip(10000), 5000);
    EXPECT_EQ(AnsiCodePage()->CodePage(), CP_ACP);
}

TEST(AnsiReader, DoubleByteCodePage) {
    auto page = MakeRef<TAnsiCodePage>(932u);
    EXPECT_TRUE(page->IsLeadByte(0x82));
    EXPECT_FALSE(page->IsLeadByte('A'));
    EXPECT_EQ(page->CharOf(0x82, 0xA0), u'\u3042');
    EXPECT_EQ(page->CharOf(0x82, 0x01), u'\0') << "a pair that does not convert";
    auto converter = MakeRef<TAnsiConverter>(page.get());
    converter->SetBytes("A\x82\xA0\x82");
    WideString text(4, u'.');
    // The false argument says more bytes may follow, so the last 0x82 is kept back.
    EXPECT_EQ(converter->ConvertTo(text.data(), 4, false), 2) << "a lead byte waits for its second byte";
    EXPECT_EQ(converter->Remaining(), 1);
    // Convert takes the input as complete: the lone lead byte becomes a zero character at index 3,
    // and the fourth character stays untouched.
    EXPECT_EQ(converter->Convert(text, 3, 2), 1);
    EXPECT_EQ(text, WideString(u"A\u3042") + u'\0' + u".");
}
