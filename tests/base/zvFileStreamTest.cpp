/*
 * Checks file streams from opening to closing: byte layout, the position after each operation, the
 * exceptions raised, and bulk copies between streams. The opener functions return null on failure,
 * whereas the stream constructor and the typed reads and writes throw. Most tests release the
 * stream and then read the file back through TempDir, so they compare what really reached the
 * disk. The last two tests open named resources through the same ReadFile call that opens files.
 */
#include "base/zvFileStream.h"
#include "base/zpExceptions.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

TEST(FileStream, WritesReadsAndReportsStreamErrors) {
    TempDir dir;
    TRef<TStream> out(OpenFileWrite(dir.wide("data.bin"), true));
    ASSERT_TRUE(out);
    // The low byte goes first, giving 01 02 03 04 on disk. The string adds only its four
    // characters and no length or terminator, hence a size of 8.
    out->WriteDWord(0x04030201);
    out->WriteAnsiString("tail");
    EXPECT_EQ(out->GetSize(), 8);
    // Cutting the file to 6 bytes leaves "ta" of "tail" and puts the position beyond the end.
    out->SetSize(6);
    EXPECT_EQ(out->GetPosition(), 8) << "the position is kept";
    out.Reset();
    EXPECT_EQ(dir.read("data.bin"), std::string("\x01\x02\x03\x04ta", 6));

    TRef<TStream> in(ReadFile(dir.wide("data.bin")));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->ReadDWord(), 0x04030201u);
    // The bytes 't' (0x74) and 'a' (0x61) read low byte first give 0x6174.
    EXPECT_EQ(in->ReadWord(), 0x6174);
    EXPECT_THROW(in->ReadByte(), EStreamReadError);
    uint8_t byte = 1;
    try {
        // The stream was opened for reading only, so the write itself must fail.
        in->WriteData(&byte, 1);
        FAIL();
    } catch (const EStreamWriteError& e) {
        EXPECT_EQ(e.Message(), "Access is denied") << "the file error's text travels along";
    }
}

TEST(FileStream, PositionFollowsReadsWritesSeeksAndFailures) {
    TempDir dir;
    dir.write("p.bin", "abcdefgh");
    TRef<TStream> stream(OpenFileWrite(dir.wide("p.bin"), false));
    ASSERT_TRUE(stream);
    char bytes[4] = {};
    // From 2, reading three bytes leads to 5 and writing "XY" over "fg" leads to 7. Only "h" is
    // left then, so a request for four bytes returns 1 and stops at 8.
    stream->SetPosition(2);
    EXPECT_EQ(stream->ReadData(bytes, 3), 3);
    EXPECT_EQ(stream->GetPosition(), 5);
    stream->WriteAnsiString("XY");
    EXPECT_EQ(stream->GetPosition(), 7);
    EXPECT_EQ(stream->ReadData(bytes, 4), 1) << "a short read moves as far as it read";
    EXPECT_EQ(stream->GetPosition(), 8);
    EXPECT_THROW(stream->SetPosition(-1), EStreamSeekError);
    EXPECT_EQ(stream->GetPosition(), 8) << "a failed seek leaves the position";
    stream->SetPosition(0);
    EXPECT_EQ(stream->ReadData(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    stream.Reset();
    EXPECT_EQ(dir.read("p.bin"), "abcdeXYh");
}

TEST(FileStream, OpenersNeverRaise) {
    TempDir dir;
    EXPECT_EQ(OpenFileRead(dir.wide("missing")), nullptr);
    EXPECT_EQ(ReadFile(dir.wide("missing")), nullptr);
    EXPECT_EQ(OpenFileWrite(dir.wide("no/such/folder/x"), true), nullptr);
    auto source = MakeRef<TStringStream>("abc");
    EXPECT_FALSE(SaveStreamToFile(source.get(), dir.wide("no/such/x")));
    // The failed save before this one must not cost any content: the whole of "abc" still arrives.
    EXPECT_TRUE(SaveStreamToFile(source.get(), dir.wide("saved.txt")));
    EXPECT_EQ(dir.read("saved.txt"), "abc");

    auto closed = MakeRef<TFileStream>();
    // A stream without an open file copies nothing and reports 0 instead of throwing.
    EXPECT_EQ(closed->CopyFrom(source.get(), 3), 0);
    EXPECT_THROW((void)New<TFileStream>(dir.wide("missing"), win::GENERIC_READ, 0u, win::OPEN_EXISTING),
                 EFileOpenError);
}

TEST(FileStream, AppendKeepsAndCreateAlwaysTruncates) {
    TempDir dir;
    dir.write("f.txt", "old");
    TRef<TStream> keep(WriteFile(dir.wide("f.txt"), false));
    // Keeping the old content does not by itself append, so the test moves to the end before it
    // writes.
    keep->SetPosition(keep->GetSize());
    keep->WriteAnsiString("+");
    keep.Reset();
    EXPECT_EQ(dir.read("f.txt"), "old+");
    TRef<TStream> fresh(WriteFile(dir.wide("f.txt"), true));
    EXPECT_EQ(fresh->GetSize(), 0);
}

TEST(FileStream, CopyFromMovesLargeAndUnsizedSources) {
    TempDir dir;
    auto source = MakeRef<TMemoryStream>();
    TDynByteArray bytes(0x180000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    source->WriteData(bytes.data(), int32_t(bytes.size()));
    source->SetPosition(0x80000);
    TRef<TStream> file(OpenFileWrite(dir.wide("big.bin"), true));
    // A count larger than the source means copy to its end: 0x180000 bytes less the 0x80000
    // skipped leaves 0x100000.
    EXPECT_EQ(file->CopyFrom(source.get(), INT64_MAX), 0x100000);
    // Assign takes the source from its start and replaces the file's content; an append would give
    // 0x280000 bytes.
    file->Assign(source.get());
    EXPECT_EQ(file->GetSize(), int64_t(bytes.size()));
    file.Reset();
    std::string back = dir.read("big.bin");
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

TEST(Resources, ResNamesOpenRegisteredBlobs) {
    static const uint8_t logo[] = {'P', 'N', 'G'};
    RegisterResource(u"Logo", RT_RCDATA, logo);
    // The prefix and the name are matched without regard to case, and the extension is dropped, so
    // all three names find Logo.
    for (const char16_t* name : {u"RES:Logo.png", u"res:LOGO.bmp", u"Res:logo"}) {
        TRef<TStream> stream(ReadFile(name));
        ASSERT_TRUE(stream) << WideToOSText(name);
        EXPECT_EQ(stream->GetSize(), 3);
        EXPECT_EQ(stream->GetPosition(), 0);
        EXPECT_EQ(stream->ReadByte(), 'P');
    }
    EXPECT_EQ(ReadFile(u"RES:Missing.png"), nullptr);
    EXPECT_EQ(LoadResourceStream(u"Logo", 3), nullptr) << "another resource type";
    // Registering the name again with an empty blob replaces the old one, and an empty resource
    // counts as missing.
    RegisterResource(u"Logo", RT_RCDATA, {});
    EXPECT_EQ(ReadFile(u"RES:Logo.png"), nullptr);
}

TEST(Resources, FilesEmbeddedAtBuildTime) {
    TRef<TStream> stream(ReadFile(u"RES:embedded.txt"));
    ASSERT_TRUE(stream);
    std::string text(size_t(stream->GetSize()), '\0');
    // The start index counts from one, so 1 fills the text from its first character.
    stream->ReadAnsiChars(text, 1, int32_t(text.size()));
    EXPECT_EQ(text, "Embedded at build time.\n");
}
