// Sixteen playing buffers of mixed rates and formats mixed into ten seconds of 44100 Hz stereo
// output through the sound layer's mixer, against a plain loop that sums the same sounds already
// at 44100 Hz stereo 16-bit and clips them, in the same run. Prints the ratio and the share of
// one core that mixing in real time takes.
#include "bench/BenchRatio.h"
#include "platform/PlatformUnits.h"
#include "platform/winDSound.h"
#include "platform/winSoundBackend.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace win;
using namespace win::ds;

namespace {

// Builds one scene of sixteen looping noise buffers, then times two ways of filling the same small
// output block until ten seconds of sound have gone through it. TScene holds the sound object, its
// buffers and the reference noise, and has to exist before the first MixSound call because its
// constructor installs the backend and starts the buffers. The reference noise is drawn
// separately, so the two sides match in the amount of sound and not sample by sample.
constexpr uint32_t kSeconds = 10;
constexpr uint32_t kChunk = 1024; // frames per pull, as a device callback takes them

// Picked with i % 8 in TScene, so each format serves two of the sixteen buffers.
const WAVEFORMATEX kFormats[] = {PcmFormat(2, 44100, 16), PcmFormat(1, 22050, 16), PcmFormat(2, 48000, 16),
                                 PcmFormat(1, 11025, 8),  PcmFormat(2, 32000, 16), PcmFormat(1, 44100, 8),
                                 PcmFormat(2, 22050, 16), PcmFormat(1, 8000, 16)};

struct TScene {
    TRef<IDirectSound8> Sound;
    std::vector<TRef<IDirectSoundBuffer>> Buffers;
    // The reference: each sound as two seconds of 44100 Hz stereo 16-bit.
    std::vector<std::vector<int16_t>> Plain;

    TScene() {
        SetSoundBackend(ManualSoundBackend());
        IDirectSound8* sound = nullptr;
        DirectSoundCreate8(nullptr, &sound, nullptr);
        Sound.Reset(sound);
        std::mt19937 random(26);
        // Sixteen sounds of at most 2000 add up to 32000 at the peak, under the 16-bit limit of
        // 32767, so the reference pays for its clamp without the clamp changing a sample.
        std::uniform_int_distribution<int> noise(-2000, 2000);
        for (int i = 0; i < 16; ++i) {
            const WAVEFORMATEX& format = kFormats[i % 8];
            DSBUFFERDESC desc;
            desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
            // Two seconds of sound, such as 2 * 176400 = 352800 bytes for 44100 Hz stereo 16-bit.
            desc.dwBufferBytes = 2 * format.nAvgBytesPerSec;
            desc.lpwfxFormat = &format;
            IDirectSoundBuffer* buffer = nullptr;
            Sound->CreateSoundBuffer(&desc, &buffer, nullptr);
            void* data = nullptr;
            uint32_t bytes = 0;
            buffer->Lock(0, desc.dwBufferBytes, &data, &bytes, nullptr, nullptr, 0);
            for (uint32_t b = 0; b < bytes; b += format.wBitsPerSample / 8) {
                int value = noise(random);
                // 8-bit PCM is unsigned with silence at 128; value / 256 lies in -7..7, which
                // gives bytes 121 to 135.
                if (format.wBitsPerSample == 8)
                    static_cast<uint8_t*>(data)[b] = uint8_t(128 + value / 256);
                else
                    std::memcpy(static_cast<uint8_t*>(data) + b, &value, 2);
            }
            buffer->Unlock(data, bytes, nullptr, 0);
            // Volume is in hundredths of a decibel: every third buffer plays at -6 dB, about half
            // amplitude, so the mix has both scaled and full-volume sounds.
            buffer->SetVolume(i % 3 == 0 ? -600 : 0);
            buffer->Play(0, 0, DSBPLAY_LOOPING);
            Buffers.emplace_back(buffer);
            std::vector<int16_t> plain(2 * 2 * 44100);
            for (auto& sample : plain)
                sample = int16_t(noise(random));
            Plain.push_back(std::move(plain));
        }
    }
    // Members would only be destroyed after this body, so the buffers and then the sound object
    // are let go by hand while the backend is still set.
    ~TScene() {
        Buffers.clear();
        Sound.Reset();
        ResetSoundBackend();
    }
};

void PlainMix(const TScene& scene, std::vector<int16_t>& out) {
    const uint32_t ring = uint32_t(scene.Plain[0].size() / 2);
    std::vector<int32_t> sum(2 * kChunk);
    uint32_t frame = 0;
    for (uint32_t done = 0; done < kSeconds * 44100; done += kChunk) {
        std::fill(sum.begin(), sum.end(), 0);
        for (uint32_t filled = 0; filled < kChunk;) {
            // Stops at the end of the two-second ring of 88200 frames: the pass that starts at
            // frame 88064 takes 136 frames, wraps to 0 and takes the other 888.
            const uint32_t n = std::min(kChunk - filled, ring - frame);
            for (const auto& sound : scene.Plain) {
                const int16_t* from = sound.data() + 2 * size_t(frame);
                int32_t* to = sum.data() + 2 * size_t(filled);
                for (uint32_t k = 0; k < 2 * n; ++k)
                    to[k] += from[k];
            }
            filled += n;
            frame = (frame + n) % ring;
        }
        for (uint32_t k = 0; k < 2 * kChunk; ++k)
            out[k] = int16_t(std::clamp(sum[k], -32768, 32767));
    }
}

void BM_MixSixteenBuffers(benchmark::State& state) {
    TScene scene;
    std::vector<int16_t> out(2 * kChunk);
    double oursTotal = 0;
    RunAgainst(
        state,
        [&] {
            auto start = std::chrono::steady_clock::now();
            for (uint32_t done = 0; done < kSeconds * 44100; done += kChunk)
                MixSound(out.data(), kChunk);
            oursTotal += SecondsSince(start);
        },
        [&] { PlainMix(scene, out); });
    // Seconds of mixing per iteration over seconds of sound: 0.05 s for 10 s gives 0.005, half a
    // percent of a core.
    state.counters["realtime_share"] = oursTotal / double(state.iterations()) / kSeconds;
    benchmark::DoNotOptimize(out.data());
}
BENCHMARK(BM_MixSixteenBuffers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits()});
}
