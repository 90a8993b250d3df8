/*
 * Checks the reader of packed shows against files that a packer writes into a temporary folder.
 * Pack() writes entries, a deflated directory and a trailer; Open() reads the directory, and
 * ReadEntry() finds an entry and reads it through a file stream opened for that call. The trailer
 * holds the directory's position D in 8 bytes and the mark ".dne", and an appended archive has its
 * length L in 8 more bytes behind the mark. Tests of damage change the directory through a hook
 * before it is written, or patch the bytes of the finished file. The reader has to stay closed or
 * call an entry missing when a number leads outside the file.
 */
#include "show/zvVrxUnpack.h"

#include "base/zvStreamUtils.h"
#include "tests/common/TempDir.h"
#include "tests/show/StreamTestUtils.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const WideString kProjectName = u"Project.vrx";
const WideString kPictureName = u"C:\\Shows\\Pictures\\Sunset.bmp";
const WideString kLineBreakName = u"VectTxt2: first\r\nsecond";
const WideString kBracketName = u"C:\\Shows\\[Draft]\\Music.mp3";

// The bytes are made once and shared, since the list of entries is built anew several times in a
// test.
const std::string& Picture() {
    static const std::string bytes = Pattern(300000);
    return bytes;
}

TDynByteArray Data(const std::string& text) {
    return TDynByteArray(text.begin(), text.end());
}

struct TEntryFixture {
    WideString Name;
    std::string Content;
    // 0 is stored, 1 deflated and 2 deflated or stored data is not implied by this number alone:
    // it is the enciphered method. A test also passes 7, which the reader does not know.
    int32_t Method;
};

// Every entry of the usual fixture once per method.
std::vector<TEntryFixture> UsualEntries() {
    // The project comes first, so its data starts right behind the prefix. The suffixes keep the
    // three pictures apart, and the last two names hold characters that the directory cannot store
    // as they are.
    return {
        {kProjectName, "\xEF\xBB\xBF[Main]\r\nVrxVersion=7.1\r\n", 1},
        {kPictureName + u"#0", Picture(), 0},
        {kPictureName + u"#1", Picture(), 1},
        {kPictureName + u"#2", Picture(), 2},
        {kLineBreakName, "laid-out text", 2},
        {kBracketName, "music", 0},
    };
}

class ArchiveTest : public testing::Test {
protected:
    // Packs the entries into name and answers where the parts went.
    TPackedArchive Pack(const std::string& name, TArchiveForm form, const std::vector<TEntryFixture>& entries,
                        TShowPacker::TDirectoryHook hook = {}) {
        TShowPacker packer;
        // The prefix is 20 bytes long, and the tests count on this number for the archive's start
        // and the first entry's position.
        packer.SetPrefix(Data("MZ player executable"));
        packer.SetVersion(u"Authoring 7.1.2");
        // The hook gets the directory before it is packed, so a test can change keys and still
        // have a well-formed archive around them.
        packer.SetDirectoryHook(std::move(hook));
        for (const TEntryFixture& entry : entries)
            packer.AddEntry(entry.Name, Data(entry.Content), entry.Method);
        return packer.SaveToFile(FDir.wide(name), form);
    }

    TRef<TVrxUnpack> Open(const std::string& name) { return MakeRef<TVrxUnpack>(FDir.wide(name)); }

    // The entry read as the show's file source reads it: a file handle of its own.
    static std::string ReadEntry(TVrxUnpack* reader, std::u16string_view entry) {
        int64_t position = 0, size = 0;
        uint8_t method = 0;
        // A text that no entry contains, so a missing entry is not mistaken for an empty one.
        if (!reader->FindEntry(entry, position, size, method))
            return "<missing>";
        TRef<TStream> stream(OpenArchiveEntry(reader->OpenFileStream(), method, true, position, size, reader->Key()));
        return ReadAll(stream.get());
    }

    // Replaces the 8 bytes at position (negative: from the end) with value.
    void PatchInt64(const std::string& name, int64_t position, int64_t value) {
        // The whole file is read, changed and written back. With a file of 100 bytes, position -8
        // means byte 92; the 8 bytes must lie inside the file.
        std::string bytes = FDir.read(name);
        if (position < 0)
            position += int64_t(bytes.size());
        // The low byte goes first: 11 is written as 0B followed by seven zero bytes.
        for (int i = 0; i < 8; ++i)
            bytes[size_t(position + i)] = char(uint64_t(value) >> (8 * i));
        FDir.write(name, bytes);
    }

    static void SetKey(TIniFile& directory, std::u16string_view entry, std::u16string_view key, int64_t value) {
        // The directory keeps coded names, so the name is coded before the search. The entry must
        // have been packed, as the section found is used at once.
        TIniItem::SetInt64(directory.FindSection(EncodeEntryName(entry))->AddItem(key), value);
    }

    TempDir FDir;
};

} // namespace

TEST(EncodeEntryName, CodesBracketsAndControlCharacters) {
    // Square brackets would clash with those around a section's name and become angle brackets;
    // control characters become # and two hex digits. A # that is already there stays as it is, so
    // the coding cannot be reversed: a line feed and the text "#0A" look the same afterwards.
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"C:\\Shows\\[Draft]\\a.jpg", u"C:\\Shows\\<Draft>\\a.jpg"},
        {u"first\r\nsecond", u"first#0D#0Asecond"},
        {u"\x01\x1F\t", u"#01#1F#09"},
        {u" plain \u00E9 #20 ", u" plain \u00E9 #20 "},
        {u"", u""},
    };
    for (auto [name, coded] : cases)
        EXPECT_EQ(EncodeEntryName(name), coded);
}

// A directory as another writer leaves it (the project's own "\" names) and as a packer on Linux
// leaves it ("/" between the parts): either is found under either separator, letter case aside.
TEST(UnpackStruc, FindsNamesUnderEitherSeparatorInAnyLetterCase) {
    const std::string text = "[Pictures\\Photo One.jpg]\r\n_ps=0\r\n_sz=1\r\n_pm=0\r\n\r\n"
                             "[clips/Intro.mp4]\r\n_ps=1\r\n_sz=1\r\n_pm=0\r\n\r\n"
                             "[a\\b/c.txt]\r\n_ps=2\r\n_sz=1\r\n_pm=0\r\n";
    // The directory is given as plain text here, without deflate or a trailer.
    TRef<TUnpackStruc> directory = MakeRef<TUnpackStruc>(TDynByteArray(text.begin(), text.end()));
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"Pictures\\Photo One.jpg", u"Pictures\\Photo One.jpg"},
        {u"pictures/photo one.JPG", u"Pictures\\Photo One.jpg"},
        {u"CLIPS\\intro.mp4", u"clips/Intro.mp4"},
        {u"clips/Intro.mp4", u"clips/Intro.mp4"},
        {u"a\\b/c.txt", u"a\\b/c.txt"},
        {u"a/b/c.txt", u""}, // a name stored with both separators is found as spelt only
        {u"Pictures\\Photo Two.jpg", u""},
    };
    for (auto [name, section] : cases) {
        const TIniSection* found = directory->FindSection(name);
        // A name that is not found counts as an empty one, and a found one is compared in the
        // spelling of the directory, not of the question.
        EXPECT_EQ(found ? TIniItem::GetName(found) : u"", section) << WideToOSText(WideString(name));
    }
}

TEST(InflateLimit, FollowsDeflatesOwnRatioUpToTheMemoryStreamsSize) {
    EXPECT_EQ(InflateLimit(0), 1032);
    // The limit is 1032 bytes for each packed byte and 1032 more, so even an empty input has a
    // limit above 0.
    EXPECT_EQ(InflateLimit(100000), 100000 * 1032 + 1032);
    // Multiplying this size would overflow, so the result has to be held at the largest size a
    // memory stream may have.
    EXPECT_EQ(InflateLimit(INT64_MAX), TMemoryStream::kMaxSize);
}

// Silence and plain white deflate close to deflate's own limit; a 0.1 MB show holding them opens.
TEST_F(ArchiveTest, HighlyCompressibleEntriesOpen) {
    std::string wave = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(80'000'000, '\0');
    std::string white = "BM" + std::string(72'000'000, '\xFF');
    Pack("show.vxshow", TArchiveForm::WholeFile, {{u"silence.wav", wave, 1}, {u"white.bmp", white, 1}});
    // Together the entries hold about 152 million bytes; at 1032 to 1 they still need some
    // 147,000, so the bound leaves little room above the best ratio.
    EXPECT_LT(FDir.read("show.vxshow").size(), 200000u);
    TRef<TVrxUnpack> reader = Open("show.vxshow");
    ASSERT_TRUE(reader->IsOpen());
    // The comparison is made outside the macro, so a failure does not print 80 million characters.
    EXPECT_TRUE(ReadEntry(reader.get(), u"silence.wav") == wave);
    EXPECT_TRUE(ReadEntry(reader.get(), u"white.bmp") == white);
}

// A directory whose text passes a cap is refused before it is parsed: 17 million empty lines
// from 34 KB of deflate pass the bytes, 700,000 one-byte lines the lines.
TEST_F(ArchiveTest, DirectoryTextBeyondItsCapsIsRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"bytes", std::string(34'000'000, '\n')},
        {"lines", std::string(700'000, '\r')},
        {"lines of pairs",
         [] {
             // The pairs alternate between the two orders of carriage return and line feed,
             // 700,000 pairs in 1,400,000 characters.
             std::string text;
             for (int i = 0; i < 700'000; ++i)
                 text += i % 2 ? "\n\r" : "\r\n";
             return text;
         }()},
    };
    for (const auto& [label, text] : cases) {
        // The file is put together by hand, because the directory's text is not one the packer
        // would write.
        TDynByteArray directory = RawDeflate(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        std::string file(directory.begin(), directory.end());
        file += std::string(8, '\0') + ".dne"; // D = 0: the directory starts the file
        FDir.write("bomb.vxshow", file);
        TRef<TVrxUnpack> reader = Open("bomb.vxshow");
        EXPECT_FALSE(reader->IsOpen()) << label;
        // The refusal has a text of its own, which sets it apart from a file that is no archive
        // and leaves the text empty.
        EXPECT_EQ(WideToOSText(reader->ErrorText()), kDirectoryErrorText) << label;
    }
    // A directory just within the line cap opens.
    std::string text = "[[VrxArchive]\r\nvrxversion=7\r\n" + std::string(kMaxDirectoryLines - 3, '\n');
    // The text has two filled lines and kMaxDirectoryLines - 3 empty ones, which makes one line
    // break fewer than the cap.
    TDynByteArray directory = RawDeflate(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    FDir.write("large.vxshow", std::string(directory.begin(), directory.end()) + std::string(8, '\0') + ".dne");
    TRef<TVrxUnpack> reader = Open("large.vxshow");
    EXPECT_TRUE(reader->IsOpen());
    EXPECT_EQ(reader->Version(), u"7");
}

TEST_F(ArchiveTest, ReadsEveryMethodInEveryTrailerForm) {
    const std::pair<const char*, TArchiveForm> forms[] = {
        {"whole file", TArchiveForm::WholeFile},
        {"appended, start 0", TArchiveForm::Appended},
        {"appended, start after the executable", TArchiveForm::AppendedAfterPrefix},
    };
    for (auto [label, form] : forms) {
        SCOPED_TRACE(label);
        const TPackedArchive packed = Pack("show.exe", form, UsualEntries());
        // Only the last form counts its start from behind the 20 bytes of the prefix.
        EXPECT_EQ(packed.Start, form == TArchiveForm::AppendedAfterPrefix ? 20 : 0);
        TRef<TVrxUnpack> reader = Open("show.exe");
        ASSERT_TRUE(reader->IsOpen()) << WideToOSText(reader->ErrorText());
        EXPECT_EQ(reader->Version(), u"Authoring 7.1.2");
        EXPECT_EQ(reader->ErrorText(), u"");
        for (const TEntryFixture& entry : UsualEntries())
            EXPECT_EQ(ReadEntry(reader.get(), entry.Name), entry.Content) << WideToOSText(entry.Name);

        int64_t position = 0, size = 0;
        // 9 is no method the reader answers, so the check below shows that the call has set it.
        uint8_t method = 9;
        ASSERT_TRUE(reader->FindEntry(kProjectName, position, size, method));
        // The position is 20 in the third form too, although the archive itself starts there; it
        // is not counted from that start.
        EXPECT_EQ(position, 20) << "entry offsets count from the start of the file";
        EXPECT_EQ(method, kMethodDeflated);
        EXPECT_FALSE(reader->FindEntry(u"C:\\Shows\\missing.jpg", position, size, method));
        EXPECT_TRUE(reader->FindEntry(u"project.VRX", position, size, method)) << "names compare without case";
    }
}

TEST_F(ArchiveTest, EncipheredEntriesAreStoredXoredWithTheBuildKey) {
    Pack("show.vxshow", TArchiveForm::WholeFile, UsualEntries());
    TRef<TVrxUnpack> reader = Open("show.vxshow");
    const TByteString& key = reader->Key();
    ASSERT_EQ(key.Length(), 32);
    for (uint8_t b : key.Bytes())
        EXPECT_TRUE((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F'));

    int64_t position = 0, size = 0;
    uint8_t method = 0;
    ASSERT_TRUE(reader->FindEntry(kPictureName + u"#2", position, size, method));
    ASSERT_EQ(method, kMethodEnciphered);
    // Opening the entry as stored skips the deciphering and gives the bytes as they lie in the
    // file.
    TRef<TStream> raw(OpenArchiveEntry(reader->OpenFileStream(), kMethodStored, true, position, size, key));
    std::string stored = ReadAll(raw.get());
    EXPECT_NE(stored, Picture());
    // XOR with the same key undoes itself, so one more pass over the whole entry restores the
    // picture.
    ApplyCipher(reinterpret_cast<uint8_t*>(stored.data()), int32_t(stored.size()), 0, key);
    EXPECT_EQ(stored, Picture());
}

TEST_F(ArchiveTest, UnknownOrMissingMethodsReadAsStored) {
    const std::vector<TEntryFixture> entries = {{u"none", "no method key", 0}, {u"seven", "method seven", 7}};
    Pack("show.vxshow", TArchiveForm::WholeFile, entries, [](TIniFile& directory) {
        TIniSection* section = directory.FindSection(u"none");
        // Extract() takes the item out of its section and hands it over, so it has to be freed
        // here.
        Free(section->Extract(section->FindItem(u"_pm")->Index()));
    });
    TRef<TVrxUnpack> reader = Open("show.vxshow");
    for (const TEntryFixture& entry : entries) {
        int64_t position = 0, size = 0;
        uint8_t method = 9;
        ASSERT_TRUE(reader->FindEntry(entry.Name, position, size, method));
        // The method is answered as stored for both entries, so callers do not meet the 7 of the
        // directory.
        EXPECT_EQ(method, kMethodStored);
        EXPECT_EQ(ReadEntry(reader.get(), entry.Name), entry.Content);
    }
}

TEST_F(ArchiveTest, EntriesWithBadOffsetsOrSizesAreAbsent) {
    struct TCase {
        const char16_t* Name;
        int64_t Position, Size;
    } cases[] = {
        {u"negative offset", -5, 10},
        {u"negative size", 0, -1},
        {u"past the file", 20, int64_t(1) << 40},
        {u"offset at the limit", INT64_MAX, 1},
        {u"size at the limit", 1, INT64_MAX},
    };
    std::vector<TEntryFixture> entries;
    for (const TCase& c : cases)
        entries.push_back({c.Name, "content", 0});
    Pack("show.vxshow", TArchiveForm::WholeFile, entries, [&](TIniFile& directory) {
        for (const TCase& c : cases) {
            SetKey(directory, c.Name, u"_ps", c.Position);
            SetKey(directory, c.Name, u"_sz", c.Size);
        }
    });
    TRef<TVrxUnpack> reader = Open("show.vxshow");
    // The directory itself is sound, so the archive opens and only these entries are missing.
    ASSERT_TRUE(reader->IsOpen());
    for (const TCase& c : cases) {
        int64_t position = 0, size = 0;
        uint8_t method = 0;
        EXPECT_FALSE(reader->FindEntry(c.Name, position, size, method)) << WideToOSText(c.Name);
    }
}

TEST_F(ArchiveTest, TruncatedDeflatedEntryRaisesWhenOpened) {
    Pack("show.vxshow", TArchiveForm::WholeFile, {{kPictureName, Picture(), 1}}, [](TIniFile& directory) {
        TIniSection* section = directory.FindSection(EncodeEntryName(kPictureName));
        // With half its size the entry ends in the middle of the deflated data, and zlib asks for
        // input that does not come.
        TIniItem::SetInt64(section->FindItem(u"_sz"), TIniItem::GetInt64(section->FindItem(u"_sz"), 0) / 2);
    });
    TRef<TVrxUnpack> reader = Open("show.vxshow");
    EXPECT_EQ(ErrorOf([&] { ReadEntry(reader.get(), kPictureName); }), "buffer error");
}

TEST_F(ArchiveTest, DamagedDirectoryLeavesTheReaderClosedWithZlibsText) {
    const TPackedArchive packed = Pack("show.exe", TArchiveForm::Appended, UsualEntries());
    const std::string bytes = FDir.read("show.exe");
    std::string corrupt = bytes;
    // The lowest three bits of FF mark a last block of type 3, which deflate does not define, so
    // inflating fails at the first byte.
    corrupt[size_t(packed.DirectoryPosition)] = '\xFF'; // a reserved block type
    // The directory cut to half its length, with the trailer behind it again.
    const size_t half = size_t(packed.DirectoryPosition + packed.DirectoryLength / 2);
    // The 12 bytes before the archive's end are D and the mark, and L follows them. D is still
    // right, as the directory starts where it did; only its second half is gone.
    const std::string truncated = bytes.substr(0, half) + bytes.substr(size_t(packed.End) - 12);
    const std::pair<std::string, const char*> cases[] = {{corrupt, "data error"}, {truncated, "buffer error"}};
    for (const auto& [content, error] : cases) {
        FDir.write("damaged.exe", content);
        // L counts the bytes before L itself, so it has to be set again for the shortened file.
        PatchInt64("damaged.exe", -8, int64_t(content.size()) - 8); // L: the archive starts at 0
        TRef<TVrxUnpack> reader = Open("damaged.exe");
        EXPECT_FALSE(reader->IsOpen());
        EXPECT_EQ(WideToOSText(reader->ErrorText()), error);
        WideString version = u"unchanged";
        EXPECT_FALSE(ReadPackedShowVersion(FDir.wide("damaged.exe"), version));
        // A failed read leaves the caller's text as it was.
        EXPECT_EQ(version, u"unchanged");
    }
}

TEST_F(ArchiveTest, FileWithoutArchiveIsClosedWithoutText) {
    // A trailer needs 12 bytes and an appended one 20. The second case has the mark but no room
    // for D, and the third has a mark and 8 bytes behind it but no D in front.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"shorter than a trailer", "x.dne"},
        {"appended mark in a file too short for L", ".dne" + std::string(8, '\0')},
        {"plain bytes", Pattern(5000)},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        FDir.write("plain.exe", content);
        TRef<TVrxUnpack> reader = Open("plain.exe");
        EXPECT_FALSE(reader->IsOpen());
        // An ordinary file is not an error, so the text stays empty, unlike with a damaged
        // directory.
        EXPECT_EQ(reader->ErrorText(), u"");
        WideString version;
        EXPECT_FALSE(ReadPackedShowVersion(FDir.wide("plain.exe"), version));
    }
}

TEST_F(ArchiveTest, TrailerFieldsOutsideTheFileMeanNoArchive) {
    // From the end of the file, D is at -12 when the mark comes last and at -20 when the 8 bytes
    // of L follow. An L of 11 is one byte short of D and the mark.
    struct TCase {
        const char* Name;
        TArchiveForm Form;
        int64_t Offset; // of the patched field, from the end of the file
        int64_t Value;
    } cases[] = {
        {"negative D", TArchiveForm::WholeFile, -12, -1},
        {"D past the trailer", TArchiveForm::WholeFile, -12, int64_t(1) << 40},
        {"D at the limit", TArchiveForm::AppendedAfterPrefix, -20, INT64_MAX},
        {"L past the file's start", TArchiveForm::Appended, -8, int64_t(1) << 40},
        {"L shorter than a trailer", TArchiveForm::Appended, -8, 11},
        {"negative L", TArchiveForm::Appended, -8, -1},
        {"L at the limit", TArchiveForm::Appended, -8, INT64_MIN},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is packed again for each case, so a patch does not carry over to the next one.
        Pack("show.exe", c.Form, UsualEntries());
        PatchInt64("show.exe", c.Offset, c.Value);
        TRef<TVrxUnpack> reader = Open("show.exe");
        EXPECT_FALSE(reader->IsOpen());
        EXPECT_EQ(reader->ErrorText(), u"");
    }
}

TEST_F(ArchiveTest, MissingFileAndClosedReader) {
    TRef<TVrxUnpack> reader = Open("missing.exe");
    EXPECT_FALSE(reader->IsOpen());
    // A missing file does get a text, unlike a file that exists but holds no archive.
    EXPECT_EQ(reader->ErrorText(), kFileNotFoundText);
    int64_t position = 0, size = 0;
    uint8_t method = 0;
    EXPECT_FALSE(reader->FindEntry(kProjectName, position, size, method));
    EXPECT_EQ(reader->OpenFileStream(), nullptr);
    // A null file stream gives a null entry stream, so the result of OpenFileStream() can be
    // passed on without a check between the two calls.
    EXPECT_EQ(OpenArchiveEntry(nullptr, kMethodStored, true, 0, 0, reader->Key()), nullptr);
    WideString version;
    EXPECT_FALSE(ReadPackedShowVersion(FDir.wide("missing.exe"), version));
}

TEST_F(ArchiveTest, ReadPackedShowVersionAnswersTheVersionText) {
    Pack("show.exe", TArchiveForm::Appended, UsualEntries());
    WideString version;
    EXPECT_TRUE(ReadPackedShowVersion(FDir.wide("show.exe"), version));
    EXPECT_EQ(version, u"Authoring 7.1.2");
}

TEST_F(ArchiveTest, TwoThreadsReadEntriesAtOnce) {
    Pack("show.exe", TArchiveForm::AppendedAfterPrefix, UsualEntries());
    TRef<TVrxUnpack> reader = Open("show.exe");
    ASSERT_TRUE(reader->IsOpen());
    // Both threads may count at the same time, so the counter is atomic.
    std::atomic<int> mismatches{0};
    // The start is shifted by first: one thread begins with entry 0 and the other with entry 3, so
    // they tend to read different entries at a time. Each thread makes 10 rounds over the six
    // entries, 60 reads in all.
    auto readAll = [&](int first) {
        const std::vector<TEntryFixture> entries = UsualEntries();
        for (int round = 0; round < 10; ++round)
            for (size_t i = 0; i < entries.size(); ++i) {
                const TEntryFixture& entry = entries[(i + size_t(first)) % entries.size()];
                if (ReadEntry(reader.get(), entry.Name) != entry.Content)
                    ++mismatches;
            }
    };
    std::thread other(readAll, 3);
    readAll(0);
    // The thread uses the reader and the counter by reference, so it has to end before the count
    // is read and before these go out of scope.
    other.join();
    EXPECT_EQ(mismatches.load(), 0);
}
