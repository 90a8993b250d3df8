/*
 * Tests the path from file bytes to PCM: the extractor fills a TMediaInfo, the factory picks a
 * converter from it, and FillOutput then delivers blocks that the caller reads and consumes. WAVE
 * cases use files built in memory with exact expected samples, while compressed formats are
 * decoded from fixtures. Those are compared with a reference decode, or by correlation with the
 * source tone where the coding is lossy. Seeking, padding at the end and refusal of bad input are
 * covered as well. Decoder plug-ins are state shared by the whole process, so tests that need one
 * load it themselves.
 */
#include "media/MediaInfoExtractor3.h"
#include "media/MpegInfo3.h"
#include "media/winWavConverters.h"
#include "platform/winWmaDecoder.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace media_test;

namespace {

// The converter works on a raw pointer to the stream. Members are destroyed in reverse order, so
// the stream, declared first, outlives the converter.
struct TOpened {
    TRef<TStream> Stream;
    TMediaInfo Info;
    TRef<TWavConverter> Converter;
};

TOpened OpenBytes(const std::string& bytes, const WideString& extension, const WideString& name = u"") {
    TOpened opened;
    opened.Stream = TRef<TStream>(MemoryStream(bytes).Detach());
    // Only EXPECT checks are possible here, because the ASSERT macros need a function returning
    // void. That is why a null converter is tested by hand before Open.
    EXPECT_TRUE(ExtractMediaInfo(opened.Stream.get(), extension, opened.Info));
    opened.Converter = CreateWavConverter(opened.Stream.get(), name, opened.Info);
    EXPECT_TRUE(opened.Converter);
    if (opened.Converter) {
        EXPECT_TRUE(opened.Converter->Open(opened.Info));
    }
    return opened;
}

TOpened OpenFixture(const std::string& name) {
    // The extension keeps its dot, as in ".mp3" from "tone.mp3". A name without a dot would make
    // substr throw.
    std::string extension = name.substr(name.rfind('.'));
    return OpenBytes(ReadFileBytes(Fixture(name)), AsciiToWide(extension), FixtureName(name));
}

// Every byte the converter gives until it reports the end (the last block's padding included).
std::vector<uint8_t> DecodeAll(TWavConverter& converter, int32_t block = 4096) {
    std::vector<uint8_t> out;
    while (converter.FillOutput(block)) {
        TLocalBuffer& output = *converter.OutputBuffer;
        out.insert(out.end(), output.DataStart(), output.DataStart() + block);
        output.Consume(block);
        // Stops a converter that never reports its end after about 100 MB, so that such a failure
        // does not hang the test.
        if (out.size() > 100000000)
            break;
    }
    return out;
}

std::vector<int16_t> DecodeSamples(TWavConverter& converter) {
    // The result may be longer than the sound by the padding of the last 4096-byte block, so
    // callers compare a prefix or allow a margin in size.
    std::vector<uint8_t> bytes = DecodeAll(converter);
    return Samples(bytes.data(), bytes.size());
}

// The samples of a WAVE fixture's data chunk.
std::vector<int16_t> WaveSamples(const std::string& name) {
    std::string bytes = ReadFileBytes(Fixture(name));
    auto stream = MemoryStream(bytes);
    TMediaInfo info;
    EXPECT_TRUE(ExtractMediaInfo(stream.get(), u".wav", info));
    // The data is located by the extractor's offset and size, so the header may have any length.
    return Samples(reinterpret_cast<const uint8_t*>(bytes.data()) + info.DataOffset, info.DataSize);
}

// Correlation of b shifted by lag interleaved samples against a, over their overlap.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long lag, size_t count) {
    // The sums are normalised by both signals' energy, so loudness does not matter and 1 means the
    // same shape. Pairs falling outside either signal are skipped, and silence or no overlap gives
    // 0 instead of a division by zero.
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < count; ++i) {
        long j = long(i) + lag;
        if (j < 0 || size_t(j) >= b.size() || i >= a.size())
            continue;
        ab += double(a[i]) * b[size_t(j)];
        aa += double(a[i]) * a[i];
        bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The lag (in stereo frames, within limit) at which b best matches a.
long BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long limit, double& best) {
    long bestLag = 0;
    // Starts below -1, the lowest possible correlation, so the first lag tried is accepted.
    best = -2;
    for (long lag = -limit; lag <= limit; ++lag) {
        // Lags count frames while Correlation counts interleaved samples, hence 2 * lag, which
        // also keeps left matched with left. At most 44100 samples, half a second of stereo, are
        // compared to bound the cost of trying every lag.
        double c = Correlation(a, b, 2 * lag, std::min<size_t>(a.size(), 44100));
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return bestLag;
}

std::string Pcm16(std::initializer_list<int16_t> samples, int repeat = 1) {
    std::string bytes;
    for (int i = 0; i < repeat; ++i)
        for (int16_t sample : samples)
            bytes += U16(uint16_t(sample));
    return bytes;
}

// ---- WAVE

TEST(WavConverter, SixteenBitStereoAtCdRatePassesThrough) {
    // Six samples repeated 500 times are 6000 bytes, or 1500 whole stereo frames. The extremes
    // 32767 and -32768 would reveal any scaling.
    std::string data = Pcm16({1, -2, 300, -400, 32767, -32768}, 500);
    TOpened opened = OpenBytes(Riff({Fmt(1, 2, 44100, 16), Chunk("data", data)}), u".wav");
    EXPECT_FALSE(opened.Converter->Resampler);
    ASSERT_TRUE(opened.Converter->FillOutput(int32_t(data.size())));
    EXPECT_EQ(std::memcmp(opened.Converter->OutputBuffer->DataStart(), data.data(), data.size()), 0);
    EXPECT_EQ(opened.Converter->OutputBuffer->Format, kDefaultWaveFormat);
    EXPECT_NEAR(opened.Converter->TimeMs, 1000.0 * data.size() / 176400, 1e-9);
}

TEST(WavConverter, WideSamplesAreResampledToSixteenBitsEvenAtCdRate) {
    struct TCase {
        const char* Name;
        uint16_t Tag;
        uint16_t Bits;
        std::string Frame; // one stereo frame
        int16_t Left, Right;
    };
    float half = 0.5f, minusOne = -1.0f;
    std::string floats(8, '\0');
    std::memcpy(floats.data(), &half, 4);
    std::memcpy(floats.data() + 4, &minusOne, 4);
    // Integers keep their top 16 bits: the little-endian bytes 00 34 12 are 0x123400 and give
    // 0x1234. The float results fit a scale of 32767, with 0.5 giving 16383.5, rounded to 16384,
    // and -1 giving -32767. The 24-bit string needs its explicit length because it contains zero
    // bytes.
    TCase cases[] = {
        {"24-bit", 1, 24, std::string("\x00\x34\x12\x00\x00\x80", 6), 0x1234, -32768},
        {"32-bit integer", 1, 32, U32(0x40000000) + U32(0xC0000000), 16384, -16384},
        {"32-bit float", 3, 32, floats, 16384, -32767},
    };
    for (const TCase& row : cases) {
        std::string data;
        for (int i = 0; i < 100; ++i)
            data += row.Frame;
        TOpened opened = OpenBytes(Riff({Fmt(row.Tag, 2, 44100, row.Bits), Chunk("data", data)}), u".wav");
        ASSERT_TRUE(opened.Converter->Resampler) << row.Name;
        ASSERT_TRUE(opened.Converter->FillOutput(400)) << row.Name;
        EXPECT_EQ(opened.Converter->OutputBuffer->Format, kDefaultWaveFormat) << row.Name;
        // At the same rate the output is the input one frame later.
        std::vector<int16_t> out = Samples(opened.Converter->OutputBuffer->DataStart(), 400);
        EXPECT_EQ(out[0], 0) << row.Name;
        EXPECT_EQ(out[2], row.Left) << row.Name;
        EXPECT_EQ(out[3], row.Right) << row.Name;
        // 400 bytes hold 100 frames, so sample 198 is the left one of the last frame.
        EXPECT_EQ(out[198], row.Left) << row.Name;
    }
}

TEST(WavConverter, ResampledSourcesOfNoRealRateAreRefused) {
    // 24-bit samples force resampling, which is where the rate counts. Extraction and creation
    // still succeed, and Open is the step that refuses. The last rate is above 2^31 and would turn
    // negative in a signed 32-bit integer.
    for (uint32_t rate : {1u, 999u, 4000001u, 3305133602u}) {
        std::string file = Riff({Fmt(1, 2, rate, 24), Chunk("data", std::string(600, '\x01'))});
        auto stream = MemoryStream(file);
        TMediaInfo info;
        ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".wav", info));
        TRef<TWavConverter> converter = CreateWavConverter(stream.get(), u"", info);
        EXPECT_FALSE(converter->Open(info)) << rate;
    }
}

TEST(WavConverter, SixChannelsAreMixedToStereoWithoutClipping) {
    struct TCase {
        std::initializer_list<int16_t> Frame;
        int16_t Left, Right;
    };
    // The expected values fit half of the front, half of the third and a quarter of the back
    // channel: 500 + 1500 + 1250 = 3250 on the left, 1000 + 1500 + 1500 = 4000 on the right. Those
    // weights add up to 1.25, so the full-scale frame must be held at 32767 and not wrap round.
    for (const TCase& row : {TCase{{1000, 2000, 3000, 4000, 5000, 6000}, 3250, 4000},
                             TCase{{32767, 32767, 32767, 32767, 32767, 32767}, 32767, 32767}}) {
        TOpened opened = OpenBytes(Riff({Fmt(1, 6, 44100, 16), Chunk("data", Pcm16(row.Frame, 50))}), u".wav");
        ASSERT_TRUE(opened.Converter->Resampler);
        ASSERT_TRUE(opened.Converter->FillOutput(40));
        std::vector<int16_t> out = Samples(opened.Converter->OutputBuffer->DataStart(), 40);
        // Samples 4 and 5 belong to the third frame, past the silent frame the resampler starts
        // with.
        EXPECT_EQ(out[4], row.Left);
        EXPECT_EQ(out[5], row.Right);
    }
}

TEST(WavConverter, SetPositionLandsOnABlockOfTheDataChunk) {
    std::string file = Riff({Fmt(1, 2, 44100, 16), Chunk("data", std::string(400000, '\0'))});
    TOpened opened = OpenBytes(file, u".wav");
    opened.Converter->SetPosition(1234);
    // 1.234 x 176400 = 217677.6, to the nearest 217678, down to a multiple of 4.
    EXPECT_EQ(opened.Stream->GetPosition(), 44 + 217676);
    // The time stays as requested and does not follow the rounding down to a block.
    EXPECT_EQ(opened.Converter->TimeMs, 1234);
}

TEST(WavConverter, TheEndIsPaddedWithSilence) {
    struct TCase {
        uint16_t Bits;
        uint8_t Silence;
    };
    // Unsigned 8-bit PCM has its midpoint at 128, so padding with zeros there would be a loud step
    // and not silence.
    for (TCase row : {TCase{16, 0}, TCase{8, 128}}) {
        std::string file = Riff({Fmt(1, 1, 44100, row.Bits), Chunk("data", std::string(1300, '\x05'))});
        TOpened opened = OpenBytes(file, u".wav");
        TWavConverter& converter = *opened.Converter;
        ASSERT_TRUE(converter.FillOutput(1000));
        converter.OutputBuffer->Consume(1000);
        ASSERT_TRUE(converter.FillOutput(1000)) << "300 bytes are left";
        const uint8_t* out = converter.OutputBuffer->DataStart();
        EXPECT_EQ(out[299], 5);
        EXPECT_EQ(out[300], row.Silence);
        EXPECT_EQ(out[999], row.Silence);
        converter.OutputBuffer->Consume(1000);
        // After the end the call returns false but still leaves a full block of silence in the
        // buffer, so a caller that needs 1000 bytes has them.
        EXPECT_FALSE(converter.FillOutput(1000));
        EXPECT_EQ(converter.OutputBuffer->Used, 1000);
        EXPECT_EQ(converter.OutputBuffer->DataStart()[0], row.Silence);
    }
}

// ---- the resampler

TEST(PcmResampler, DoublingTheRateDoublesTheFramesAcrossBlocks) {
    win::WAVEFORMATEX mono = win::PcmFormat(1, 22050, 16);
    TPcmResampler resampler;
    std::string block = Pcm16({1000}, 1000);
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i) {
        // SetFormats runs before each block and returns the output size: 1000 mono frames, 2000
        // bytes, become 2000 stereo frames, 8000 bytes. Repeating it with the same formats must
        // keep the resampler's history, or each block would start from silence again.
        int32_t bytes = resampler.SetFormats(mono, kDefaultWaveFormat, int32_t(block.size()));
        EXPECT_EQ(bytes, 4 * int32_t(block.size()));
        size_t used = out.size();
        out.resize(used + size_t(bytes));
        resampler.Convert(reinterpret_cast<const uint8_t*>(block.data()), out.data() + used);
    }
    std::vector<int16_t> samples = Samples(out.data(), out.size());
    // After the start from silence a constant signal stays constant, seams included.
    for (size_t i = 8; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 1000) << i;
}

TEST(PcmResampler, HalvingTheRateKeepsEveryOtherFrameToOneChannel) {
    TPcmResampler resampler;
    std::string block;
    for (int i = 0; i < 100; ++i)
        block += U16(uint16_t(i * 100)) + U16(uint16_t(i * 100 + 50));
    int32_t bytes = resampler.SetFormats(kDefaultWaveFormat, win::PcmFormat(1, 22050, 16), int32_t(block.size()));
    // 100 stereo frames at half the rate are 50 mono frames of 2 bytes.
    EXPECT_EQ(bytes, 100);
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    resampler.Convert(reinterpret_cast<const uint8_t*>(block.data()), out.data());
    std::vector<int16_t> samples = Samples(out.data(), out.size());
    // Output frame j is input frame 2j - 1, left and right averaged.
    EXPECT_EQ(samples[1], 125);
    // Output frame 10 is input frame 19, and (1900 + 1950) / 2 = 1925.
    EXPECT_EQ(samples[10], 1925);
}

// ---- MS-ADPCM

TEST(AdpcmConverter, DecodesLikeTheReferenceDecoder) {
    TOpened opened = OpenFixture("adpcm.wav");
    ASSERT_EQ(opened.Info.Kind, mkADPCM);
    std::vector<int16_t> expected = WaveSamples("adpcm_pcm.wav");
    std::vector<int16_t> decoded = DecodeSamples(*opened.Converter);
    // The decoder may give more than the reference because of the padded last block, but the
    // common part must match bit for bit.
    ASSERT_GE(decoded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(decoded[i], expected[i]) << "sample " << i;
    EXPECT_EQ(opened.Converter->OutputBuffer->Format, win::PcmFormat(2, 44100, 16));
}

TEST(AdpcmConverter, SeeksToTheStartOfABlock) {
    TOpened opened = OpenFixture("adpcm.wav");
    std::vector<int16_t> expected = WaveSamples("adpcm_pcm.wav");
    const win::WAVEFORMATEX& format = opened.Info.Format;
    // For MS-ADPCM the extra format data begins with the number of samples per block, stored as a
    // little-endian 16-bit value.
    int samplesPerBlock = opened.Info.ExtraFormat[0] | opened.Info.ExtraFormat[1] << 8;
    int64_t bytes = std::llround(1.0 * format.nAvgBytesPerSec);
    // An ADPCM block carries its own predictor state, so decoding can start only at a block
    // boundary. The byte offset of one second is therefore divided down to a whole block, and the
    // expected samples start at that block times its samples times two channels.
    int64_t block = bytes / format.nBlockAlign;
    opened.Converter->SetPosition(1000);
    ASSERT_TRUE(opened.Converter->FillOutput(4000));
    std::vector<int16_t> out = Samples(opened.Converter->OutputBuffer->DataStart(), 4000);
    size_t first = size_t(block * samplesPerBlock * 2);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected[first + i]) << i;
}

// ---- MPEG audio

TEST(MpegConverter, DecodesTheEncodedToneInStep) {
    TOpened opened = OpenFixture("tone.mp3");
    ASSERT_EQ(opened.Info.Kind, mkMPEG);
    EXPECT_NEAR(opened.Info.Duration, 2000, 100) << "the encoder's delay and padding count too";
    std::vector<int16_t> source = WaveSamples("tone.wav");
    std::vector<int16_t> decoded = DecodeSamples(*opened.Converter);
    // The margin is two MPEG frames of 1152 stereo samples, 4608 values, for the encoder's delay
    // and padding, plus 4096 for the last output block.
    EXPECT_NEAR(double(decoded.size()), double(source.size()), 2 * 1152 * 2 + 4096);
    double correlation = 0;
    long lag = BestLag(source, decoded, 1152, correlation);
    EXPECT_LE(std::labs(lag), 1152);
    EXPECT_GT(correlation, 0.95);
}

TEST(MpegConverter, SeekingPrimesTheDecoderAndKeepsAlignment) {
    TOpened whole = OpenFixture("tone.mp3");
    std::vector<int16_t> full = DecodeSamples(*whole.Converter);

    TOpened early = OpenFixture("tone.mp3");
    early.Converter->SetPosition(50);
    // A seek this close to the start can be checked exactly, since everything before it is decoded
    // and dropped: 8000 bytes give 4000 samples equal to those of a full decode.
    ASSERT_TRUE(early.Converter->FillOutput(8000));
    std::vector<int16_t> out = Samples(early.Converter->OutputBuffer->DataStart(), 8000);
    size_t from = 2 * 2205; // 50 ms of stereo samples
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], full[from + i]) << "decoding starts at the first frame and drops 50 ms";

    TOpened later = OpenFixture("tone.mp3");
    later.Converter->SetPosition(1000);
    // One MPEG frame lasts 1152 / 44100 s, about 26 ms, so a seek that lands on a frame can miss
    // the requested time by nearly that much. The sound is then compared by correlation within one
    // frame of lag.
    EXPECT_NEAR(later.Converter->TimeMs, 1000, 30);
    std::vector<int16_t> rest = DecodeSamples(*later.Converter);
    std::vector<int16_t> tail(full.begin() + 2 * 44100, full.end());
    double correlation = 0;
    long lag = BestLag(rest, tail, 1152, correlation);
    EXPECT_LE(std::labs(lag), 1152);
    EXPECT_GT(correlation, 0.95);
}

TEST(MpegConverter, JunkBetweenFramesNeverReachesTheDecoder) {
    std::string bytes = ReadFileBytes(Fixture("tone.mp3"));
    auto stream = MemoryStream(bytes);
    TMediaInfo info;
    ASSERT_TRUE(ExtractMediaInfo(stream.get(), u".mp3", info));
    // Junk after the 20th and the 40th frame.
    size_t at = info.DataOffset;
    std::vector<size_t> cuts;
    // Walks the file frame by frame with the parsed lengths, so that each cut falls exactly
    // between two frames and no real frame is damaged.
    for (int frame = 0; frame < 40; ++frame) {
        TMpegHeader header;
        ASSERT_TRUE(ParseMpegHeader(reinterpret_cast<const uint8_t*>(bytes.data()) + at, header));
        at += size_t(header.FrameLength);
        if (frame == 19 || frame == 39)
            cuts.push_back(at);
    }
    std::string damaged = bytes;
    // The later cut is filled first, because inserting at the earlier one would shift the later
    // offset. The junk at the earlier cut begins with FF FB like a frame header, so looking for
    // the sync bytes alone would be fooled by it.
    damaged.insert(cuts[1], std::string(3000, 'J'));
    damaged.insert(cuts[0], std::string("\xFF\xFB\x00\x00junk", 8));

    TOpened clean = OpenBytes(bytes, u".mp3");
    TOpened dirty = OpenBytes(damaged, u".mp3");
    std::vector<int16_t> expected = DecodeSamples(*clean.Converter);
    std::vector<int16_t> decoded = DecodeSamples(*dirty.Converter);
    ASSERT_GE(decoded.size(), expected.size() - 4096);
    // The last 4096 samples are left out, and writing i + 4096 on the left avoids an unsigned
    // subtraction that could wrap.
    for (size_t i = 0; i + 4096 < expected.size(); ++i)
        ASSERT_EQ(decoded[i], expected[i]) << i;
}

TEST(MpegConverter, VariableBitRateDurationComesFromTheXingHeader) {
    TOpened opened = OpenFixture("tone_vbr.mp3");
    EXPECT_EQ(opened.Info.Vbr, -1);
    EXPECT_NEAR(opened.Info.Duration, 2000, 60);
    opened.Converter->SetPosition(1500);
    std::vector<int16_t> rest = DecodeSamples(*opened.Converter);
    // Seeking to 1500 ms of about 2000 must leave half a second. The size is divided by two
    // channels and then by the rate.
    EXPECT_NEAR(double(rest.size()) / 2 / 44100, 0.5, 0.15);
}

// ---- decoder plug-ins

TEST(DllDec, LoadingTheOggPluginTwiceKeepsTheFirstBinding) {
    ASSERT_TRUE(LoadOggDecoder(u"/tmp/vrx-copy/vrxogg.dll"));
    TDllDec* first = DecoderPlugin(mkOGG);
    ASSERT_NE(first, nullptr);
    // While a decoder is bound, another load succeeds without looking at the new path, and the
    // pointer handed out before stays the same.
    EXPECT_TRUE(LoadOggDecoder(u"elsewhere.dll"));
    EXPECT_EQ(DecoderPlugin(mkOGG), first);
}

// Serves only as a non-null address for the entry tables.
int Entry() {
    return 0;
}

TEST(DllDec, AModuleWithoutAllFiveEntriesIsFreedAtOnce) {
    static const TProcEntry kFour[] = {{"GetMediaInfo", reinterpret_cast<void*>(&Entry)},
                                       {"CreateDecoder", reinterpret_cast<void*>(&Entry)},
                                       {"DestroyDecoder", reinterpret_cast<void*>(&Entry)},
                                       {"Decode", reinterpret_cast<void*>(&Entry)}};
    RegisterBuiltinModule(u"fourentries.dll", kFour);
    TDllDec plugin("fourentries.dll");
    EXPECT_FALSE(plugin.Valid());
    // The plug-in object is still alive here. This load is therefore the only one if the object
    // has let go of the module: the first FreeLibrary succeeds and the second fails.
    win::HMODULE module = LoadLibraryExeDirA("fourentries.dll");
    EXPECT_TRUE(win::FreeLibrary(module));
    EXPECT_FALSE(win::FreeLibrary(module)) << "the plug-in held no load of its own";
    UnregisterModule(u"fourentries.dll");
}

TEST(DllDec, WithoutTheMediaRuntimeTheWmaPluginIsNeverLoaded) {
    UnregisterModule(u"WmvCore.dll");
    EXPECT_FALSE(LoadWmaDecoder(u"vrxwma.dll"));
    EXPECT_EQ(DecoderPlugin(mkWMA), nullptr);
    TMediaInfo info;
    info.Kind = mkWMA;
    EXPECT_FALSE(CreateWavConverter(nullptr, u"a.wma", info)) << "no converter without the plug-in";
    // WmvCore.dll was unregistered above, and the WMA test further down needs the plug-in to load
    // again.
    win::plugin::InitWmaDecoder();
}

TEST(DllConverter, DecodesOggVorbisThroughThePlugin) {
    ASSERT_TRUE(LoadOggDecoder(u"vrxogg.dll"));
    TOpened opened = OpenFixture("tone.ogg");
    ASSERT_EQ(opened.Info.Kind, mkOGG);
    EXPECT_EQ(opened.Info.Format, win::PcmFormat(2, 44100, 16));
    EXPECT_NEAR(opened.Info.Duration, 2000, 1);
    std::vector<int16_t> source = WaveSamples("tone.wav");
    std::vector<int16_t> decoded = DecodeSamples(*opened.Converter);
    EXPECT_NEAR(double(decoded.size()), double(source.size()), 4096);
    // Vorbis is compared at lag 0, so the decoded sound must line up with the source and not
    // merely resemble it. 88200 interleaved samples are the first second.
    EXPECT_GT(Correlation(source, decoded, 0, 88200), 0.95);

    opened.Converter->SetPosition(1000);
    EXPECT_EQ(opened.Converter->TimeMs, 1000);
    std::vector<int16_t> rest = DecodeSamples(*opened.Converter);
    // Sample 88200 is frame 44100, the source at the requested 1000 ms.
    std::vector<int16_t> tail(source.begin() + 88200, source.end());
    EXPECT_GT(Correlation(tail, rest, 0, 44100), 0.95);
}

TEST(DllConverter, DecodesWmaThroughThePlugin) {
    ASSERT_TRUE(LoadWmaDecoder(u"vrxwma.dll"));
    { // the converter goes before the plug-in it decodes through
        TOpened opened = OpenFixture("tone.wma");
        ASSERT_EQ(opened.Info.Kind, mkWMA);
        EXPECT_EQ(opened.Info.Format, win::PcmFormat(2, 44100, 16));
        EXPECT_NEAR(opened.Info.Duration, 2000, 50);
        std::vector<int16_t> source = WaveSamples("tone.wav");
        std::vector<int16_t> decoded = DecodeSamples(*opened.Converter);
        EXPECT_NEAR(double(decoded.size()), double(source.size()), 8192);
        // The decoder's output lags by its transform overlap, a few milliseconds.
        double best = 0;
        // BestLag sets best, so it has to run before best is checked. 200 frames are about 4.5 ms.
        EXPECT_LT(BestLag(source, decoded, 256, best), 200);
        EXPECT_GT(best, 0.95);

        opened.Converter->SetPosition(1000);
        EXPECT_EQ(opened.Converter->TimeMs, 1000);
        std::vector<int16_t> rest = DecodeSamples(*opened.Converter);
        EXPECT_NEAR(double(rest.size()) / 2 / 44100, 1.0, 0.1);
        std::vector<int16_t> tail(source.begin() + 88200, source.end());
        BestLag(tail, rest, 256, best);
        EXPECT_GT(best, 0.95) << "the samples after the seek are the tone's second second";
    }
    UnloadWmaDecoder();
}

TEST(DllConverter, AFileThePluginDoesNotKnowFallsThrough) {
    ASSERT_TRUE(LoadOggDecoder(u"vrxogg.dll"));
    // FFMpeg is unloaded as well, so a copy loaded earlier cannot influence the result. Bytes that
    // no decoder recognises must fail and leave the kind at mkNone, whatever the extension says.
    UnloadFFMpegDll();
    auto stream = MemoryStream(std::string(5000, 'x'));
    TMediaInfo info;
    EXPECT_FALSE(ExtractMediaInfo(stream.get(), u".ogg", info));
    EXPECT_EQ(info.Kind, mkNone);
}

} // namespace
