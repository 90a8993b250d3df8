/*
 * Checks the stream wrappers: a window onto part of another stream, a stream that enciphers by
 * position, and a buffered file reader. The first two are laid over a TCountingStream, whose log
 * shows how a request was split up before it reached the source, and whose flag shows when an
 * owned source was let go. Contents are compared with slices of a known pattern, so a read from
 * the wrong place shows up as wrong bytes. The buffered reader is checked against a real file in a
 * temporary directory.
 */
#include "base/zvStreamUtils.h"

#include "tests/common/TempDir.h"
#include "tests/show/StreamTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A memory stream that records the count of every read asked of it and whether it was freed.
class TCountingStream : public TMemoryStream {
public:
    // The flag is set before the base class disposes of the stream, because the object may be gone
    // afterwards. It points to a variable of the test, which can therefore still be read.
    void Dispose() override {
        if (FreedFlag)
            *FreedFlag = true;
        TMemoryStream::Dispose();
    }
    // Logs the count asked for, not the count delivered, so a request that runs past the end is
    // logged in full.
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override {
        Reads.push_back(count);
        return TMemoryStream::Read(buffer, length, count, offset);
    }
    std::vector<int32_t> Reads;
    bool* FreedFlag = nullptr;
};

// The log is cleared after filling, so a test sees only the reads it caused itself.
TRef<TCountingStream> Source(const std::string& bytes) {
    TRef<TCountingStream> source = StreamOf<TCountingStream>(bytes);
    source->Reads.clear();
    return source;
}

struct TProgressCounter {
    void Tick(TStream*) { ++Calls; }
    int Calls = 0;
};

} // namespace

TEST(PartialStream, ReadsOnlyItsWindow) {
    const std::string bytes = Pattern(100);
    TRef<TCountingStream> source = Source(bytes);
    // The last argument is the ownership flag. With false the window borrows the source, and the
    // test's own reference has to outlive it.
    TRef<TPartialStream> window = MakeRef<TPartialStream>(source.get(), 10, 20, false);
    EXPECT_EQ(window->GetSize(), 20);
    // Creating the window already moves the source to the window's start.
    EXPECT_EQ(source->GetPosition(), 10);
    EXPECT_EQ(ReadString(window.get(), 50), bytes.substr(10, 20));
    EXPECT_EQ(window->GetPosition(), 20);
    EXPECT_EQ(ReadString(window.get(), 5), "");
}

TEST(PartialStream, EmptyWindowNeverCallsTheSource) {
    TRef<TCountingStream> source = Source(Pattern(10));
    TRef<TPartialStream> window = MakeRef<TPartialStream>(source.get(), 5, 0, false);
    EXPECT_EQ(ReadString(window.get(), 10), "");
    EXPECT_TRUE(source->Reads.empty());
}

TEST(PartialStream, PositionsStayInsideTheWindow) {
    TRef<TCountingStream> source = Source(Pattern(100));
    TRef<TPartialStream> window = MakeRef<TPartialStream>(source.get(), 10, 20, false);
    // Position 20, just behind the last byte, is allowed and reads nothing; 21 is the first one
    // refused.
    window->SetPosition(20);
    EXPECT_EQ(ReadString(window.get(), 5), "");
    EXPECT_EQ(ErrorOf([&] { window->SetPosition(21); }), "Incorrect Position");
    EXPECT_EQ(ErrorOf([&] { window->SetPosition(-1); }), "Incorrect Position");
    EXPECT_EQ(ErrorOf([&] { window->SetSize(5); }), "Stream Cannot be resized");
}

TEST(PartialStream, RefusesWindowsOutsideTheSource) {
    struct TCase {
        const char* Name;
        int64_t Start, Size;
        const char* Error;
    } cases[] = {
        {"past the end", 90, 20, "Insufficient Source Size"},
        {"negative size", 0, -1, "Insufficient Source Size"},
        {"negative start", -1, 5, "Incorrect Position"},
        {"huge size", 1, INT64_MAX, "Insufficient Source Size"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool freed = false;
        TRef<TCountingStream> source = Source(Pattern(100));
        source->FreedFlag = &freed;
        // Detach gives up the test's reference, so with the ownership flag true the window alone
        // is responsible for the source, even when its constructor throws.
        EXPECT_EQ(ErrorOf([&] { MakeRef<TPartialStream>(source.Detach(), c.Start, c.Size, true); }), c.Error);
        EXPECT_TRUE(freed) << "an owned source goes with the refused window";
    }
}

TEST(PartialStream, OwnedSourceIsFreedWithTheWindow) {
    bool freed = false;
    TRef<TCountingStream> source = Source(Pattern(10));
    source->FreedFlag = &freed;
    // Reset drops the only reference to the window at once, so the flag can be checked on the next
    // line.
    MakeRef<TPartialStream>(source.Detach(), 0, 10, true).Reset();
    EXPECT_TRUE(freed);
}

TEST(PartialStream, ProgressCallbackCutsReadsInto256ByteChunks) {
    const std::string bytes = Pattern(2000);
    TRef<TCountingStream> source = Source(bytes);
    TRef<TPartialStream> window = MakeRef<TPartialStream>(source.get(), 100, 1500, false);
    TProgressCounter counter;
    window->SetProgress(32768, TStreamProgressEvent::Of<&TProgressCounter::Tick>(&counter));
    EXPECT_EQ(ReadString(window.get(), 1000), bytes.substr(100, 1000));
    // Reads are cut to 256 bytes although 32768 was passed to SetProgress: 3 * 256 + 232 = 1000,
    // with one call of the callback per chunk.
    EXPECT_EQ(source->Reads, (std::vector<int32_t>{256, 256, 256, 232}));
    EXPECT_EQ(counter.Calls, 4);

    window->SetProgress(32768, {});
    source->Reads.clear();
    // The window stands at 1000 of 1500, so only 500 bytes are left. Without a callback they come
    // in a single read, and the counter stays at 4.
    EXPECT_EQ(ReadString(window.get(), 1000), bytes.substr(1100, 500));
    EXPECT_EQ(source->Reads, (std::vector<int32_t>{500}));
    EXPECT_EQ(counter.Calls, 4);
}

TEST(PartialStream, WritesAndCopiesStopAtTheWindowEnd) {
    const std::string bytes = Pattern(100);
    const std::string incoming(50, 'x');
    TRef<TCountingStream> target = Source(bytes);
    TRef<TPartialStream> window = MakeRef<TPartialStream>(target.get(), 10, 20, false);
    TProgressCounter counter;
    window->SetProgress(8, TStreamProgressEvent::Of<&TProgressCounter::Tick>(&counter));
    EXPECT_EQ(window->WriteData(incoming.data(), 50), 20);
    EXPECT_EQ(counter.Calls, 3); // 8, 8 and 4 bytes

    TRef<TCountingStream> other = Source(std::string(50, 'y'));
    window->SetPosition(5);
    // From position 5 the window has room for 20 - 5 = 15 bytes. The other stream must advance by
    // just those 15, or the rest would be lost to a later copy.
    EXPECT_EQ(window->CopyFrom(other.get(), 50), 15);
    EXPECT_EQ(other->GetPosition(), 15);
    EXPECT_EQ(target->GetSize(), 100);
    // The bytes before 10 and from 30 on are untouched. Inside the window, 5 bytes of the first
    // write survive before the 15 copied over it.
    EXPECT_EQ(Contents(target.get()),
              bytes.substr(0, 10) + std::string(5, 'x') + std::string(15, 'y') + bytes.substr(30));
}

TEST(CryptStream, KeyFollowsTheSourcePosition) {
    const std::string keyText = Pattern(32);
    const TByteString key(keyText);
    // Zero bytes come out as the key bytes themselves, which makes visible which key byte was used
    // at each position.
    TRef<TCountingStream> source = Source(std::string(64, '\0'));
    TRef<TCryptStream> crypt = MakeRef<TCryptStream>(source.get(), false, key);
    crypt->SetPosition(31);
    // The key has 32 bytes, so position 31 takes its last byte and position 32 starts again at the
    // first.
    EXPECT_EQ(ReadString(crypt.get(), 2), keyText.substr(31, 1) + keyText.substr(0, 1));
}

TEST(CryptStream, WritingThenReadingGivesTheBytesBack) {
    const TByteString key(std::string_view("0123456789ABCDEF0123456789ABCDEF"));
    const std::string plain = Pattern(100);
    TRef<TCountingStream> target = Source(std::string(200, '\0'));
    TRef<TCryptStream> crypt = MakeRef<TCryptStream>(target.get(), false, key);
    // A separate copy is written, so that a change made to the caller's buffer during enciphering
    // would show against plain.
    std::string written = plain;
    crypt->SetPosition(7);
    EXPECT_EQ(crypt->WriteData(written.data(), 100), 100);
    EXPECT_EQ(written, plain) << "the caller's buffer stays as it was";

    std::string stored = Contents(target.get()).substr(7, 100);
    // Applying the cipher a second time restores the text, provided it starts from the same
    // position, 7, at which the bytes were written.
    ApplyCipher(reinterpret_cast<uint8_t*>(stored.data()), 100, 7, key);
    EXPECT_EQ(stored, plain);
    crypt->SetPosition(7);
    EXPECT_EQ(ReadString(crypt.get(), 100), plain);
}

TEST(BufferedFileStream, ReadsMatchTheFileAnywhere) {
    TempDir dir;
    const std::string bytes = Pattern(200000);
    dir.write("data.bin", bytes);
    TRef<TBufferedFileStream> file =
        MakeRef<TBufferedFileStream>(dir.wide("data.bin"), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    EXPECT_EQ(file->GetSize(), 200000);
    struct TCase {
        int64_t Position;
        int32_t Count;
    } cases[] = {{0, 10}, {10, 100}, {65530, 20}, {5, 3}, {1000, 150000}, {199990, 100}, {250000, 10}, {0, 200000}};
    // One stream serves all the cases in turn, so each starts from the buffer state the previous
    // one left. They include a step back from 65550 to 5, a read cut to 10 bytes at the end, and a
    // position beyond the end.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Position);
        file->SetPosition(c.Position);
        // The position is capped at the file size because substr throws beyond it; an excessive
        // count is simply shortened. At 250000 the expected text is empty and the position stays
        // put.
        const std::string expected = bytes.substr(size_t(std::min<int64_t>(c.Position, 200000)), size_t(c.Count));
        EXPECT_EQ(ReadString(file.get(), c.Count), expected);
        EXPECT_EQ(file->GetPosition(), c.Position + int64_t(expected.size()));
    }
    EXPECT_THROW(file->SetPosition(-1), EStreamSeekError);
    EXPECT_THROW(file->WriteData(bytes.data(), 1), EStreamWriteError);
}
