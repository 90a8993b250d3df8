/*
 * Plays a looping 1000 Hz tone through the DirectSound interface with SDL's disk driver behind it,
 * then judges the raw samples that land in the output file. The driver settings and the backend
 * come first, then the device, the buffer and the looping play call. Once enough output exists,
 * the backend is reset and the file is measured for its zero crossings, RMS level and peak.
 */
#include "platform/sdl/winSDLSound.h"
#include "platform/winDSound.h"
#include "tests/common/EnvScope.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

using namespace win;
using namespace win::ds;

namespace {

constexpr double kTone = 1000.0;
constexpr double kAmplitude = 8000.0;

// SDL's "disk" driver writes the device's output to a file, a little faster than real time.
TEST(SDLSoundTest, AToneWrittenThroughABufferArrivesInTheOutputAtItsFrequencyAndLevel) {
    TempDir dir;
    EnvScope env;
    // SDL picks its audio driver from the environment when audio is initialised, so these
    // variables must be in place before the backend is used.
    env.set("SDL_AUDIODRIVER", "disk");
    env.set("SDL_DISKAUDIOFILE", dir.path("out.raw"));
    env.set("SDL_DISKAUDIODELAY", "2");
    ASSERT_TRUE(SetSoundBackend(SDLSoundBackend()));

    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    TRef<IDirectSound8> device(sound);
    // One second of 22050 Hz mono holds a whole number of periods, so the ring loops seamlessly.
    const WAVEFORMATEX format = PcmFormat(1, 22050, 16);
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME;
    // 44100 bytes, which is 22050 samples of 16 bits and exactly 1000 periods of the tone.
    desc.dwBufferBytes = format.nAvgBytesPerSec;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    TRef<IDirectSoundBuffer> buffer(raw);
    void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &data, &bytes, nullptr, nullptr, 0), DS_OK);
    int16_t* samples = static_cast<int16_t*>(data);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        samples[i] = int16_t(std::lrint(kAmplitude * std::sin(2 * std::numbers::pi * kTone * i / 22050.0)));
    buffer->Unlock(data, bytes, nullptr, 0);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // Two seconds of output, at the latest after ten seconds.
    const std::string file = dir.path("out.raw");
    // The output is 44100 Hz, 16-bit stereo, so 44100 * 4 = 176400 bytes make one second.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::file_size(file, error) < 2 * 176400 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ResetSoundBackend();

    std::string raw16 = dir.read("out.raw");
    ASSERT_GE(raw16.size(), 2u * 176400);
    std::vector<int16_t> out(raw16.size() / 2);
    std::memcpy(out.data(), raw16.data(), out.size() * 2);
    // Both channels carry the same value, so the first non-zero sample is a left one and start
    // stays even.
    size_t start = 0;
    while (start < out.size() && out[start] == 0)
        ++start;
    start += 2 * 100; // past the first frames of the tone
    const size_t frames = 16384;
    ASSERT_GE(out.size(), start + 2 * frames);

    int crossings = 0;
    double power = 0;
    int peak = 0;
    for (size_t k = 0; k < frames; ++k) {
        int16_t left = out[start + 2 * k];
        ASSERT_EQ(left, out[start + 2 * k + 1]) << "mono reaches both channels";
        if (k > 0 && out[start + 2 * (k - 1)] < 0 && left >= 0)
            ++crossings;
        power += double(left) * left;
        peak = std::max(peak, std::abs(int(left)));
    }
    // One upward crossing per period: 16384 * 1000 / 44100 is about 371.5.
    const double expectedCrossings = frames * kTone / 44100.0;
    EXPECT_NEAR(crossings, expectedCrossings, 1.5);
    // The RMS of a sine is its amplitude over the square root of two, here about 5657, with 80
    // allowed either way.
    EXPECT_NEAR(std::sqrt(power / frames), kAmplitude / std::numbers::sqrt2, kAmplitude * 0.01);
    EXPECT_NEAR(peak, kAmplitude, kAmplitude * 0.01);
}

} // namespace
