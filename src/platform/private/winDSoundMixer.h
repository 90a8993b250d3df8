// The software mixer behind the sound buffers: each playing buffer is pulled at its own rate
// (linear interpolation between neighbouring frames), scaled by its attenuation, summed and
// clipped into 44100 Hz stereo 16-bit output.
#pragma once

#include "platform/winMMSystem.h"
#include "platform/winSoundBackend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace win::ds {

struct TVoice;
using TVoiceKernel = void (*)(const TVoice& voice, float* sum, uint32_t frames);

// One ring buffer as the mixer plays it; every field but Data's bytes is guarded by the mixer's lock.
struct TVoice {
    TVoice(const WAVEFORMATEX& format, uint32_t bytes);

    WAVEFORMATEX Format;
    uint32_t Bytes;  // whole frames
    uint32_t Frames; // Bytes / block align
    std::unique_ptr<uint8_t[]> Data;
    bool Playing = false;
    bool Looping = false;
    uint64_t Position = 0; // the frame being played, 32.32 fixed point, below Frames
    uint64_t Step;         // source frames per output frame, 32.32 fixed point
    uint32_t ReadEnd = 0;  // the frame after the last one the mixer has read
    int32_t Volume = 0;    // hundredths of a decibel
    float Gain = 1.0f;
    TVoiceKernel Kernel;

    bool Interpolates() const { return Step != uint64_t(1) << 32; }
    void SetVolume(int32_t volume);
    // Moves the play position to a frame; nothing beyond it has been read.
    void Seek(uint32_t frame);
};

class TSoundMixer {
public:
    // Taken by the mixing and by every buffer call that touches a voice.
    std::mutex Lock;

    void Add(TVoice* voice);
    void Remove(TVoice* voice);
    // frames of interleaved stereo output; takes Lock.
    void Mix(int16_t* out, uint32_t frames);

private:
    std::vector<TVoice*> FVoices;
    std::vector<float> FSum;
};

TSoundMixer& SoundMixer();

} // namespace win::ds
