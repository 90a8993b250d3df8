/*
 * Drives the music player on a simulated sound card and a manual clock, so sound and time move on
 * only when a test asks for it. PumpSound plays frames and returns them, FClock.Advance runs the
 * timer work that fills buffers and frees finished instances, and Play does both in step. Tests
 * start a channel, advance by 0 to get its first fill, then read gains straight from the samples.
 * A channel that has sounded is freed through FreeWhilePlaying, because its release waits for a
 * fade-out that needs the clock to run.
 */
#include "tests/media/SoundTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace win;
using namespace win::ds;

namespace {

// The file holds this one value throughout, so an output sample divided by it is the gain at that
// frame.
constexpr int16_t kLevel = 10000;

class MusicPlayerTest : public SoundTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the factory gives no player without a sound device.
        SoundTest::SetUp();
        FPlayer = MusicPlayerFactory();
        ASSERT_TRUE(FPlayer);
        FFiles.Add(u"tone.wav", ConstantWave(PcmFormat(2, 44100, 16), 10 * 44100, kLevel));
        FFiles.Install(FPlayer.get());
    }
    void TearDown() override {
        // The player goes before the base class drops the device and the backend under it.
        FPlayer.Reset();
        SoundTest::TearDown();
    }

    // The cast is unchecked and relies on the player making TChannelMusic objects. Detach gives up
    // the first reference so that the new one takes it over.
    TRef<TChannelMusic> Channel(int32_t startMs = -1) {
        TRef<TChannel> channel = FPlayer->CreateChannel(u"tone.wav", startMs);
        EXPECT_TRUE(channel);
        return TRef<TChannelMusic>(static_cast<TChannelMusic*>(channel.Detach()));
    }

    // The player's hooks hold a pointer to this object, so it is declared first and outlives the
    // player.
    MemoryFiles FFiles;
    TRef<TMusicPlayer> FPlayer;
};

TEST_F(MusicPlayerTest, StartFadesInOverItsLengthInFrames) {
    TRef<TChannelMusic> channel = Channel();
    ASSERT_TRUE(channel->Play(10));
    // A step of zero runs the work already due, here the initial fill, without moving the time.
    FClock.Advance(0);
    std::vector<int16_t> out = PumpSound(1000);
    EXPECT_EQ(out[0], 0);
    // The samples are interleaved stereo, so 2 * k is the left one of frame k. Frame 220 of 441
    // has gain 0.499, about 4989.
    EXPECT_NEAR(out[2 * 220], kLevel / 2, 25);
    EXPECT_LT(out[2 * 440], kLevel);
    EXPECT_EQ(out[2 * 441], kLevel) << "441 frames at 44100 Hz";
    EXPECT_EQ(out[2 * 999], kLevel);
    FreeWhilePlaying(channel);
}

TEST_F(MusicPlayerTest, AFadeOutRewritesTheQueuedAudioAndTheKillerFreesTheInstanceAfterIt) {
    TRef<TChannelMusic> channel = Channel();
    ASSERT_TRUE(channel->Play(0));
    FClock.Advance(0);
    PumpSound(441);
    // Taken while the instance is alive; the killer frees it later, so the pointer must not be
    // used after the clock has passed the release delay.
    TMusicChannel* instance = channel->Current();
    ASSERT_TRUE(channel->Stop(10));
    FClock.Advance(0);
    // From 25 ms past the write cursor the audio falls to silence over 441 frames.
    std::vector<int16_t> out = PumpSound(2000);
    // 25 ms are 1102 frames, so 1101 is the last one before the fade and the 441 steps end at
    // 1543.
    EXPECT_EQ(out[2 * 1101], kLevel);
    EXPECT_LT(out[2 * 1103], kLevel);
    EXPECT_GT(out[2 * (1102 + 439)], 0);
    EXPECT_EQ(out[2 * (1102 + 441)], 0);
    // Released once the queued time up to the end of the fade (35 ms) and 20 ms have passed.
    EXPECT_EQ(instance->ReleaseDelay(), 55);
    // 50 ms is short of the delay of 55 and the instance must remain; the next step reaches 70.
    FClock.Advance(50);
    EXPECT_EQ(channel->InstanceCount(), 1u);
    FClock.Advance(20);
    EXPECT_EQ(channel->InstanceCount(), 0u);
}

TEST_F(MusicPlayerTest, AFadeOutFromHalfGainEndsAfterHalfItsFrames) {
    TRef<TChannelMusic> channel = Channel();
    // A fade-in of three seconds is at gain 0.5 when the initial 1.5 s have been written.
    ASSERT_TRUE(channel->Play(3000));
    FClock.Advance(0);
    ASSERT_TRUE(channel->Stop(10));
    FClock.Advance(0);
    std::vector<int16_t> out = PumpSound(2000);
    int lastSounding = 0;
    // Scans to the end of the output, so a stray sound after the fade would also move the result
    // and fail the check.
    for (int k = 1102; k < 2000; ++k)
        if (out[2 * k] != 0)
            lastSounding = k;
    // 221 frames from gain 0.5 at 1/441 a frame; the single-precision gain of the long fade-in
    // drifts by a few thousandths over its 66150 steps.
    EXPECT_NEAR(lastSounding - 1102, 220, 3);
    FreeWhilePlaying(channel);
}

TEST_F(MusicPlayerTest, EachStateAnswersPlayStopAndSetPosition) {
    using S = TMusicChannel::TState;
    enum TOperation { kPlay, kStop, kSetPosition };
    // Instances and After are read right after the operation. A stopping instance cannot be
    // revived: Play and SetPosition add a second one beside it, and After is the state of that
    // newer one.
    struct Case {
        const char* Name;
        S Before;
        TOperation Operation;
        bool Result;
        size_t Instances;
        S After;
    } cases[] = {
        {"ready, Play", S::msReady, kPlay, true, 1, S::msPlaying},
        {"ready, Stop", S::msReady, kStop, false, 1, S::msReady},
        {"ready, SetPosition", S::msReady, kSetPosition, true, 1, S::msReady},
        {"playing, Play", S::msPlaying, kPlay, false, 1, S::msPlaying},
        {"playing, Stop", S::msPlaying, kStop, true, 1, S::msStopping},
        {"playing, SetPosition: a cross-fade", S::msPlaying, kSetPosition, true, 2, S::msPlaying},
        {"stopping, Play", S::msStopping, kPlay, true, 2, S::msPlaying},
        {"stopping, Stop", S::msStopping, kStop, false, 1, S::msStopping},
        {"stopping, SetPosition", S::msStopping, kSetPosition, true, 2, S::msReady},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRef<TChannelMusic> channel = Channel();
        if (c.Before != S::msReady)
            channel->Play(10);
        // The fill has to run before Stop, so that there is queued audio for the fade-out to
        // rewrite.
        FClock.Advance(0); // the initial fill
        if (c.Before == S::msStopping)
            channel->Stop(10);
        // SetPosition returns nothing, so its rows keep this value.
        bool result = true;
        switch (c.Operation) {
        case kPlay:
            result = channel->Play(10);
            break;
        case kStop:
            result = channel->Stop(10);
            break;
        case kSetPosition:
            channel->SetPosition(1000);
            break;
        }
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(channel->InstanceCount(), c.Instances);
        EXPECT_EQ(channel->Current()->State(), c.After);
        EXPECT_EQ(channel->IsPlaying(), c.After == S::msPlaying);
        // The player is shared by all rows, so each channel is gone before the next row starts.
        FreeWhilePlaying(channel);
    }
}

TEST_F(MusicPlayerTest, APlayStartsAtTheStartPositionAndTheRememberedOne) {
    TRef<TChannelMusic> channel = Channel(5000);
    ASSERT_TRUE(channel->Play(10));
    FClock.Advance(0);
    Play(500);
    EXPECT_EQ(channel->GetPosition(), 5500);
    ASSERT_TRUE(channel->Stop(10));
    // 200 ms covers the 10 ms fade and the release delay after it.
    Play(200);
    EXPECT_EQ(channel->InstanceCount(), 0u) << "faded out and freed";
    // The killer notes where the faded instance stood when it went.
    const int32_t remembered = channel->GetPosition();
    // A lower bound, since the instance went on playing during its fade-out.
    EXPECT_GE(remembered, 5500);
    ASSERT_TRUE(channel->Play(10));
    FClock.Advance(0);
    Play(100);
    // The second start continues from the remembered position and not from the 5000 given at
    // creation.
    EXPECT_EQ(channel->GetPosition(), remembered + 100);
    FreeWhilePlaying(channel);
}

TEST_F(MusicPlayerTest, AChannelWhoseInstanceNeverFinishesIsFreedAfterThreeSeconds) {
    TRef<TChannelMusic> channel = Channel();
    ASSERT_TRUE(channel->Play(10));
    FClock.Advance(0);
    // Set after the initial fill, which needs Lock itself; the count is high enough to outlast the
    // test.
    InjectSoundFault("Lock", DSERR_INVALIDCALL, 1000000); // no fade-out can be written
    const uint32_t start = FClock.Now();
    FreeWhilePlaying(channel);
    EXPECT_FALSE(channel);
    // The helper runs the clock for up to 10 seconds, so the limit of three is reached well before
    // it gives up.
    EXPECT_GE(FClock.Now() - start, 3000u);
}

TEST_F(MusicPlayerTest, TheMasterVolumeMultipliesIntoEveryChannelsGain) {
    TRef<TChannelMusic> a = Channel();
    // Set between the two creations, to cover a channel that exists already and one made later.
    FPlayer->SetVolume(0.5f);
    TRef<TChannelMusic> b = Channel();
    a->SetVolume(0.5f);
    auto attenuation = [](TChannelMusic* channel) {
        auto* buffer = static_cast<TwinWaveOutBuffer*>(channel->Current()->Buffer());
        // Attenuations are zero or negative, so a remaining 1 would show that nothing was read.
        int32_t value = 1;
        buffer->SoundBuffer()->GetVolume(&value);
        return value;
    };
    // Hundredths of a decibel, 600 for each halving: 0.5 x 0.5 is two halvings, the master volume
    // alone is one.
    EXPECT_EQ(attenuation(a.get()), -1200);
    EXPECT_EQ(attenuation(b.get()), -600);
    // The channel reports its own volume, not the product with the master volume.
    EXPECT_FLOAT_EQ(a->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(b->GetPlayerVolume(), 0.5f);
}

TEST_F(MusicPlayerTest, TheClockReadsZeroUntilItsBufferPlaysThenCounts) {
    EXPECT_EQ(FPlayer->GetTime(), 0.0);
    Play(10);
    // The first reading after the start sets the zero point, so the 10 ms already played do not
    // count.
    EXPECT_EQ(FPlayer->GetTime(), 0.0) << "the first reading";
    Play(100);
    EXPECT_EQ(FPlayer->GetTime(), 100.0);
}

TEST_F(MusicPlayerTest, AFileThatCannotBeOpenedGivesNoChannel) {
    EXPECT_FALSE(FPlayer->CreateChannel(u"missing.wav", -1));
    // Unlike the missing file this one does open, and is turned down for its content.
    FFiles.Add(u"noise.bin", "not a sound file");
    EXPECT_FALSE(FPlayer->CreateChannel(u"noise.bin", -1));
}

// A plain test without the fixture, whose set-up would install the manual backend.
TEST(MusicPlayerNoDeviceTest, WithoutASoundDeviceThereIsNoPlayer) {
    ResetSoundBackend();
    EXPECT_FALSE(MusicPlayerFactory());
}

} // namespace
