/*
 * Tests the text savers, which write the same kind of text to a byte string, to a stream or into
 * the escaped one-line form, and the functions that undo the escaping. TShortStream stands for a
 * full disk: it takes ten bytes and then no more, so that a save has to notice the short count.
 */
#include "base/zvIniInterfaces.h"

#include "base/zvIni.h"
#include "base/zvStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream that accepts only the first few bytes written to it.
class TShortStream : public TMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t length, int32_t count, int32_t offset) override {
        // With 4 bytes already stored, a write of 20 is cut to 6; once ten are in, room is 0 and
        // later writes store nothing.
        const int32_t room = std::max(0, 10 - int32_t(GetSize()));
        return TMemoryStream::Write(buffer, length, std::min(count, room), offset);
    }
};

} // namespace

TEST(TextSavers, BytesSaverWritesTextIndentAndLineEnds) {
    TRef<TBytesTextSaver> saver = MakeRef<TBytesTextSaver>();
    saver->WriteIndent(3);
    saver->WriteLine(u"Caf\u00E9");
    saver->WriteIndent(200);
    const TByteString bytes = saver->ToByteString();
    // Three spaces, three letters, two bytes for the accented letter and CR LF make the ten bytes.
    EXPECT_EQ(bytes.View().substr(0, 10), "   Caf\xC3\xA9\r\n");
    EXPECT_EQ(bytes.Length(), 10 + 200);
}

TEST(TextSavers, StreamSaverFlushesLargeTexts) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    TRef<TStreamTextSaver> saver = MakeRef<TStreamTextSaver>(stream.get(), false);
    const std::string text(100000, 'x');
    saver->WriteBOM();
    saver->WriteAscii(text);
    // Finish hands on what is still buffered, so it has to come before the stream is looked at.
    saver->Finish();
    ASSERT_EQ(stream->GetSize(), 100003);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Memory()) + 3, 100000), text);
}

TEST(TextSavers, ShortWriteFailsTheSave) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString("key=a value longer than ten bytes\r\n"));
    TRef<TShortStream> stream = MakeRef<TShortStream>();
    EXPECT_FALSE(file->SaveToStream(stream.get(), true));
}

TEST(TextSavers, ValueSaverEscapes) {
    TRef<TValueTextSaver> saver = MakeRef<TValueTextSaver>();
    saver->WriteAscii("a\\b");
    saver->WriteLineEnd();
    saver->WriteText(u"\\\\");
    // A backslash is doubled and a line end turns into a backslash and the letter n, so the two
    // backslashes of the last text become four.
    EXPECT_EQ(saver->ToByteString().View(), "a\\\\b\\n\\\\\\\\");
}

TEST(TextSavers, Unescape) {
    EXPECT_EQ(UnescapeValueBytes(TByteString("a\\\\b\\nc")).View(), "a\\b\r\nc");
    // The second argument is the start offset: the two letters before it are skipped.
    EXPECT_EQ(UnescapeValueBytes(TByteString("xx\\n"), 2).View(), "\r\n");
    EXPECT_EQ(UnescapeValueText(TByteString("Caf\xC3\xA9\\\\")), u"Caf\u00E9\\");
    for (const char* bad : {"\\", "a\\", "\\x", "ok\\n\\r"}) {
        // Starts with old content to show that a failure clears the result. The last bad text
        // begins with a valid escape, and even that part is not handed out.
        TByteString result(std::string_view("stale"));
        EXPECT_FALSE(UnescapeValue(TByteString(bad), 0, INT32_MAX, result)) << bad;
        EXPECT_TRUE(result.IsEmpty()) << bad;
        EXPECT_EQ(UnescapeValueText(TByteString(bad)), u"") << bad;
    }
    EXPECT_EQ(UnescapeValueText(TByteString("\xFF")), u"");
}
