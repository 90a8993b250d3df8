/*
 * Checks the GIF reader against files that are built in memory and, for the damage tests, altered
 * byte by byte. DecodeAll drives the usual order of calls: InternalRead for the header and the
 * first image, then ReadNextImage until no image comes back. Each image is read as separate 32-bit
 * pixels in which alpha 0 marks transparency. Bad data is expected to log a warning and leave an
 * empty picture, not to stop the reading. One test steps through the images without decoding them.
 */
#include "imaging/zvFPReadGIF.h"

#include "tests/common/DebugCapture.h"
#include "tests/common/GifWriter.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using gifwriter::File;
using gifwriter::Frame;
using gifwriter::Solid;

const std::vector<uint32_t> kPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0x123456, 0x654321};

uint32_t At(TDirectBitmap* b, int x, int y) {
    const TFColorA c = b->Rows32[size_t(y)][size_t(x)];
    return uint32_t(c.A) << 24 | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
}

uint32_t Opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// Keeps the reader together with its images, so that a test can still look at fields such as
// LoopCount after decoding.
struct Decoded {
    TRef<TFPReaderGif> Reader = MakeRef<TFPReaderGif>();
    TRef<TMemoryStream> Stream;
    std::vector<TRef<TDirectBitmap>> Images;
};

Decoded DecodeAll(const std::vector<uint8_t>& bytes) {
    Decoded d;
    d.Stream = StreamOf(bytes);
    TRef<TDirectBitmap> image;
    d.Reader->InternalRead(d.Stream.get(), image);
    // A read that leaves image empty ends the loop. The picture is moved out before the next read
    // fills the variable again.
    while (image) {
        d.Images.push_back(std::move(image));
        d.Reader->ReadNextImage(d.Stream.get(), image);
    }
    return d;
}

// Indices are given row by row and point into kPalette. With control set to false the frame goes
// out without a graphic control block.
File TwoByTwo(std::vector<uint8_t> indices, bool control = true) {
    File f;
    f.ScreenWidth = f.ScreenHeight = 2;
    f.Palette = kPalette;
    Frame frame = Solid(0, 0, 2, 2, 0);
    frame.Indices = std::move(indices);
    frame.Control = control;
    f.Frames = {frame};
    return f;
}

// With no control block to name a transparent index, the screen's background index takes that
// part, so both pixels of index 5 have alpha 0.
TEST(GifDecoderTest, BackgroundIndexIsTransparentWithoutGraphicControl) {
    File f = TwoByTwo({5, 1, 2, 5}, false);
    f.Version = "87a";
    f.Background = 5;
    Decoded d = DecodeAll(gifwriter::Write(f));
    ASSERT_EQ(d.Images.size(), 1u);
    TDirectBitmap* b = d.Images[0].get();
    EXPECT_EQ(At(b, 0, 0) >> 24, 0u);
    EXPECT_EQ(At(b, 1, 0), Opaque(0x00FF00));
    EXPECT_EQ(At(b, 0, 1), Opaque(0x0000FF));
    EXPECT_EQ(At(b, 1, 1) >> 24, 0u);
}

// Both frames hold the same indices and differ only in the transparent one. In the second image
// (1, 0) has alpha 0, which shows that an image comes out alone and not drawn over the one before.
TEST(GifDecoderTest, EachFrameUsesItsOwnTransparentIndex) {
    File f = TwoByTwo({1, 2, 3, 0});
    f.Frames[0].Transparent = 1;
    f.Frames.push_back(f.Frames[0]);
    f.Frames[1].Transparent = 2;
    Decoded d = DecodeAll(gifwriter::Write(f));
    ASSERT_EQ(d.Images.size(), 2u);
    EXPECT_TRUE(d.Reader->Animated);
    EXPECT_EQ(At(d.Images[0].get(), 0, 0) >> 24, 0u);
    EXPECT_EQ(At(d.Images[0].get(), 1, 0), Opaque(0x0000FF));
    EXPECT_EQ(At(d.Images[1].get(), 0, 0), Opaque(0x00FF00));
    EXPECT_EQ(At(d.Images[1].get(), 1, 0) >> 24, 0u);
    EXPECT_EQ(At(d.Images[1].get(), 0, 1), Opaque(0xFFFFFF));
}

TEST(GifDecoderTest, LoopCountOfTheLoopingExtension) {
    const struct {
        int Loop;
        // A value of -1 writes no extension, and the reader then reports one run. Both 0 and
        // 0xFFFF are reported as 0, and other counts come through unchanged.
        int32_t Expected;
    } cases[] = {{-1, 1}, {0, 0}, {0xFFFF, 0}, {3, 3}};
    for (const auto& c : cases) {
        File f = TwoByTwo({0, 0, 0, 0});
        f.Loop = c.Loop;
        Decoded d = DecodeAll(gifwriter::Write(f));
        EXPECT_EQ(d.Reader->LoopCount, c.Expected) << c.Loop;
        EXPECT_EQ(d.Reader->HasNetscape, c.Loop >= 0);
    }
}

TEST(GifDecoderTest, ExtensionsAreSkippedWholeEvenWhenTheirDataLooksLikeBlocks) {
    File f = TwoByTwo({0, 1, 2, 3});
    // A comment and an unknown label whose data hold an image introducer and a trailer.
    f.Frames[0].Before = {0x21, 0xFE, 3, 0x2C, 0x3B, 0x2C, 0, 0x21, 0x42, 2, 0x3B, 0x2C, 1, 0x3B, 0};
    // The unknown extension has two sub-blocks, of 2 bytes and of 1, so the reader has to follow
    // the sizes up to the zero block. Stopping at the first 0x3B or 0x2C would end the file early
    // or invent an image.
    Decoded d = DecodeAll(gifwriter::Write(f));
    ASSERT_EQ(d.Images.size(), 1u);
    EXPECT_EQ(At(d.Images[0].get(), 1, 1), Opaque(0xFFFFFF));
}

// Ten rows are stored as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. Palette entry i is the
// colour i and row y uses index y, so a misplaced row shows its own number.
TEST(GifDecoderTest, InterlacedRowsArriveInFourPasses) {
    File f;
    f.ScreenWidth = 1;
    f.ScreenHeight = 10;
    f.Palette = std::vector<uint32_t>(16);
    for (uint32_t i = 0; i < 16; ++i)
        f.Palette[i] = i;
    Frame frame = Solid(0, 0, 1, 10, 0);
    for (int y = 0; y < 10; ++y)
        frame.Indices[size_t(y)] = uint8_t(y);
    frame.Interlaced = true;
    f.Frames = {frame};
    Decoded d = DecodeAll(gifwriter::Write(f));
    ASSERT_EQ(d.Images.size(), 1u);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(At(d.Images[0].get(), 0, y), Opaque(uint32_t(y))) << y;
}

// The table has only two entries, while the pixels also use indices 2 and 3. Those become 0 in all
// four channels, not a colour read from beyond the table.
TEST(GifDecoderTest, OneBitTableMapsLaterIndicesToTransparentBlack) {
    File f = TwoByTwo({0, 1, 3, 2});
    f.Palette = {0xFF0000, 0x00FF00};
    Decoded d = DecodeAll(gifwriter::Write(f));
    ASSERT_EQ(d.Images.size(), 1u);
    EXPECT_EQ(At(d.Images[0].get(), 1, 0), Opaque(0x00FF00));
    EXPECT_EQ(At(d.Images[0].get(), 0, 1), 0u);
    EXPECT_EQ(At(d.Images[0].get(), 1, 1), 0u);
}

TEST(GifDecoderTest, TruncatedDataWarnsAndLeavesTheImageTransparent) {
    File f;
    f.ScreenWidth = f.ScreenHeight = 64;
    f.Palette = kPalette;
    Frame frame = Solid(0, 0, 64, 64, 0);
    for (size_t i = 0; i < frame.Indices.size(); ++i)
        frame.Indices[i] = uint8_t((i * 7 + i / 13) % 8);
    f.Frames = {frame};
    std::vector<uint8_t> bytes = gifwriter::Write(f);
    bytes.resize(bytes.size() - 200);
    LogToDebugOutput log;
    DebugCapture capture;
    Decoded d = DecodeAll(bytes);
    ASSERT_EQ(d.Images.size(), 1u);
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("GIFWarning: OutOfData! ") != std::string::npos;
    }));
    // Rows decoded before the data ran out are not kept either: every pixel has to be 0.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(At(d.Images[0].get(), x, y), 0u);
}

TEST(GifDecoderTest, CodeBeyondTheNextFreeEntryFailsOnlyThatImage) {
    File f = TwoByTwo({0, 1, 2, 3});
    f.Frames.push_back(f.Frames[0]);
    std::vector<uint8_t> bytes = gifwriter::Write(f);
    // First image data: min code size 3, then codes of 4 bits: clear (8), 0, then 15 (never defined).
    const std::vector<uint8_t> bad = {3, 2, 0x08, 0x0F, 0};
    // 13 + 24 + 8 + 10 = 55 is the offset of the code size byte; the table is 8 entries of 3
    // bytes. A change of the palette or of the control block moves it.
    const size_t data = 13 + 24 + 8 + 10; // header, table, control, descriptor
    // Takes the first zero after the code size as the block terminator, so the compressed bytes
    // must not contain a zero themselves. The result is one past that terminator.
    const size_t end = std::find(bytes.begin() + long(data) + 1, bytes.end(), 0) - bytes.begin() + 1;
    bytes.erase(bytes.begin() + long(data), bytes.begin() + long(end));
    bytes.insert(bytes.begin() + long(data), bad.begin(), bad.end());
    LogToDebugOutput log;
    DebugCapture capture;
    Decoded d = DecodeAll(bytes);
    const auto lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("DecodeBadCode") != std::string::npos; }));
    ASSERT_EQ(d.Images.size(), 2u);
    EXPECT_EQ(At(d.Images[0].get(), 0, 0), 0u);
    // The second image is intact, so after the failure the reader found the end of the bad data
    // and went on.
    EXPECT_EQ(At(d.Images[1].get(), 1, 1), Opaque(0xFFFFFF));
}

TEST(GifDecoderTest, SkipIndexesImagesWithoutDecoding) {
    File f = TwoByTwo({0, 1, 2, 3});
    // Delay and left edge change with i, so the values read while skipping tell which frame was
    // reached.
    for (int i = 1; i < 4; ++i) {
        f.Frames.push_back(Solid(i % 2, 0, 1, 2, uint8_t(i), 2, 10 * i));
    }
    TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(f));
    TRef<TFPReaderGif> reader = MakeRef<TFPReaderGif>();
    TRef<TDirectBitmap> first;
    reader->InternalRead(stream.get(), first);
    int skipped = 0;
    // Skipping still reads each frame's control block and descriptor: the delays are 10, 20 and 30
    // and the left edges 1, 0 and 1.
    while (reader->SkipNextImage(stream.get())) {
        ++skipped;
        EXPECT_EQ(reader->ControlExtension.DelayTime, 10 * skipped);
        EXPECT_EQ(reader->ImageDescriptor.Left, skipped % 2);
    }
    EXPECT_EQ(skipped, 3);
}

TEST(GifDecoderTest, CheckAcceptsOnlyKnownVersionsAndKeepsThePosition) {
    const struct {
        const char* Head;
        bool Gif;
    } cases[] = {{"GIF89a", true}, {"GIF87a", true}, {"GIF88a", false}, {"PNG89a", false}, {"GIF", false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.Head, c.Head + std::string(c.Head).size());
        // Six-letter heads are padded to 13 bytes, the size of the header with the screen
        // descriptor, so only the version decides. The bare "GIF" stays at 3 bytes and tests a
        // stream that is too short.
        bytes.resize(std::string(c.Head).size() == 6 ? 13 : bytes.size());
        TRef<TMemoryStream> stream = StreamOf(bytes);
        EXPECT_EQ(MakeRef<TFPReaderGif>()->InternalCheck(stream.get()), c.Gif) << c.Head;
        // The check has to put the position back whatever its answer, so that a reader can start
        // at the beginning.
        EXPECT_EQ(stream->GetPosition(), 0);
    }
}

} // namespace
