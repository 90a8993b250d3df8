/*
 * Runs the binding and the audio converter against the library loaded as ffmpeg.dll, with small
 * fixture clips in place of a fake. The first group opens a clip through the fixture, decodes or
 * converts frames into buffers from AllocBuffer, and frees the buffers before closing the file.
 * The audio group goes through the program-wide binding instead: ExtractMediaInfo describes the
 * stream, CreateWavConverter builds a converter from that description, and the decoded output is
 * measured by size and energy. Those tests therefore have to load the binding first.
 */
#include "media/FFMpegDll.h"
#include "media/MediaInfoExtractor3.h"
#include "media/winWavConverters.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace media_test;
using namespace win::ff;

namespace {

class DecodingLibrary : public testing::Test {
protected:
    // Puts the new stream in FStream, which releases the previous one. A test that opens a second
    // clip must close the first file before calling this again.
    TMediaFile* Open(const std::string& name) {
        FStream = TRef<TStream>(StreamWrapper()->Open(nullptr, FixtureName(name), {}));
        EXPECT_TRUE(FStream) << name;
        return FStream ? FBinding.OpenFile(AsciiToWide(name), FStream.get()) : nullptr;
    }

    TFFMpegDll FBinding{u"ffmpeg.dll"};
    // Holds the stream for as long as the test's file is open, since the binding is handed just a
    // bare pointer.
    TRef<TStream> FStream;
};

TEST_F(DecodingLibrary, DescribesAClipInItsOwnNumbering) {
    TMediaFile* file = Open("clip.avi");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Width, 64);
    EXPECT_EQ(file->Height, 48);
    // The quotient is compared because the library is free to give the rate in other terms, such
    // as 60/2. Multiplying by 1.0 avoids an integer division.
    EXPECT_EQ(file->FrameRate.Num * 1.0 / file->FrameRate.Den, 30);
    EXPECT_EQ(file->FrameCount, 30);
    EXPECT_EQ(file->VideoCodec, kCodecMpeg4);
    EXPECT_EQ(file->PixelFormat, kPixYUV420P);
    EXPECT_EQ(file->AudioStreamCount, 1);
    EXPECT_EQ(file->VideoData->ContainerKind, ckAvi);
    EXPECT_EQ(file->StartTime, 0);
    EXPECT_NEAR(double(file->Duration), 1e6, 1e5);
    int32_t topFieldFirst = -1;
    EXPECT_FALSE(FBinding.GetInterlacing(file, topFieldFirst));
    FBinding.CloseFile(file);
}

// Walks the clip in order, goes past its end, and then asks for earlier frames. The reads after
// the end must keep answering -1, and must not leave the decoder in a state from which seeking
// back fails.
TEST_F(DecodingLibrary, ReadsEveryFrameThenDrainsAndSeeksBack) {
    TMediaFile* file = Open("clip.avi");
    ASSERT_NE(file, nullptr);
    TFrameBuffer* buffer = FBinding.AllocBuffer(file, file->PixelFormat, false);
    for (int32_t frame = 0; frame < 30; ++frame)
        ASSERT_EQ(FBinding.GoToFrame(file, frame, buffer), frame);
    ASSERT_NE(buffer->Picture->Data[0], nullptr);
    // Rows may be padded, so the stride is at least the width of 64 bytes but need not equal it.
    EXPECT_GE(buffer->Picture->Stride[0], 64);
    EXPECT_EQ(FBinding.ReadFrameNumber(file, buffer), -1) << "after the last frame there is no time stamp";
    EXPECT_EQ(FBinding.ReadFrameNumber(file, buffer), -1);
    EXPECT_EQ(FBinding.GoToFrame(file, 15, buffer), 15);
    EXPECT_EQ(FBinding.GoToFrame(file, 3, buffer), 3);
    EXPECT_EQ(FBinding.CurrentFrameNumber(file), 3);
    FBinding.FreeBuffer(buffer);
    FBinding.CloseFile(file);
}

// In these tests the last argument of AllocBuffer is true for buffers that ConvertFrame fills and
// false for those that GoToFrame decodes into.
TEST_F(DecodingLibrary, ConvertsFramesToBgraAndRgb) {
    TMediaFile* file = Open("clip.avi");
    ASSERT_NE(file, nullptr);
    TFrameBuffer* source = FBinding.AllocBuffer(file, file->PixelFormat, false);
    TFrameBuffer* bgra = FBinding.AllocBuffer(file, kPixBGRA, true);
    TFrameBuffer* alias = FBinding.AllocBuffer(file, kPixBGRAAlias, true);
    TFrameBuffer* rgb = FBinding.AllocBuffer(file, kPixRGB24, true);
    ASSERT_EQ(FBinding.GoToFrame(file, 0, source), 0);
    FBinding.ConvertFrame(file, source, bgra, file->PixelFormat, kPixBGRA);
    FBinding.ConvertFrame(file, source, alias, file->PixelFormat, kPixBGRAAlias);
    FBinding.ConvertFrame(file, source, rgb, file->PixelFormat, kPixRGB24);
    int varied = 0;
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; ++x) {
            // Rows are found through the stride and not through 64 * 4, because padding may follow
            // the pixels.
            const uint8_t* b = bgra->Picture->Data[0] + y * bgra->Picture->Stride[0] + 4 * x;
            const uint8_t* a = alias->Picture->Data[0] + y * alias->Picture->Stride[0] + 4 * x;
            const uint8_t* r = rgb->Picture->Data[0] + y * rgb->Picture->Stride[0] + 3 * x;
            // Red comes first in RGB24 and third in BGRA. The two pictures are converted
            // separately, so a difference of 2 is allowed for rounding.
            ASSERT_NEAR(r[0], b[2], 2) << x << "," << y;
            ASSERT_NEAR(r[1], b[1], 2);
            ASSERT_NEAR(r[2], b[0], 2);
            ASSERT_EQ(b[3], 255);
            ASSERT_EQ(std::memcmp(a, b, 4), 0);
            // Counts pixels whose red and blue lie far apart. In a grey picture the channel checks
            // above would pass even with red and blue swapped.
            varied += std::abs(r[0] - r[2]) > 40;
        }
    EXPECT_GT(varied, 20) << "the test picture has colours";
    for (TFrameBuffer* buffer : {source, bgra, alias, rgb})
        FBinding.FreeBuffer(buffer);
    FBinding.CloseFile(file);
}

// The clip decodes to YUV420P, but the buffer asks for BGRA and no ConvertFrame is called, so the
// conversion has to happen as part of the read.
TEST_F(DecodingLibrary, DecodesStraightIntoABufferOfAnotherFormat) {
    TMediaFile* file = Open("clip.avi");
    ASSERT_NE(file, nullptr);
    TFrameBuffer* bgra = FBinding.AllocBuffer(file, kPixBGRA, false);
    ASSERT_EQ(FBinding.GoToFrame(file, 0, bgra), 0);
    ASSERT_NE(bgra->Picture->Data[0], nullptr);
    EXPECT_GE(bgra->Picture->Stride[0], 64 * 4);
    EXPECT_EQ(bgra->Picture->Data[0][3], 255);
    FBinding.FreeBuffer(bgra);
    FBinding.CloseFile(file);
}

// The first clip carries its answer in the comment field. The second is judged from its decoded
// frames, and those must not shift the numbering: the first frame asked for afterwards is still 0.
TEST_F(DecodingLibrary, InterlacingFromTheCommentOrTheFrames) {
    TMediaFile* tagged = Open("comment.mkv");
    ASSERT_NE(tagged, nullptr);
    EXPECT_STREQ(tagged->Comment, "Zorvek_ITFB");
    EXPECT_EQ(tagged->VideoData->ContainerKind, ckMatroska);
    int32_t topFieldFirst = -1;
    EXPECT_TRUE(FBinding.GetInterlacing(tagged, topFieldFirst));
    EXPECT_EQ(topFieldFirst, 0);
    FBinding.CloseFile(tagged);

    TMediaFile* mpeg2 = Open("interlaced.mpg");
    ASSERT_NE(mpeg2, nullptr);
    EXPECT_EQ(mpeg2->VideoData->ContainerKind, ckMpeg);
    EXPECT_EQ(mpeg2->VideoCodec, kCodecMpeg2);
    // Reset so that the 1 expected below must come from this call and not from the clip before.
    topFieldFirst = -1;
    EXPECT_TRUE(FBinding.GetInterlacing(mpeg2, topFieldFirst));
    EXPECT_EQ(topFieldFirst, 1);
    EXPECT_EQ(mpeg2->VideoData->FirstFrame, 0);
    TFrameBuffer* buffer = FBinding.AllocBuffer(mpeg2, mpeg2->PixelFormat, false);
    EXPECT_EQ(FBinding.GoToFrame(mpeg2, 0, buffer), 0) << "the frames examined do not count";
    EXPECT_EQ(FBinding.GoToFrame(mpeg2, 1, buffer), 1);
    FBinding.FreeBuffer(buffer);
    FBinding.CloseFile(mpeg2);
}

TEST_F(DecodingLibrary, RefusesWhatItCannotRead) {
    FStream = TRef<TStream>(MemoryStream(std::string(20000, 'q')).Detach());
    EXPECT_EQ(FBinding.OpenFile(u"qwe.avi", FStream.get()), nullptr);
    win::HMODULE module = LoadLibraryExeDir(u"ffmpeg.dll");
    // Fetches the entry itself, because the flags under test are passed to the library without the
    // binding in between.
    auto seek = reinterpret_cast<TSeekFile>(win::GetProcAddress(module, "SeekFile"));
    TMediaFile* file = Open("clip.avi");
    ASSERT_NE(file, nullptr);
    EXPECT_LT(seek(file, file->VideoStream, 0, 3), 0) << "flags other than the four are refused";
    EXPECT_GE(seek(file, file->VideoStream, 0, kSeekVideoBackward), 0);
    FBinding.CloseFile(file);
    win::FreeLibrary(module);
}

// Members are destroyed in reverse order, so the converter goes before the stream it was created
// on.
struct TAudioFile {
    TRef<TStream> Stream;
    TMediaInfo Info;
    TRef<TWavConverter> Converter;
};

// The suffix goes onto both the extension and the full name, so ".avi" with "?0" becomes ".avi?0"
// in one call and ends the name in the other. The name must contain a dot, or substr throws.
TAudioFile OpenAudio(const std::string& name, const WideString& suffix = u"") {
    TAudioFile audio;
    audio.Stream = TRef<TStream>(StreamWrapper()->Open(nullptr, FixtureName(name), {}));
    WideString extension = AsciiToWide(name.substr(name.rfind('.'))) + suffix;
    EXPECT_TRUE(ExtractMediaInfo(audio.Stream.get(), extension, audio.Info)) << name;
    audio.Converter = CreateWavConverter(audio.Stream.get(), FixtureName(name) + suffix, audio.Info);
    EXPECT_TRUE(audio.Converter && audio.Converter->Open(audio.Info)) << name;
    return audio;
}

// Bytes until the converter reports the end, with the last block's padding.
size_t DecodedBytes(TWavConverter& converter, double& energy) {
    size_t total = 0;
    energy = 0;
    while (converter.FillOutput(4096)) {
        // Sums the squares as doubles, since one square can reach 32768 * 32768 and a second's
        // worth would overflow an int.
        for (int16_t sample : Samples(converter.OutputBuffer->DataStart(), 4096))
            energy += double(sample) * sample;
        // Takes the counted block out of the buffer; otherwise the next round would measure the
        // same bytes again.
        converter.OutputBuffer->Consume(4096);
        total += 4096;
    }
    return total;
}

TEST(DecodingLibraryAudio, AWmaFileNeedsTheLibrary) {
    UnloadFFMpegDll();
    auto stream = TRef<TStream>(StreamWrapper()->Open(nullptr, FixtureName("tone.wma"), {}));
    TMediaInfo info;
    EXPECT_FALSE(ExtractMediaInfo(stream.get(), u".wma", info));
    // Extraction has just failed, so the kind is set by hand. This shows that creating the
    // converter also fails without the library, even when the description names the right kind.
    info.Kind = mkFFMpeg;
    EXPECT_FALSE(CreateWavConverter(stream.get(), u"tone.wma", info));
    ASSERT_TRUE(LoadFFMpegDll());
    EXPECT_TRUE(ExtractMediaInfo(stream.get(), u".wma", info));
    EXPECT_EQ(info.Kind, mkFFMpeg);
    EXPECT_NEAR(info.Duration, 2000, 50);
    EXPECT_EQ(info.Format, kDefaultWaveFormat);
}

TEST(DecodingLibraryAudio, MonoAtHalfRateBecomesStereoAtTheDefaultRate) {
    ASSERT_TRUE(LoadFFMpegDll());
    TAudioFile audio = OpenAudio("clip.avi", u"?0");
    EXPECT_EQ(audio.Info.Kind, mkFFMpeg);
    EXPECT_NEAR(audio.Info.Duration, 1000, 40);
    double energy = 0;
    size_t bytes = DecodedBytes(*audio.Converter, energy);
    // One second of 22050 Hz mono gives 44100 stereo frames.
    EXPECT_GE(bytes, 176400u - 8192);
    EXPECT_LE(bytes, 176400u + 8192);
    // Half the bytes is the number of samples, so this is the mean square; 1e6 means an average
    // level of about 1000 out of 32767.
    EXPECT_GT(energy / double(bytes / 2), 1e6) << "not silence";
}

TEST(DecodingLibraryAudio, SeeksAudioInEveryContainer) {
    ASSERT_TRUE(LoadFFMpegDll());
    struct TCase {
        const char* Name;
        int32_t Ms;
        double Rest; // seconds
    };
    for (TCase row : {TCase{"clip.avi", 500, 0.5}, TCase{"tone.wma", 1000, 1.0}}) {
        TAudioFile audio = OpenAudio(row.Name);
        audio.Converter->SetPosition(row.Ms);
        // The reported time has to be exactly the one asked for, wherever the container's own seek
        // landed.
        EXPECT_EQ(audio.Converter->TimeMs, row.Ms);
        double energy = 0;
        size_t bytes = DecodedBytes(*audio.Converter, energy);
        // The tolerance of 0.1 s is 17640 bytes, a little more than four blocks, so the padding of
        // the last block fits within it.
        EXPECT_NEAR(double(bytes) / 176400, row.Rest, 0.1) << row.Name;
    }
}

} // namespace
