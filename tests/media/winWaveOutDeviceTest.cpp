/*
 * Checks the looping sound buffer behind wave output: how it is filled, refilled, rewritten,
 * timed, restored and stopped. A BufferRecorder attached to a buffer logs each data request as
 * kind, offset, byte count and queued bytes, and Take hands over the log and empties it. The tests
 * move a manual clock to let the buffer's periodic work run and pump the simulated card to move
 * the play cursor, then compare the log. The last two tests do without the fixture: one has no
 * sound device, the other runs a bare event thread in real time.
 */
#include "base/zpExceptions.h"
#include "tests/media/SoundTestKit.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace win;
using namespace win::ds;
using Call = BufferRecorder::Call;

namespace {

constexpr uint32_t kSize = 352800; // two seconds of 44100 Hz stereo 16-bit

class WaveOutBufferTest : public SoundTest {
protected:
    // A playing 44100 Hz stereo buffer whose ring is full: the initial fill and the first refill
    // are done, and the write position is back at the play cursor (0).
    void StartFull() {
        // The recorder has to be attached before Play, or the initial fill would be missing from
        // the log. That fill covers 264600 bytes and the first refill the other 88200, which
        // together make kSize.
        FBuffer = FDevice->CreateBuffer(PcmFormat(2, 44100, 16));
        FRecorder.Attach(FBuffer.get());
        FBuffer->Play();
        FClock.Advance(100);
        ASSERT_EQ(FRecorder.Take(), (std::vector<Call>{{'I', 0, 264600, kSize}, {'D', 264600, 88200, kSize}}));
    }

    BufferRecorder FRecorder;
    TRef<TWaveOutBuffer> FBuffer;
};

// The ring is two seconds of bytes, the initial fill three quarters of it and a chunk one quarter,
// both rounded down: 22050 bytes give 16537 (from 16537.5) and 5512 (from 5512.5).
TEST_F(WaveOutBufferTest, ABufferHoldsTwoSecondsFillsThreeQuartersAndRefillsHalfASecondAtATime) {
    struct Case {
        const char* Name;
        WAVEFORMATEX Format;
        uint32_t Size, InitialFill, Chunk;
    } cases[] = {
        {"44100 Hz stereo 16-bit", PcmFormat(2, 44100, 16), 352800, 264600, 88200},
        {"22050 Hz mono 16-bit", PcmFormat(1, 22050, 16), 88200, 66150, 22050},
        {"11025 Hz mono 8-bit", PcmFormat(1, 11025, 8), 22050, 16537, 5512},
        {"48000 Hz stereo 16-bit", PcmFormat(2, 48000, 16), 384000, 288000, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRef<TWaveOutBuffer> buffer = FDevice->CreateBuffer(c.Format);
        auto* win = static_cast<TwinWaveOutBuffer*>(buffer.get());
        EXPECT_EQ(win->Size(), c.Size);
        EXPECT_EQ(buffer->GetInitialFill(), c.InitialFill);
        BufferRecorder recorder;
        recorder.Attach(buffer.get());
        buffer->Play();
        FClock.Advance(200); // the initial fill, then the rest of the ring
        // Drops the calls that filled the ring, so that the next Take holds nothing but the
        // refill. One second of output frees room for two chunks, yet a single 100 ms advance is
        // expected to write one.
        recorder.Take();
        PumpSound(44100); // a second of output
        FClock.Advance(100);
        std::vector<Call> calls = recorder.Take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Bytes, c.Chunk);
    }
}

TEST_F(WaveOutBufferTest, RefillsFollowThePlayCursorRoundTheRing) {
    StartFull();
    FClock.Advance(100);
    EXPECT_TRUE(FRecorder.Take().empty()) << "nothing has been played";
    // One second moves the play cursor to 176400 and frees two chunks. The first ends at 88200,
    // behind the cursor, so the ring size is added: 88200 - 176400 + 352800 = 264600 bytes queued.
    // The second ends at the cursor itself, which counts as a full ring and not as an empty one.
    PumpSound(44100);
    FClock.Advance(300);
    // The queued bytes during a call count up to the end of the region being written.
    EXPECT_EQ(FRecorder.Take(),
              (std::vector<Call>{{'D', 0, 88200, 88200 - 176400 + kSize}, {'D', 88200, 88200, int32_t(kSize)}}));
    EXPECT_EQ(FBuffer->GetQueuedBytes(), int32_t(kSize));
}

TEST_F(WaveOutBufferTest, PlayTimeCountsAcrossWrapsOfTheRing) {
    StartFull();
    // Five seconds are two and a half turns of the two-second ring, so the cursor position alone
    // could not give this time.
    Play(5000);
    EXPECT_EQ(FBuffer->GetPlayTime(), 5000);
    FClock.Advance(7); // between two cursor readings the time runs on the clock
    EXPECT_EQ(FBuffer->GetPlayTime(), 5007);
}

TEST_F(WaveOutBufferTest, InvalidateRewritesFrom25MsPastTheWriteCursorToTheWritePosition) {
    StartFull();
    // 4410 frames are 17640 bytes, less than a chunk, so the refill writes just the part that was
    // played.
    PumpSound(4410);
    FClock.Advance(100);
    ASSERT_EQ(FRecorder.Take(), (std::vector<Call>{{'D', 0, 17640, kSize}}));

    FBuffer->Invalidate();
    FClock.Advance(0);
    // 25 ms past the write cursor: 1102 frames of 4 bytes.
    const uint32_t p = 17640 + 4408;
    // The rewritten range crosses the end of the ring and comes as two calls. For 'R' the queued
    // bytes count up to the start of the region: p - 17640 = 4408 for the first, and 352800 -
    // 17640 for the second.
    EXPECT_EQ(FRecorder.Take(), (std::vector<Call>{{'R', p, kSize - p, 4408}, {'R', 0, 17640, kSize - 17640}}));
    std::vector<int16_t> out = PumpSound(2000);
    // The output is interleaved stereo, so the left sample of frame n is at 2 * n. 4408 bytes are
    // 1102 frames, which makes frame 1101 the last old one.
    EXPECT_EQ(out[2 * 1101], 1000) << "the audio before that point plays unchanged";
    EXPECT_EQ(out[2 * 1102], 2000);
    EXPECT_EQ(out[2 * 1999], 2000);
}

TEST_F(WaveOutBufferTest, WithLessThan25MsQueuedNothingIsRewritten) {
    StartFull();
    // The armed gate holds the refill inside its data callback, so the card can play on while the
    // write is still under way.
    FRecorder.DataGate.Arm();
    PumpSound(22050);
    std::thread refill([this] { FClock.Advance(100); });
    ASSERT_TRUE(FRecorder.DataGate.WaitEntered());
    // While that refill writes [0, 88200), the card plays on to 2000 bytes before its end.
    PumpSound(87700);
    // The cursor has moved 88200 + 350800 = 439000 bytes, which is 86200 within the ring. The 2000
    // bytes left before 88200 are fewer than the 4408 that 25 ms take.
    FBuffer->Invalidate();
    // The gate must open before the join, since the refill thread is waiting in it.
    FRecorder.DataGate.Open();
    refill.join();
    FClock.Advance(0);
    std::vector<Call> calls = FRecorder.Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Kind, 'D');
    EXPECT_EQ(calls[1], (Call{'D', 88200, 88200, int32_t(176400 - 86200)})) << "new data only";
}

TEST_F(WaveOutBufferTest, VolumeBecomesAnAttenuationInHundredthsOfADecibel) {
    TRef<TWaveOutBuffer> buffer = FDevice->CreateBuffer(PcmFormat(2, 44100, 16));
    IDirectSoundBuffer* sound = static_cast<TwinWaveOutBuffer*>(buffer.get())->SoundBuffer();
    EXPECT_FLOAT_EQ(buffer->GetVolume(), 1.0f) << "unset: read from the attenuation";
    // The expected values follow 600 * log2(volume), cut off to the range -10000 to 0: 0.25 gives
    // -1200, and 0.000001 would give about -11959 and becomes -10000. A volume of 2 attenuates by
    // 0 but is still read back as 2.
    struct Case {
        float Volume;
        int32_t Attenuation;
    } cases[] = {{1.0f, 0},           {0.5f, -600},   {0.25f, -1200}, {0.001f, -5979},
                 {0.000001f, -10000}, {0.0f, -10000}, {2.0f, 0}};
    for (const Case& c : cases) {
        buffer->SetVolume(c.Volume);
        // 1 lies outside the expected range, so a call that stores nothing cannot pass for a
        // result.
        int32_t attenuation = 1;
        sound->GetVolume(&attenuation);
        EXPECT_EQ(attenuation, c.Attenuation) << c.Volume;
        EXPECT_FLOAT_EQ(buffer->GetVolume(), c.Volume);
    }
    EXPECT_FLOAT_EQ(AttenuationToVolume(-600), 0.5f);
    EXPECT_FLOAT_EQ(AttenuationToVolume(-10000), 0.0f);
}

TEST_F(WaveOutBufferTest, ALostBufferIsRestoredAndPlayedAgainEvery10MsAndStillStops) {
    TRef<TWaveOutBuffer> buffer = FDevice->CreateBuffer(PcmFormat(2, 44100, 16));
    IDirectSoundBuffer* sound = static_cast<TwinWaveOutBuffer*>(buffer.get())->SoundBuffer();
    FRecorder.Attach(buffer.get());
    // The tries at 0, 10 and 20 ms use up the three faults, and the one at 30 ms succeeds.
    InjectSoundFault("Play", DSERR_BUFFERLOST, 3);
    buffer->Play();
    FClock.Advance(20);
    uint32_t status = 0;
    sound->GetStatus(&status);
    EXPECT_EQ(status, 0u) << "three tries so far";
    FClock.Advance(10);
    sound->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(FRecorder.Take().size(), 1u) << "one initial fill";

    // A buffer that stays lost is freed without waiting for the retries to end.
    TRef<TWaveOutBuffer> lost = FDevice->CreateBuffer(PcmFormat(2, 44100, 16));
    InjectSoundFault("Play", DSERR_BUFFERLOST, 1000000);
    lost->Play();
    FClock.Advance(50);
    lost.Reset();
}

TEST_F(WaveOutBufferTest, AFailingLockSkipsTheRefillAndKeepsTheWritePosition) {
    StartFull();
    PumpSound(4410);
    InjectSoundFault("Lock", DSERR_INVALIDCALL);
    FClock.Advance(100);
    EXPECT_TRUE(FRecorder.Take().empty());
    // The failed refill left the write position at 0, so this pass asks for the same 17640 bytes
    // again.
    FClock.Advance(100);
    EXPECT_EQ(FRecorder.Take(), (std::vector<Call>{{'D', 0, 17640, kSize}}));
}

TEST(WaveOutNoDeviceTest, WithoutASoundDeviceNothingPlaysAndNoClockCanBeMade) {
    ResetSoundBackend();
    TManualClock clock(1000);
    TRef<TWaveOutDevice> device = CreateWaveOutDevice();
    EXPECT_FALSE(device->IsReady());
    try {
        TRef<TTimerChannel> timer = device->CreateTimerChannel();
        // Reached only if no exception was thrown; the catch below then checks the message of the
        // one expected.
        ADD_FAILURE() << "a clock without a device";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "SoundBuffer = nil");
    }
    TRef<TWaveOutBuffer> buffer = device->CreateBuffer(PcmFormat(2, 44100, 16));
    BufferRecorder recorder;
    recorder.Attach(buffer.get());
    buffer->Play();
    clock.Advance(200);
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(buffer->GetPlayTime(), 0);
    EXPECT_EQ(buffer->GetQueuedBytes(), 0);
    EXPECT_EQ(WaveOutDeviceFactory, &CreateWaveOutDevice);
}

// A thread that does not stop in time is left running with what it uses, which is freed when
// it ends. On the system clock: the bound is a real second.
TEST(DSEventThreadTest, AThreadThatDoesNotStopInTimeKeepsItsStateUntilItEnds) {
    // The future becomes ready when the last owner of the probe lets go, which shows when the
    // thread's callbacks are destroyed.
    struct Probe {
        std::promise<void> Freed;
        ~Probe() { Freed.set_value(); }
    };
    auto probe = std::make_shared<Probe>();
    std::future<void> freed = probe->Freed.get_future();
    Gate gate;
    gate.Arm();
    auto thread = std::make_unique<TDSEventThread>(
        [probe, &gate] {
            gate.Pass();
            return true;
        },
        [probe] {});
    // From here on only the two callbacks own the probe.
    probe.reset();
    thread->Resume();
    ASSERT_TRUE(gate.WaitEntered());
    // The thread is still held in the gate, so this returns when its bounded wait runs out and not
    // because the thread has ended.
    thread.reset();
    EXPECT_EQ(freed.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still in use";
    gate.Open();
    EXPECT_EQ(freed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
