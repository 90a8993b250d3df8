/*
 * Checks the layer through which sound code opens, reads, seeks and releases streams, and the
 * splitting of a stream number off a file name. The callback table passes its calls on to the
 * gateway object and turns errors into return values, while optional hooks replace opening and
 * releasing. Calls on one stream share its position, so many expected values depend on the calls
 * before them.
 */
#include "media/MusicTypes.h"
#include "media/Mp3ShiftStream.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/TempDir.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

bool Reported(const DebugCapture& capture, const std::string& text) {
    for (const std::string& line : capture.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(StreamGateway, SeeksFromEitherEndAndMovesToZeroOnAnUnknownOrigin) {
    auto stream = MemoryStream(std::string(1000, 'x'));
    TStreamWrapperClass* gateway = StreamWrapper();
    // Origin 2 takes a positive offset as a distance back from the end: 1000 - 100 = 900.
    EXPECT_EQ(gateway->Seek(stream.get(), 2, 100), 900);
    EXPECT_EQ(gateway->Seek(stream.get(), 2, 0), 1000);
    EXPECT_EQ(gateway->Seek(stream.get(), 0, 250), 250);
    // Relative to the 250 that the line before left behind.
    EXPECT_EQ(gateway->Seek(stream.get(), 1, -50), 200);
    // Created just before the bad call, so the report found in it belongs to that call.
    DebugCapture capture;
    EXPECT_EQ(gateway->Seek(stream.get(), 7, 300), 0);
    EXPECT_TRUE(Reported(capture, "Invalid seek origin"));
}

TEST(StreamGateway, CallbackTableReadsSeeksAndSizesThroughTheGateway) {
    auto stream = MemoryStream("0123456789");
    const win::TStreamCallbacks* table = GatewayCallbacks();
    char bytes[8] = {};
    EXPECT_EQ(table->Seek(stream.get(), 4, 2), 6) << "origin 2 counts back from the end";
    // Eight bytes are asked for but 4 remain after position 6, and the count says so.
    EXPECT_EQ(table->Read(stream.get(), bytes, 8), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(table->Seek64(stream.get(), 2, 0, 0), 2);
    EXPECT_EQ(table->Tell64(stream.get()), 2);
    // Asking for the size must leave the position at 2, which the last seek of this test starts
    // from.
    EXPECT_EQ(table->Size(stream.get()), 10);
    EXPECT_EQ(table->Size64(stream.get()), 10);
    // The low word 0xFFFFFFFD and the high word -1 join to -3. 2 - 3 would be -1, and the memory
    // stream stops at 0.
    EXPECT_EQ(table->Seek64(stream.get(), uint32_t(-3), -1, 1), 0) << "a 64-bit offset of -3 from position 2";
}

TEST(StreamGateway, Read64ReportsCountsAboveOneHundredMegabytesAndStillReads) {
    auto stream = MemoryStream("abcdefgh");
    const win::TStreamCallbacks* table = GatewayCallbacks();
    char bytes[8];
    {
        DebugCapture capture;
        // Exactly 100 x 1024 x 1024 is still within the limit. The count may exceed the buffer
        // here because the stream holds just 8 bytes.
        EXPECT_EQ(table->Read64(stream.get(), bytes, 104857600, 0), 8);
        EXPECT_FALSE(Reported(capture, "Too many"));
    }
    // The second pair is 2 to the power 32: its low word alone is zero, so the high word must be
    // counted as well.
    for (auto [low, high] : {std::pair<uint32_t, uint32_t>{104857601, 0}, {0, 1}}) {
        // The read before left the stream at its end.
        table->Seek(stream.get(), 0, 0);
        DebugCapture capture;
        EXPECT_EQ(table->Read64(stream.get(), bytes, low, high), 8);
        EXPECT_TRUE(Reported(capture, "Too many"));
    }
}

TEST(StreamGateway, CallbackTableAnswersMinusOneInsteadOfRaising) {
    TempDir dir;
    dir.write("a.bin", "abc");
    // A file stream is needed here, because a memory stream moves to 0 on a negative target and
    // gives no error.
    TRef<TStream> file(StreamWrapper()->Open(nullptr, dir.wide("a.bin"), {}));
    ASSERT_TRUE(file);
    EXPECT_EQ(GatewayCallbacks()->Seek(file.get(), -10, 0), -1);
}

TEST(StreamGateway, OpenAtShowsTheFileFromTheOffsetOn) {
    TempDir dir;
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    dir.write("f.bin", bytes);
    TStream* shifted = StreamWrapper()->OpenAt(nullptr, dir.wide("f.bin"), 4096, {});
    ASSERT_NE(shifted, nullptr);
    // 10000 - 4096 bytes remain visible, and positions count from the offset.
    EXPECT_EQ(shifted->GetSize(), 5904);
    EXPECT_EQ(shifted->GetPosition(), 0);
    EXPECT_EQ(shifted->ReadByte(), uint8_t(bytes[4096]));
    shifted->SetPosition(10);
    EXPECT_EQ(shifted->ReadByte(), uint8_t(bytes[4106]));
    // The stream came back as a bare pointer, so it has to be given back through the gateway.
    StreamWrapper()->Release(nullptr, shifted, {});
}

TEST(StreamGateway, ReleaseUnwrapsAShiftedStreamForTheHook) {
    // The hooks are plain functions without captures, so they reach this record through their data
    // pointer.
    struct TSeen {
        TStream* Released = nullptr;
        int Opened = 0;
    } seen;
    auto inner = MemoryStream(std::string(100, 'm'));
    TOpenStreamHook open{[](void* data, TRefObject*, const WideString& name) -> TStream* {
                             ++static_cast<TSeen*>(data)->Opened;
                             return name == u"song" ? New<TMemoryStream>() : nullptr;
                         },
                         &seen};
    TReleaseStreamHook release{
        [](void* data, TRefObject*, TStream* stream) { static_cast<TSeen*>(data)->Released = stream; }, &seen};
    // A hook that returns null settles the matter: it is asked once and the result is null.
    EXPECT_EQ(StreamWrapper()->Open(nullptr, u"missing", open), nullptr);
    EXPECT_EQ(seen.Opened, 1);

    auto* shifted = New<TMp3ShiftStream>(inner.get(), 30);
    // Creating the wrapper already moves the inner stream to the offset.
    EXPECT_EQ(inner->GetPosition(), 30);
    StreamWrapper()->Release(nullptr, shifted, release);
    // The hook receives the stream it could know, not the wrapper around it. It merely notes the
    // pointer, so the inner stream keeps the test's own reference.
    EXPECT_EQ(seen.Released, inner.get());
    EXPECT_EQ(inner->RefCount(), 1) << "only the wrapper was freed";
}

TEST(StreamGateway, OpenWithoutHookGivesNothingForAMissingFile) {
    EXPECT_EQ(StreamWrapper()->Open(nullptr, u"/nonexistent/vrx/sound.wav", {}), nullptr);
}

TEST(StreamSuffix, SplitsTheAudioStreamNumberOffTheName) {
    struct TCase {
        const char16_t* Name;
        const char16_t* File;
        int32_t Number;
    };
    // The last question mark counts: "a?1.avi?12" gives 12 and keeps the first one in the name. A
    // suffix that is empty or no number is still cut off, and the number is then 0.
    for (const TCase& row : std::initializer_list<TCase>{{u"clip.avi?2", u"clip.avi", 2},
                                                         {u"clip.avi", u"clip.avi", 0},
                                                         {u"a?b.avi?x", u"a?b.avi", 0},
                                                         {u"a?1.avi?12", u"a?1.avi", 12},
                                                         {u"clip.avi?", u"clip.avi", 0}}) {
        EXPECT_EQ(StripStreamSuffix(row.Name), row.File);
        EXPECT_EQ(StreamSuffixNumber(row.Name), row.Number) << WideToOSText(row.Name);
    }
}

} // namespace
