#include "platform/private/winDSoundMixer.h"

#include "platform/winDSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace win::ds {

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;

// Samples as signed values on the 16-bit scale; 8-bit samples are offset by 128 and scaled by
// the gain the kernel is given.
inline float Value(int16_t sample) {
    return float(sample);
}
inline float Value(uint8_t sample) {
    return float(sample) - 128.0f;
}
template <class S> constexpr float kScale = sizeof(S) == 1 ? 256.0f : 1.0f;

template <int C> inline void Add(float* sum, float left, float right, float gain) {
    sum[0] += left * gain;
    sum[1] += (C == 2 ? right : left) * gain;
}

// A source at the output rate: frames are taken as they are.
template <class S, int C> void MixDirect(const TVoice& voice, float* sum, uint32_t frames) {
    const S* frame = reinterpret_cast<const S*>(voice.Data.get()) + size_t(voice.Position >> 32) * C;
    const float gain = voice.Gain * kScale<S>;
    for (uint32_t k = 0; k < frames; ++k, frame += C, sum += 2)
        Add<C>(sum, Value(frame[0]), Value(frame[C - 1]), gain);
}

// Any other rate: each output frame lies between two source frames. The caller makes sure the
// second one does not wrap around the ring.
template <class S, int C> void MixLinear(const TVoice& voice, float* sum, uint32_t frames) {
    const S* data = reinterpret_cast<const S*>(voice.Data.get());
    const float gain = voice.Gain * kScale<S>;
    uint64_t position = voice.Position;
    for (uint32_t k = 0; k < frames; ++k, position += voice.Step, sum += 2) {
        const S* a = data + size_t(position >> 32) * C;
        const float t = float(uint32_t(position)) * 0x1p-32f;
        const float left = Value(a[0]) + (Value(a[C]) - Value(a[0])) * t;
        const float right = Value(a[C - 1]) + (Value(a[2 * C - 1]) - Value(a[C - 1])) * t;
        Add<C>(sum, left, right, gain);
    }
}

// The last frame of the ring, interpolated towards the first (looping) or held.
template <class S, int C> void MixLastFrame(const TVoice& voice, float* sum) {
    const S* data = reinterpret_cast<const S*>(voice.Data.get());
    const S* a = data + size_t(voice.Frames - 1) * C;
    const S* b = voice.Looping ? data : a;
    const float t = float(uint32_t(voice.Position)) * 0x1p-32f;
    const float left = Value(a[0]) + (Value(b[0]) - Value(a[0])) * t;
    const float right = Value(a[C - 1]) + (Value(b[C - 1]) - Value(a[C - 1])) * t;
    Add<C>(sum, left, right, voice.Gain * kScale<S>);
}

template <class S, int C> TVoiceKernel KernelFor(bool interpolates) {
    return interpolates ? MixLinear<S, C> : MixDirect<S, C>;
}

using TLastFrame = void (*)(const TVoice& voice, float* sum);

TLastFrame LastFrameFor(const TVoice& voice) {
    if (voice.Format.wBitsPerSample == 8)
        return voice.Format.nChannels == 2 ? MixLastFrame<uint8_t, 2> : MixLastFrame<uint8_t, 1>;
    return voice.Format.nChannels == 2 ? MixLastFrame<int16_t, 2> : MixLastFrame<int16_t, 1>;
}

// Plays frames of one voice into sum (interleaved stereo), moving its cursors; a voice that does
// not loop stops at the end of its ring, with its position back at the start.
void MixVoice(TVoice& voice, float* sum, uint32_t frames) {
    const uint64_t ringEnd = uint64_t(voice.Frames) << 32;
    const bool interpolates = voice.Interpolates();
    // From here on the next frame read would wrap around the ring.
    const uint64_t safeEnd = ringEnd - (interpolates ? kOne : 0);
    const bool audible = voice.Gain > 0.0f;
    uint32_t done = 0;
    while (done < frames && voice.Playing) {
        uint32_t n = 1;
        if (voice.Position < safeEnd) {
            uint64_t reach = (safeEnd - voice.Position + voice.Step - 1) / voice.Step;
            n = uint32_t(std::min<uint64_t>(frames - done, reach));
            if (audible)
                voice.Kernel(voice, sum + 2 * size_t(done), n);
        } else if (audible) {
            LastFrameFor(voice)(voice, sum + 2 * size_t(done));
        }
        uint64_t last = voice.Position + uint64_t(n - 1) * voice.Step;
        voice.ReadEnd = uint32_t(((last >> 32) + (interpolates ? 2 : 1)) % voice.Frames);
        voice.Position = last + voice.Step;
        if (voice.Position >= ringEnd) {
            if (voice.Looping) {
                voice.Position %= ringEnd;
            } else {
                voice.Playing = false;
                voice.Seek(0);
            }
        }
        done += n;
    }
}

} // namespace

TVoice::TVoice(const WAVEFORMATEX& format, uint32_t bytes)
    : Format(format), Bytes(bytes), Frames(bytes / format.nBlockAlign), Data(new uint8_t[bytes]),
      Step((uint64_t(format.nSamplesPerSec) << 32) / kMixRate) {
    std::memset(Data.get(), format.wBitsPerSample == 8 ? 0x80 : 0, bytes);
    if (format.wBitsPerSample == 8)
        Kernel = format.nChannels == 2 ? KernelFor<uint8_t, 2>(Interpolates()) : KernelFor<uint8_t, 1>(Interpolates());
    else
        Kernel = format.nChannels == 2 ? KernelFor<int16_t, 2>(Interpolates()) : KernelFor<int16_t, 1>(Interpolates());
}

void TVoice::SetVolume(int32_t volume) {
    Volume = volume;
    Gain = volume <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, volume / 2000.0));
}

void TVoice::Seek(uint32_t frame) {
    Position = uint64_t(frame) << 32;
    ReadEnd = frame;
}

void TSoundMixer::Add(TVoice* voice) {
    std::lock_guard lock(Lock);
    FVoices.push_back(voice);
}

void TSoundMixer::Remove(TVoice* voice) {
    std::lock_guard lock(Lock);
    std::erase(FVoices, voice);
}

void TSoundMixer::Mix(int16_t* out, uint32_t frames) {
    std::lock_guard lock(Lock);
    FSum.assign(2 * size_t(frames), 0.0f);
    for (TVoice* voice : FVoices)
        if (voice->Playing)
            MixVoice(*voice, FSum.data(), frames);
    for (size_t i = 0; i < FSum.size(); ++i)
        out[i] = int16_t(std::clamp(std::lrint(FSum[i]), -32768L, 32767L));
}

TSoundMixer& SoundMixer() {
    static TSoundMixer mixer;
    return mixer;
}

} // namespace win::ds
