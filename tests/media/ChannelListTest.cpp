/*
 * Checks how a soundtrack description, a list of timed items with volume envelopes, becomes one
 * mixed PCM stream. Most tests build a TCompositeParams, turn it into a name with SaveToName, let
 * the converter parse that name back, and compare mixed left samples with values worked out by
 * hand. The source files are synthetic constants held in memory, so a sample's value tells which
 * items sound at that moment. One test plays real encoded files through the audio player instead,
 * and the last one checks only the merging of descriptions.
 */
#include "media/ChannelList.h"
#include "media/DllDec.h"
#include "tests/media/MediaTestKit.h"
#include "tests/media/SoundTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace win;

namespace {

const WAVEFORMATEX kStereo = PcmFormat(2, 44100, 16);

// The fixture owns the player and the converter built on it. The in-memory files reach the
// converter through the player's stream hooks, which FFiles.Install sets.
class CompositeTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        FPlayer = MusicPlayerFactory();
        ASSERT_TRUE(FPlayer);
        // Two constant levels, 1000 and 2000, make overlaps readable: 3000 in the output means
        // that both items sound at full volume.
        FFiles.Add(u"a.wav", ConstantWave(kStereo, 10 * 44100, 1000));
        FFiles.Add(u"b.wav", ConstantWave(kStereo, 10 * 44100, 2000));
        // Each sample tells the millisecond of the file it belongs to.
        FFiles.Add(u"ms.wav", WaveOf(kStereo, 10 * 44100, [](uint32_t frame) { return frame * 10 / 441; }));
        FFiles.Install(FPlayer.get());
    }
    void TearDown() override {
        // The converter was created with a raw pointer to the player, so it is released first, and
        // the base class takes down the sound environment last.
        FConverter.Reset();
        FPlayer.Reset();
        SoundTest::TearDown();
    }

    // Opens the soundtrack's converter, positioned at ms.
    void Open(TCompositeParams& params, int32_t ms = 0) {
        TMediaInfo info;
        // The soundtrack travels as text: the info and the converter are both made from the saved
        // name, so each test using Open also covers saving and parsing.
        ASSERT_TRUE(CompositeMediaInfo(params.SaveToName(), info));
        EXPECT_EQ(info.Kind, mkComposite);
        FConverter = CreateCompositeConverter(FPlayer.get(), params.SaveToName(), info);
        ASSERT_TRUE(FConverter->Open(info));
        FConverter->SetPosition(ms);
    }

    // The left samples of the next frames of mixed output.
    std::vector<int16_t> Mix(uint32_t frames) {
        // One frame is 4 bytes, two 16-bit channels. The return value is ignored here, and Consume
        // drops what was read so that a further call continues from there.
        FConverter->FillOutput(int32_t(frames * 4));
        std::vector<int16_t> left(frames);
        for (uint32_t f = 0; f < frames; ++f)
            std::memcpy(&left[f], FConverter->OutputBuffer->DataStart() + 4 * f, 2);
        FConverter->OutputBuffer->Consume(int32_t(frames * 4));
        return left;
    }

    MemoryFiles FFiles;
    TRef<TMusicPlayer> FPlayer;
    TRef<TWavConverter> FConverter;
};

TEST_F(CompositeTest, AnItemAt3000MsLandsAtItsByteOfTheOutput) {
    TCompositeParams params;
    params.Duration = 6000;
    params.AddItem(u"a.wav", 0)->Duration = 6000;
    params.AddItem(u"b.wav", 3000)->Duration = 3000;
    Open(params);
    // 3 s at 176400 bytes per second is 529200 bytes, which is frame 132300 in the checks below.
    EXPECT_EQ(BytesAt(3000), 529200);
    std::vector<int16_t> out = Mix(4 * 44100);
    EXPECT_LT(out[0], 10) << "the default fade-in starts from silence";
    EXPECT_EQ(out[1000], 1000);
    EXPECT_EQ(out[132299], 1000);
    EXPECT_GT(out[132300 + 10], 1000) << "the second item sounds from its byte on";
    // 441 frames are 10 ms, after which the second item's fade-in is over and the sum is 1000 +
    // 2000.
    EXPECT_EQ(out[132300 + 441], 3000);
}

TEST_F(CompositeTest, AnEnvelopeTextFadesLinearly) {
    TCompositeParams params;
    params.Duration = 4000;
    TCompositeItem* item = params.AddItem(u"b.wav", 0);
    item->Duration = 4000;
    // The envelope falls from full volume, 65536, to 0 at 88200, which the output shows to be
    // frames: two seconds. At frame 22050 a quarter of the way is done, so 2000 becomes 1500.
    item->ParseVolumeParams(u"0:65536,88200:0", 0);
    ASSERT_EQ(item->Envelopes.Envelopes[0]->GetCount(), 2);
    Open(params);
    std::vector<int16_t> out = Mix(3 * 44100);
    EXPECT_NEAR(out[22050], 1500, 2);
    EXPECT_NEAR(out[44100], 1000, 2);
    EXPECT_NEAR(out[66150], 500, 2);
    EXPECT_EQ(out[88200 + 10], 0);
}

TEST_F(CompositeTest, APositionInsideAnItemPositionsItsFileFromItsBeginTime) {
    TCompositeParams params;
    params.Duration = 8000;
    TCompositeItem* item = params.AddItem(u"ms.wav", 1000);
    item->BeginTime = 500;
    item->Duration = 6000;
    Open(params, 2500);
    // 2500 ms on the timeline is 1500 ms into the item, and BeginTime adds 500, so the file is
    // read at 2000 ms. The sample value is that millisecond.
    EXPECT_NEAR(Mix(1)[0], 2000, 1);
}

TEST_F(CompositeTest, AMainGainBelowATousandthSilencesTheMix) {
    TCompositeParams params;
    params.Duration = 2000;
    params.AddItem(u"b.wav", 0)->Duration = 2000;
    // A single main volume point of 0 holds for the whole mix, and the output must be exactly
    // zero, not merely quiet.
    params.AddMainVolume()->AddPoint(0, 0);
    Open(params);
    std::vector<int16_t> out = Mix(44100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(CompositeTest, AMissingItemIsSkippedAndLaterOnesStillPlay) {
    TCompositeParams params;
    params.Duration = 9000;
    params.AddItem(u"missing.wav", 0)->Duration = 2000;
    params.AddItem(u"b.wav", 6000)->Duration = 3000;
    Open(params);
    std::vector<int16_t> out = Mix(8 * 44100);
    // One second lies inside the missing item's span and must be silent. Seven seconds is one
    // second into the second item, well past its fade-in.
    EXPECT_EQ(out[44100], 0);
    EXPECT_EQ(out[7 * 44100], 2000);
}

TEST_F(CompositeTest, TheSoundtrackEndsAtItsDuration) {
    TCompositeParams params;
    params.Duration = 500;
    params.AddItem(u"a.wav", 0)->Duration = 500;
    Open(params);
    // The request is for 10 s while the soundtrack lasts half a second, so the converter must
    // report the end although the file itself has 10 s of sound.
    EXPECT_FALSE(FConverter->FillOutput(10 * 44100 * 4));
}

// The root mean square level of a range. The caller keeps from + count within left and count above
// zero, as neither is checked.
double Rms(const std::vector<int16_t>& left, size_t from, size_t count) {
    double power = 0;
    for (size_t i = from; i < from + count; ++i)
        power += double(left[i]) * left[i];
    return std::sqrt(power / double(count));
}

// The same two-second tone as WAVE, MP3, Vorbis, MS-ADPCM and WMA, one after another on the timeline,
// played by the audio player through the manual pump.
TEST_F(CompositeTest, RealFilesOfEachKindMixOneAfterAnother) {
    TCompositeParams params;
    params.Duration = 10000;
    const char* files[] = {"tone.wav", "tone.mp3", "tone.ogg", "adpcm.wav", "tone.wma"};
    for (int i = 0; i < 5; ++i)
        params.AddItem(media_test::FixtureName(files[i]), 2000 * i)->Duration = 2000;
    ASSERT_TRUE(LoadOggDecoder(u"vrxogg.dll")); // as the soundtrack loads them
    ASSERT_TRUE(LoadWmaDecoder(u"vrxwma.dll"));
    FPlayer->SetOpenStreamHook({}); // the files are read from the disk
    FPlayer->SetReleaseStreamHook({});
    TRef<TChannel> channel = FPlayer->CreateChannel(params.SaveToName(), -1);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->GetDuration(), 10000);
    ASSERT_TRUE(channel->Play(0));
    FClock.Advance(0);
    std::vector<int16_t> left;
    // Each step takes 441 frames, 10 ms at 44100 Hz, and moves the clock by the same 10 ms. A
    // thousand steps cover the 10 s soundtrack.
    for (int step = 0; step < 1000; ++step) {
        std::vector<int16_t> out = ds::PumpSound(441);
        for (size_t f = 0; f < 441; ++f)
            left.push_back(out[2 * f]);
        FClock.Advance(10);
    }
    const std::string wave = media_test::ReadFileBytes(media_test::Fixture("tone.wav"));
    std::vector<int16_t> tone((wave.size() - 44) / 4);
    for (size_t f = 0; f < tone.size(); ++f)
        std::memcpy(&tone[f], wave.data() + 44 + 4 * f, 2);
    // The WAVE item plays its samples unchanged once its 10 ms fade-in is over.
    for (size_t f = 441; f < 44100; f += 997)
        ASSERT_EQ(left[f], tone[f]) << "frame " << f;
    // Each part sounds at the tone's level in its middle second.
    const double level = Rms(tone, 22050, 44100);
    // Item i starts at frame 88200 * i. Measuring from half a second in keeps fades and codec
    // delay at the joints out of the level, and 10 % allows for lossy coding.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(Rms(left, size_t(88200 * i + 22050), 44100), level, level * 0.1) << files[i];
    // The channel goes before the plug-ins are unloaded, since its converter may still decode
    // through them.
    FreeWhilePlaying(channel);
    UnloadOggDecoder();
    UnloadWmaDecoder();
}

TEST(CompositeNameTest, TwoDescriptionsMergeIntoOneTimeline) {
    TCompositeParams first;
    first.Duration = 4000;
    first.AddItem(u"a.wav", 1000)->Duration = 2000;
    first.Items[0]->AddVolumeParams()->AddPoint(0, 500);
    TCompositeParams second = TCompositeParams();
    second.Duration = 4000;
    second.AddItem(u"b.wav", 1000)->Duration = 2000;

    TCompositeParams merged;
    // Saved names can simply be joined. The second description is shifted by the first one's
    // Duration, so its item at 1000 lands at 4000 + 1000 = 5000.
    ASSERT_TRUE(merged.LoadFromName(first.SaveToName() + second.SaveToName()));
    EXPECT_EQ(merged.Duration, 8000);
    ASSERT_EQ(merged.Items.size(), 2u);
    EXPECT_EQ(merged.Items[0]->TimeLine, 1000);
    EXPECT_EQ(merged.Items[1]->TimeLine, 5000);
    EXPECT_EQ(merged.Items[1]->FileName, u"b.wav");
    ASSERT_EQ(merged.Items[0]->Envelopes.Envelopes.size(), 1u);
    EXPECT_EQ(merged.Items[0]->Envelopes.Envelopes[0]->Points[0].Volume, 500);

    EXPECT_FALSE(merged.LoadFromName(u"plain.wav"));
    EXPECT_FALSE(IsCompositeName(u"plain.wav"));
    EXPECT_TRUE(IsCompositeName(first.SaveToName()));
}

} // namespace
