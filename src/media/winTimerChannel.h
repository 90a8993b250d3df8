// The show clock: a silent looping two-second buffer whose play cursor a polling thread reads,
// steering a millisecond clock on the multimedia timer by 1 ms every 10 ms towards the audio
// position, so that the time runs smoothly and stays locked to the sound card.
#pragma once

#include "media/WaveOutDevice.h"
#include "media/winDSEventThread.h"

#include <memory>

// The sound output's millisecond clock, locked to the sound card: the show clock.
class TwinTimerChannel : public TTimerChannel {
public:
    // Raises Exception "SoundBuffer = nil" when the device cannot make the silent buffer, and
    // "WaveOutDevice is not TwinWaveOutDevice" for another kind of device.
    void Create(TWaveOutDevice* device);
    void Dispose() override;

    // 0 from each Start until the first play-cursor reading.
    int32_t GetTime() override;
    void SetTime(int32_t ms) override;
    bool IsRunning() override;
    void Start() override;
    // Holds the audio time, from which the next Start continues.
    void Stop() override;

private:
    // What the polling thread touches; it keeps a reference, so a thread left to end on its own
    // never sees it freed.
    struct TState;
    std::shared_ptr<TState> FState;
    std::unique_ptr<TDSEventThread> FPollThread;
};
