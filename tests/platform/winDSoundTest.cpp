/*
 * Exercises a DirectSound implementation against a manual backend, in which sound advances when a
 * test asks for it. The fixture installs the backend and opens a device; tests then create ring
 * buffers, fill them through Lock and Unlock, start them with Play and call PumpSound(n) to mix n
 * output frames. That returns interleaved 16-bit stereo, so frame k sits at out[2 * k] and out[2 *
 * k + 1], and the expected numbers follow from an output rate of 44100. Cursor positions are in
 * bytes, not frames. The backend is shared global state, which is why each test sets it up and
 * resets it.
 */
#include "platform/winDSound.h"
#include "base/zpLibrary.h"
#include "platform/winSoundBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace win;
using namespace win::ds;

namespace {

// The volume flag matters: a buffer created without it answers SetVolume with
// DSERR_CONTROLUNAVAIL.
constexpr uint32_t kFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;

class DSoundTest : public testing::Test {
protected:
    // The backend has to be installed first, because DirectSoundCreate8 answers DSERR_NODRIVER
    // without one.
    void SetUp() override {
        ASSERT_TRUE(SetSoundBackend(ManualSoundBackend()));
        IDirectSound8* sound = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
        FSound.Reset(sound);
    }
    // The device goes before the backend it was opened on. Clearing the faults keeps an unused
    // injected one from failing a call in a later test.
    void TearDown() override {
        FSound.Reset();
        ClearSoundFaults();
        ResetSoundBackend();
    }

    // Uses EXPECT because gtest's ASSERT macros can't return from a function that yields a value.
    // Callers often pass a temporary format, so the pointer stored in the description is good for
    // the duration of this call alone.
    TRef<IDirectSoundBuffer> Buffer(const WAVEFORMATEX& format, uint32_t bytes, uint32_t flags = kFlags) {
        DSBUFFERDESC desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(FSound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return TRef<IDirectSoundBuffer>(buffer);
    }

    // Fills the whole ring with one sample value per frame, given by its frame number.
    template <class S> static void Fill(IDirectSoundBuffer* buffer, uint32_t bytes, int channels, auto valueOf) {
        void* data = nullptr;
        uint32_t size = 0;
        // A lock from offset 0 over at most the ring's size never wraps, so no second region is
        // requested. A failed ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(buffer->Lock(0, bytes, &data, &size, nullptr, nullptr, 0), DS_OK);
        S* samples = static_cast<S*>(data);
        // Counts samples, not frames: in stereo, samples 0 and 1 both get valueOf(0), samples 2
        // and 3 get valueOf(1).
        for (uint32_t i = 0; i < size / sizeof(S); ++i)
            samples[i] = S(valueOf(i / channels));
        ASSERT_EQ(buffer->Unlock(data, size, nullptr, 0), DS_OK);
    }

    // Returns the play cursor first, then the write cursor, both as byte offsets into the ring.
    static std::pair<uint32_t, uint32_t> Cursors(IDirectSoundBuffer* buffer) {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        return {play, write};
    }

    TRef<IDirectSound8> FSound;
};

TEST_F(DSoundTest, EachFormatArrivesAtTheOutputScale) {
    // 8-bit samples are unsigned around 128 and scale by 256: 138 gives 10 * 256 = 2560, and 125
    // gives -3 * 256 = -768.
    struct Case {
        const char* Name;
        WAVEFORMATEX Format;
        int Value; // the stored sample
        int16_t Expected;
    } cases[] = {
        {"16-bit stereo 44100", PcmFormat(2, 44100, 16), 1000, 1000},
        {"16-bit mono 22050", PcmFormat(1, 22050, 16), -1234, -1234},
        {"16-bit stereo 48000", PcmFormat(2, 48000, 16), 777, 777},
        {"8-bit mono 11025", PcmFormat(1, 11025, 8), 128 + 10, 2560},
        {"8-bit stereo 44100", PcmFormat(2, 44100, 8), 128 - 3, -768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // About a tenth of a second of sound. The reference ends with each pass, so one case is
        // not mixed into the next.
        TRef<IDirectSoundBuffer> buffer = Buffer(c.Format, c.Format.nAvgBytesPerSec / 10);
        if (c.Format.wBitsPerSample == 8)
            Fill<uint8_t>(buffer.get(), c.Format.nAvgBytesPerSec / 10, c.Format.nChannels,
                          [&](uint32_t) { return c.Value; });
        else
            Fill<int16_t>(buffer.get(), c.Format.nAvgBytesPerSec / 10, c.Format.nChannels,
                          [&](uint32_t) { return c.Value; });
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // 10000 frames last about 0.23 seconds, so the ring wraps twice and the seam is checked
        // too. A constant signal must survive resampling unchanged.
        std::vector<int16_t> out = PumpSound(10000);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.Expected) << "sample " << i;
    }
}

TEST_F(DSoundTest, AnotherRateIsInterpolatedLinearly) {
    WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    TRef<IDirectSoundBuffer> buffer = Buffer(format, 2000);
    Fill<int16_t>(buffer.get(), 2000, 1, [](uint32_t frame) { return int(frame) * 10; });
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<int16_t> out = PumpSound(100);
    // Each output frame advances half a source frame: k = 3 falls at 1.5, between 10 and 20,
    // giving 15. The last, k = 99, falls at 49.5 and needs source frame 50 as well.
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(out[2 * k], 5 * k);
        EXPECT_EQ(out[2 * k + 1], 5 * k);
    }
    // 50 source frames consumed; the mixer has read one frame further for the interpolation.
    EXPECT_EQ(Cursors(buffer.get()), std::make_pair(100u, 102u));
}

TEST_F(DSoundTest, TwoBuffersOfDifferentRatesAreSummedAndClipped) {
    TRef<IDirectSoundBuffer> a = Buffer(PcmFormat(2, 44100, 16), 4000);
    TRef<IDirectSoundBuffer> b = Buffer(PcmFormat(1, 22050, 16), 2000);
    Fill<int16_t>(a.get(), 4000, 2, [](uint32_t) { return 20000; });
    Fill<int16_t>(b.get(), 2000, 1, [](uint32_t) { return 10000; });
    a->Play(0, 0, DSBPLAY_LOOPING);
    b->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(PumpSound(4)[0], 30000);
    // Both buffers keep playing while their rings are overwritten, and the next pump must already
    // use the new values. 20000 + 20000 clips to 32767, and later -60000 clips to -32768.
    Fill<int16_t>(b.get(), 2000, 1, [](uint32_t) { return 20000; });
    EXPECT_EQ(PumpSound(4)[0], 32767);
    Fill<int16_t>(a.get(), 4000, 2, [](uint32_t) { return -30000; });
    Fill<int16_t>(b.get(), 2000, 1, [](uint32_t) { return -30000; });
    EXPECT_EQ(PumpSound(4)[1], -32768);
}

// Both rings hold 1000 frames. After 1500, the looping one is 500 frames into its second round, at
// byte 2000, while the other has stopped and returned to 0. The looping ring is left unfilled, so
// the output shows just the other buffer's samples: 100 up to frame 999, then silence.
TEST_F(DSoundTest, CursorsWrapWhileLoopingAndStopAtTheEndOtherwise) {
    TRef<IDirectSoundBuffer> looping = Buffer(PcmFormat(2, 44100, 16), 4000);
    TRef<IDirectSoundBuffer> once = Buffer(PcmFormat(1, 44100, 16), 2000);
    Fill<int16_t>(once.get(), 2000, 1, [](uint32_t) { return 100; });
    looping->Play(0, 0, DSBPLAY_LOOPING);
    once->Play(0, 0, 0);

    std::vector<int16_t> out = PumpSound(1500);
    EXPECT_EQ(Cursors(looping.get()), std::make_pair(2000u, 2000u));
    EXPECT_EQ(out[2 * 999], 100);
    EXPECT_EQ(out[2 * 1000], 0);
    uint32_t status = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Cursors(once.get()), std::make_pair(0u, 0u));
    looping->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(DSoundTest, StopKeepsThePositionAndSetCurrentPositionMovesBothCursors) {
    TRef<IDirectSoundBuffer> buffer = Buffer(PcmFormat(2, 44100, 16), 4000);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    PumpSound(100);
    buffer->Stop();
    PumpSound(100);
    // 100 frames of 4 bytes were played before Stop; the second pump must add nothing.
    EXPECT_EQ(Cursors(buffer.get()), std::make_pair(400u, 400u));
    EXPECT_EQ(buffer->SetCurrentPosition(1002), DS_OK); // rounded down to whole frames
    EXPECT_EQ(Cursors(buffer.get()), std::make_pair(1000u, 1000u));
    EXPECT_EQ(buffer->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, LockGivesTwoRegionsWhenItWraps) {
    TRef<IDirectSoundBuffer> buffer = Buffer(PcmFormat(2, 44100, 16), 4000);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // 3900 + 300 runs 200 bytes past the end, so 100 bytes lie at the tail and 200 at the start of
    // the ring.
    ASSERT_EQ(buffer->Lock(3900, 300, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(firstBytes, 100u);
    EXPECT_EQ(secondBytes, 200u);
    EXPECT_EQ(static_cast<uint8_t*>(first) - static_cast<uint8_t*>(second), 3900);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // The pointers still hold the previous lock's values, so this also checks that an unused
    // second region is cleared.
    ASSERT_EQ(buffer->Lock(0, 4000, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(firstBytes, 4000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    // An offset equal to the size is already outside, and a length may not exceed the ring.
    EXPECT_EQ(buffer->Lock(4000, 4, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 4004, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, VolumeAttenuatesInHundredthsOfADecibel) {
    TRef<IDirectSoundBuffer> buffer = Buffer(PcmFormat(2, 44100, 16), 4000);
    Fill<int16_t>(buffer.get(), 4000, 2, [](uint32_t) { return 16000; });
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // The gain is 10^(volume / 2000): -600 gives about 0.501 and so 8019, -2000 gives 0.1, and
    // -10000 leaves 0.16, which rounds to 0.
    struct Case {
        int32_t Volume;
        int16_t Expected;
    } cases[] = {{0, 16000}, {-600, int16_t(std::lrint(16000 * std::pow(10.0, -0.3)))}, {-2000, 1600}, {-10000, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.Volume), DS_OK);
        // Starts at a value SetVolume refuses, so a GetVolume that wrote nothing would be noticed.
        int32_t volume = 1;
        buffer->GetVolume(&volume);
        EXPECT_EQ(volume, c.Volume);
        EXPECT_EQ(PumpSound(2)[0], c.Expected) << c.Volume;
    }
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);

    TRef<IDirectSoundBuffer> fixed = Buffer(PcmFormat(2, 44100, 16), 4000, DSBCAPS_GETCURRENTPOSITION2);
    EXPECT_EQ(fixed->SetVolume(-600), DSERR_CONTROLUNAVAIL);
}

TEST_F(DSoundTest, BadDescriptionsAreRefused) {
    // Each row breaks one rule. Two 16-bit channels need a block align of 4, not 2, and 2 bytes
    // can't hold one such frame.
    struct Case {
        const char* Name;
        WAVEFORMATEX Format;
        uint32_t Bytes;
        HRESULT Expected;
    } cases[] = {
        {"24-bit", PcmFormat(2, 44100, 24), 4000, DSERR_BADFORMAT},
        {"three channels", PcmFormat(3, 44100, 16), 4000, DSERR_BADFORMAT},
        {"rate too low", PcmFormat(1, 50, 16), 4000, DSERR_BADFORMAT},
        {"wrong block align", {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0}, 4000, DSERR_BADFORMAT},
        {"not PCM", {2, 2, 44100, 176400, 4, 16, 0}, 4000, DSERR_BADFORMAT},
        {"less than a frame", PcmFormat(2, 44100, 16), 2, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC desc;
        desc.dwBufferBytes = c.Bytes;
        desc.lpwfxFormat = &c.Format;
        // A non-null start value proves that a refused call sets the pointer to null.
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(FSound->CreateSoundBuffer(&desc, &buffer, nullptr), c.Expected) << c.Name;
        EXPECT_EQ(buffer, nullptr) << c.Name;
    }
}

TEST_F(DSoundTest, InjectedFaultsAnswerTheirCallsOnce) {
    TRef<IDirectSoundBuffer> buffer = Buffer(PcmFormat(2, 44100, 16), 4000);
    // The last argument is how many calls fail. Faults are matched by call name, so the Restore in
    // between succeeds and uses none up; the third Play works again.
    InjectSoundFault("Play", DSERR_BUFFERLOST, 2);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

// Doesn't use the fixture, since it needs to start with no backend installed.
TEST(DSoundDeviceTest, NoDeviceWithoutABackendAndTheModuleExportsBothEntries) {
    ResetSoundBackend();
    IDirectSound8* sound = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);

    HMODULE module = LoadLibraryExeDir(u"DSOUND.DLL");
    ASSERT_NE(module, nullptr);
    // The export must be the very function the program links to, not a separate copy.
    EXPECT_EQ(GetProcAddress(module, "DirectSoundCreate8"), reinterpret_cast<void*>(&DirectSoundCreate8));
    EXPECT_NE(GetProcAddress(module, "DirectSoundCreate"), nullptr);
    FreeLibrary(module);

    EXPECT_TRUE(SetSoundBackend(ManualSoundBackend()));
    EXPECT_TRUE(SoundDeviceOpen());
    ResetSoundBackend();
    // With the backend gone there is nothing to mix into, and PumpSound returns no samples.
    EXPECT_TRUE(PumpSound(10).empty());
}

} // namespace
