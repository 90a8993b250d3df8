/*
 * Holds the sound backend in use in one atomic pointer, which starts at "none" and is never null,
 * and swaps it as backends start and stop. Output is drawn from the shared mixer through MixSound.
 */
#include "platform/winSoundBackend.h"

#include "base/zvLog.h"
#include "platform/private/winDSoundMixer.h"

#include <atomic>

namespace win::ds {

namespace {

bool StartNothing() {
    return true;
}
void StopNothing() {}

// This entry and the next do the same; they are told apart by their addresses.
const TSoundBackend kNone{"none", StartNothing, StopNothing};
const TSoundBackend kManual{"manual", StartNothing, StopNothing};

std::atomic<const TSoundBackend*> gBackend{&kNone};

} // namespace

const TSoundBackend& NoSoundBackend() {
    return kNone;
}

const TSoundBackend& ManualSoundBackend() {
    return kManual;
}

bool SetSoundBackend(const TSoundBackend& backend) {
    // The old backend stops before the new one starts, so a failed start leaves "none".
    ResetSoundBackend();
    if (!backend.Start()) {
        GetLog()->Write(u"Sound backend " + AsciiToWide(backend.Name) + u" could not start; no sound device");
        return false;
    }
    gBackend = &backend;
    return true;
}

const TSoundBackend& SoundBackend() {
    return *gBackend.load();
}

void ResetSoundBackend() {
    // The exchange ensures that two threads calling at once do not both stop the same backend.
    gBackend.exchange(&kNone)->Stop();
}

bool SoundDeviceOpen() {
    return gBackend.load() != &kNone;
}

void MixSound(int16_t* out, uint32_t frames) {
    SoundMixer().Mix(out, frames);
}

std::vector<int16_t> PumpSound(uint32_t frames) {
    if (gBackend.load() != &kManual) {
        GetLog()->Write(u"PumpSound: the manual sound backend is not in use");
        return {};
    }
    // Two samples a frame: 441 frames, or 10 ms, need 882.
    std::vector<int16_t> out(2 * size_t(frames));
    MixSound(out.data(), frames);
    return out;
}

} // namespace win::ds
