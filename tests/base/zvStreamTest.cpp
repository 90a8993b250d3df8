/*
 * Checks the stream classes: how a memory stream grows and clamps, how the typed readers and
 * writers lay out their bytes, and how copying and text decoding treat a source that cannot tell
 * its size. StreamOf builds a filled stream rewound to its start, and BytesOf takes out the whole
 * content wherever the position is. TTrickleStream stands for the awkward partner, with short
 * reads, short writes and an unknown size. Typed calls and copies raise when fewer bytes pass than
 * they need, while plain Read and Write return the smaller count.
 */
#include "base/zvStream.h"
#include "base/zpExceptions.h"

#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TRef<TMemoryStream> StreamOf(const TDynByteArray& bytes) {
    auto stream = MakeRef<TMemoryStream>();
    stream->WriteData(bytes.data(), int32_t(bytes.size()));
    // Writing left the position at the end, where a test would read nothing.
    stream->SetPosition(0);
    return stream;
}

TDynByteArray BytesOf(TMemoryStream* stream) {
    return TDynByteArray(stream->Memory(), stream->Memory() + stream->GetSize());
}

// A forward-only source that cannot tell its size and hands out at most 5 bytes per read.
class TTrickleStream : public TStream {
public:
    explicit TTrickleStream(int64_t size = 0) : FLeft(size) {}
    int64_t GetPosition() override { return FPosition; }
    void SetPosition(int64_t position) override { FPosition = position; }
    // A negative size means unknown and forces callers to read until nothing more comes.
    int64_t GetSize() override { return -1; }
    void SetSize(int64_t) override {}
    int32_t Read(void* buffer, int32_t, int32_t count, int32_t offset) override {
        // The least of what is asked for, 5 and what is left. A source of 12 bytes is thus read as
        // 5, 5, 2 and then 0, however large the buffer. The explicit type is needed because the
        // operands differ in width.
        int32_t n = int32_t(std::min<int64_t>({count, 5, FLeft}));
        std::memset(static_cast<uint8_t*>(buffer) + offset, 'x', size_t(n));
        FLeft -= n;
        FPosition += n;
        return n;
    }
    // Stores nothing and reports half the count, so a write of one byte or more looks cut short.
    int32_t Write(const void*, int32_t, int32_t count, int32_t) override { return count / 2; }

private:
    int64_t FLeft;
    int64_t FPosition = 0;
};

} // namespace

TEST(MemoryStream, GrowsInTheDocumentedSteps) {
    auto stream = MakeRef<TMemoryStream>();
    uint8_t byte = 7;
    EXPECT_EQ(stream->WriteData(&byte, 1), 1);
    EXPECT_EQ(stream->Capacity(), 16);
    EXPECT_EQ(stream->GetSize(), 1);
    EXPECT_EQ(stream->GetPosition(), 1);

    struct Row {
        int32_t Size;
        int32_t Capacity;
    };
    // Each size is written at once to a new stream, so no earlier capacity has a say. 33 and 100
    // round up to the next multiple of 16; 257 and 305 get more room than that, where rounding
    // alone would give 272 and 320.
    for (Row row : {Row{33, 48}, Row{100, 112}, Row{257, 304}, Row{305, 608}}) {
        auto s = MakeRef<TMemoryStream>();
        TDynByteArray bytes(size_t(row.Size), 1);
        s->WriteData(bytes.data(), row.Size);
        EXPECT_EQ(s->Capacity(), row.Capacity) << row.Size;
    }
}

TEST(MemoryStream, SizeAndPositionRules) {
    auto stream = StreamOf({1, 2, 3, 4});
    // Positions are clamped to 0 and the size rather than refused, so a seek past the end cannot
    // leave a gap.
    stream->SetPosition(99);
    EXPECT_EQ(stream->GetPosition(), 4);
    uint8_t buffer[4];
    EXPECT_EQ(stream->Read(buffer, 4, 4, 0), 0);
    stream->SetPosition(-5);
    EXPECT_EQ(stream->GetPosition(), 0);

    stream->SetPosition(3);
    // Shrinking below the position of 3 pulls it back to the new end.
    stream->SetSize(2);
    EXPECT_EQ(stream->GetPosition(), 2);
    EXPECT_EQ(stream->Capacity(), 16) << "a smaller size keeps the capacity";
    // A size of 0 differs from other smaller sizes: it gives the buffer up as well.
    stream->SetSize(0);
    EXPECT_EQ(stream->Capacity(), 0);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(stream->GetRemaining(), 0);
}

TEST(MemoryStream, ReadAndWriteClampOffsetAndCount) {
    auto stream = StreamOf({1, 2, 3, 4, 5});
    uint8_t buffer[4] = {};
    // The arguments are buffer, its length, the count and the offset in the buffer. From offset 2
    // a buffer of 4 has room for 2 bytes, whatever the count.
    EXPECT_EQ(stream->Read(buffer, 4, 10, 2), 2) << "limited by the buffer after the offset";
    EXPECT_EQ(buffer[2], 1);
    EXPECT_EQ(stream->Read(buffer, 4, 1, 4), 0) << "offset at the buffer's end";
    EXPECT_EQ(stream->Read(buffer, 4, 1, -3), 1) << "a negative offset counts as 0";
    // The read at the buffer's end took nothing from the stream, so the third byte is the next to
    // come.
    EXPECT_EQ(buffer[0], 3);

    // A count larger than the buffer after the offset is clamped instead of reading past it.
    auto out = MakeRef<TMemoryStream>();
    uint8_t source[3] = {9, 8, 7};
    EXPECT_EQ(out->Write(source, 3, 100, 1), 2);
    EXPECT_EQ(BytesOf(out.get()), (TDynByteArray{8, 7}));
    EXPECT_EQ(out->Write(source, 3, 1, 3), 0);
}

TEST(Stream, TypedReadersAreLittleAndBigEndian) {
    auto stream =
        StreamOf({0x01, 0x02, 0x01, 0x02, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF,
                  0xFF, 0xFF, 1,    0,    0,    0,    0,    0,    0,    0x80, 0x00, 0x00, 0x80, 0x3F, 0xAB});
    // The calls use up all 31 bytes without gaps, so their order and widths must match the data
    // above. The same bytes 1 and 2 give 0x0201 low byte first and 0x0102 high byte first.
    EXPECT_EQ(stream->ReadWord(), 0x0201);
    EXPECT_EQ(stream->ReadWordBE(), 0x0102);
    EXPECT_EQ(stream->ReadSmallIntBE(), -2);
    EXPECT_EQ(stream->ReadDWord(), 0x04030201u);
    EXPECT_EQ(stream->ReadDWordBE(), 0x01020304u);
    EXPECT_EQ(stream->ReadInteger(), -2);
    EXPECT_EQ(stream->ReadInt64(), int64_t(0x8000000000000001ull));
    EXPECT_EQ(stream->ReadSingle(), 1.0f);
    EXPECT_EQ(stream->ReadByte(), 0xAB);
    EXPECT_THROW(stream->ReadByte(), EStreamReadError);
}

TEST(Stream, ShortTypedReadConsumesWhatCame) {
    auto stream = StreamOf({0x11});
    try {
        stream->ReadWord();
        FAIL();
    } catch (const EStreamReadError& e) {
        // A try block instead of EXPECT_THROW gives access to the message.
        EXPECT_EQ(e.Message(), "Zorvek Exception: \"EStreamReadError\"");
    }
    // The one byte that came is gone after the failure; a caller that wants to retry has to set
    // the position back itself.
    EXPECT_EQ(stream->GetPosition(), 1);
}

TEST(Stream, TypedWritersAreLittleEndian) {
    auto stream = MakeRef<TMemoryStream>();
    stream->WriteByte(1);
    stream->WriteWord(0x0302);
    stream->WriteSmallInt(-1);
    stream->WriteDWord(0x07060504);
    stream->WriteInteger(-2);
    EXPECT_EQ(BytesOf(stream.get()), (TDynByteArray{1, 2, 3, 0xFF, 0xFF, 4, 5, 6, 7, 0xFE, 0xFF, 0xFF, 0xFF}));
    TTrickleStream half;
    // The stream reports 2 of the 4 bytes as written, which the typed writer must turn into an
    // exception.
    EXPECT_THROW(half.WriteDWord(1), EStreamWriteError);
}

TEST(Stream, WideAndAnsiTexts) {
    // A 600-character text goes out in chunks of 1024 and 176 bytes.
    class TChunkLog : public TMemoryStream {
    public:
        std::vector<int32_t> Chunks;
        int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override {
            Chunks.push_back(count);
            return TMemoryStream::Write(buffer, length, count, offset);
        }
    };
    auto log = MakeRef<TChunkLog>();
    log->WriteWideString(WideString(600, u'\x4142'));
    EXPECT_EQ(log->Chunks, (std::vector<int32_t>{1024, 176}));
    EXPECT_EQ(log->Memory()[0], 0x42) << "low byte first";

    auto stream = MakeRef<TMemoryStream>();
    // Text indexes count from 1: start 2 and count 3 write "bcd".
    stream->WriteAnsiChars("abcdef", 2, 3);
    // A start of 0 is taken as 1, and the count is cut to the two characters there are.
    stream->WriteAnsiChars("xy", 0, 99);
    stream->WriteWideChars(u"ZQ", 2, 1);
    stream->SetPosition(0);
    std::string ansi(7, '.');
    // Reads into the text from its third character on and leaves the two before it alone.
    EXPECT_EQ(stream->ReadAnsiChars(ansi, 3, 5), 5);
    EXPECT_EQ(ansi, "..bcdxy");
    WideString wide(3, u'.');
    // Counts are in characters, not bytes: the two bytes left make one. The text keeps its length,
    // and its other characters stay as they were.
    EXPECT_EQ(stream->ReadWideChars(wide, 0, 9), 1);
    EXPECT_EQ(wide, u"Q..");
}

TEST(Stream, AssignCopiesWholeSourceAndRestoresItsPosition) {
    auto source = StreamOf({1, 2, 3, 4, 5});
    source->SetPosition(3);
    auto copy = MakeRef<TMemoryStream>();
    copy->WriteByte(99);
    copy->Assign(source.get());
    EXPECT_EQ(BytesOf(copy.get()), (TDynByteArray{1, 2, 3, 4, 5}));
    EXPECT_EQ(copy->GetPosition(), 0);
    // The whole source was copied although it stood at 3, and it is put back there afterwards.
    EXPECT_EQ(source->GetPosition(), 3);

    TTrickleStream unknownSize(12);
    copy->Assign(&unknownSize);
    EXPECT_EQ(copy->GetSize(), 12);
}

TEST(Stream, BaseCopyRaisesOnShortWrite) {
    auto source = StreamOf({1, 2, 3, 4});
    TTrickleStream sink;
    // The sink claims 2 of 4 bytes. The copy must raise here, or it would lose data unnoticed.
    EXPECT_THROW(sink.CopyFrom(source.get(), 4), EStreamWriteError);
}

TEST(MemoryStream, CopyFromLimitsToSourceRemainder) {
    auto source = StreamOf({1, 2, 3, 4, 5});
    source->SetPosition(2);
    auto target = StreamOf({9});
    target->SetPosition(1);
    // Only 3 bytes remain after position 2, so the count of 100 is cut to that and the target
    // grows from 1 byte to 4.
    EXPECT_EQ(target->CopyFrom(source.get(), 100), 3);
    EXPECT_EQ(BytesOf(target.get()), (TDynByteArray{9, 3, 4, 5}));
    EXPECT_EQ(target->GetPosition(), 4);

    TTrickleStream unknownSize(7);
    EXPECT_EQ(target->CopyFrom(&unknownSize, 100), 7) << "falls back to the chunked copy";
}

TEST(StringStream, ReadsACopyOfItsText) {
    auto stream = MakeRef<TStringStream>("hello");
    EXPECT_EQ(stream->GetSize(), 5);
    // Moves to the end so that the write appends instead of replacing the first letter.
    stream->SetPosition(5);
    stream->WriteAnsiString("!");
    EXPECT_EQ(stream->DataString(), "hello!");
}

TEST(OpenHooks, DefaultsAssertAndHooksChain) {
    // Each setter returns the hook it replaces. The test keeps both and puts them back at the end,
    // since the hooks are shared with all other code in the process.
    TReadFileHook oldRead = SetReadFileHook(nullptr);
    TWriteFileHook oldWrite = SetWriteFileHook(nullptr);
    {
        DebugCapture capture;
        EXPECT_THROW((void)ReadFile(u"x"), EAbort);
        EXPECT_THROW(WriteFile(u"x", true), EAbort);
    }
    SetReadFileHook([](const WideString&) -> TStream* { return New<TMemoryStream>(); });
    TRef<TStream> stream(ReadFile(u"any"));
    EXPECT_TRUE(stream);
    SetReadFileHook(oldRead);
    SetWriteFileHook(oldWrite);
}

TEST(Stream, ReadTextAsUTF8Kinds) {
    struct Row {
        const char* Name;
        TDynByteArray Input;
        int Kind;
        TDynByteArray Output;
    };
    // A mark decides the kind and is left out of the output. Without one, text counts as UTF-8 if
    // it is valid throughout and has bytes above ASCII; otherwise it is read as code page 1252. So
    // C3 84 E9 becomes three separate characters because the lone E9 breaks UTF-8. The halves of a
    // UTF-16 pair are encoded one by one, D83D as ED A0 BD.
    const Row rows[] = {
        {"mark only", {0xEF, 0xBB, 0xBF}, kTextUTF8, {}},
        {"utf-8 with mark", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, kTextUTF8, {'a', 0xC3, 0xA9}},
        {"empty", {}, kTextAnsi, {}},
        {"utf-16", {0xFF, 0xFE, 0x41, 0x00}, kTextUTF16, {0x41}},
        {"utf-16 pair as two sequences",
         {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE},
         kTextUTF16,
         {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {"utf-16 odd tail ignored", {0xFF, 0xFE, 0x41, 0x00, 0x42}, kTextUTF16, {0x41}},
        {"ansi", {'x', 0xE9}, kTextAnsi, {'x', 0xC3, 0xA9}},
        {"utf-8 without mark", {0xC3, 0x84, 0xC3, 0x96, 0xC3, 0x9C}, kTextUTF8, {0xC3, 0x84, 0xC3, 0x96, 0xC3, 0x9C}},
        {"cp1252 letters", {'M', 0xFC, 'n', 'z', 'e'}, kTextAnsi, {'M', 0xC3, 0xBC, 'n', 'z', 'e'}},
        {"utf-8 in part only", {0xC3, 0x84, 0xE9}, kTextAnsi, {0xC3, 0x83, 0xE2, 0x80, 0x9E, 0xC3, 0xA9}},
        {"ascii", {'a', '=', '1'}, kTextAnsi, {'a', '=', '1'}},
        {"two bytes, no mark", {0xEF, 0xBB}, kTextAnsi, {0xC3, 0xAF, 0xC2, 0xBB}},
    };
    for (const Row& row : rows) {
        auto stream = StreamOf(row.Input);
        // Filled beforehand to show that the result replaces the old content instead of being
        // appended to it.
        TDynByteArray out{1, 2};
        EXPECT_EQ(stream->ReadTextAsUTF8(out, 0), row.Kind) << row.Name;
        EXPECT_EQ(out, row.Output) << row.Name;
    }
    TTrickleStream unsized(10);
    TDynByteArray out;
    // With a size of -1 the text is refused, though Assign copes with such a source.
    EXPECT_EQ(unsized.ReadTextAsUTF8(out, 0), kTextFailed);
}
