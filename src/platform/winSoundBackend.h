// The backend of the sound layer: what pulls the mixer's output. The layer never names a
// backend; one is chosen once at start. "none" is no sound device at all (creating a device
// fails, and the show clock falls back to the tick counter); "manual" has a device whose output
// a test pulls frame by frame; the SDL2 backend plays it.
#pragma once

#include <cstdint>
#include <vector>

namespace win::ds {

// The output: 44100 Hz, stereo, 16-bit.
constexpr uint32_t kMixRate = 44100;

struct TSoundBackend {
    const char* Name;
    // False when the backend cannot serve.
    bool (*Start)();
    void (*Stop)();
};

const TSoundBackend& NoSoundBackend();
const TSoundBackend& ManualSoundBackend();
// Starts the backend; false (and "none" stays) when it cannot start.
bool SetSoundBackend(const TSoundBackend& backend);
const TSoundBackend& SoundBackend();
// Stops the backend in use and goes back to "none".
void ResetSoundBackend();
// A device can be created: the backend is not "none".
bool SoundDeviceOpen();

// For backends: frames of 44100 Hz stereo 16-bit output, left and right interleaved.
void MixSound(int16_t* out, uint32_t frames);
// The manual backend's pump: mixes and returns frames of output; nothing under another backend.
std::vector<int16_t> PumpSound(uint32_t frames);

} // namespace win::ds
