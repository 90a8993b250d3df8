// The sound output over DirectSound: the device, its two-second streaming buffers with their
// refill threads, and the trace lines that bracket every DirectSound call in the diagnostics log.
#pragma once

#include "media/WaveOutDevice.h"
#include "media/winDSEventThread.h"
#include "platform/winDSound.h"

#include <atomic>
#include <functional>
#include <memory>

class TwinWaveOutDevice : public TWaveOutDevice {
public:
    // Opens the default device: "DirectSoundCreate8" (else "DirectSoundCreate") of "dsound.dll",
    // then the priority cooperative level on the hidden window. Not ready when any step fails.
    void Create();
    void Dispose() override;

    bool IsReady() override { return FReady; }
    [[nodiscard]] TRef<TWaveOutBuffer> CreateBuffer(const win::WAVEFORMATEX& format) override;
    [[nodiscard]] TRef<TTimerChannel> CreateTimerChannel() override;

    win::ds::IDirectSound* DirectSound() const { return FDirectSound.get(); }

private:
    TRef<win::ds::IDirectSound> FDirectSound;
    bool FReady = false;
};

class TwinWaveOutBuffer : public TWaveOutBuffer {
public:
    // size bytes (two seconds of the format); a device that is not a TwinWaveOutDevice raises.
    // Without a sound buffer (the device is not ready, or creation failed) the buffer does
    // nothing and reads 0.
    void Create(TWaveOutDevice* device, uint32_t size, const win::WAVEFORMATEX& format);
    void Dispose() override;

    float GetVolume() override;
    void SetVolume(float volume) override;
    void Play() override;
    void Invalidate() override;
    uint32_t GetInitialFill() override;
    int32_t GetQueuedBytes() override;
    int32_t GetPlayTime() override;

    win::ds::IDirectSoundBuffer* SoundBuffer() const;
    uint32_t Size() const;

private:
    // What the refill thread touches; it keeps a reference, so a thread left to end on its own
    // never sees it freed.
    struct TState;
    std::atomic<float> FVolume{-1.0f};
    TRef<TwinWaveOutDevice> FDevice;
    std::shared_ptr<TState> FState;
    std::unique_ptr<TDSEventThread> FRefillThread;
};

// A byte count rounded down to whole sample frames of the format.
uint32_t AlignToFrame(const win::WAVEFORMATEX& format, uint32_t bytes);
// The attenuation of a volume factor: -600 x log2(1 / volume) hundredths of a decibel to the
// nearest integer, within -10000..0 (-10000 for 0).
int32_t VolumeToAttenuation(float volume);
float AttenuationToVolume(int32_t attenuation);

// Writes "-> call [unit, line]" to the diagnostics log, makes the call, then "<- call [unit, line]",
// marked "!!! " when it failed; a failure is written to the log too.
win::ds::HRESULT TraceDS(const char* call, const char* unit, int line, const std::function<win::ds::HRESULT()>& body);
// "!!! what [unit, line]", to the diagnostics log and the log.
void TraceDSFailure(const char* what, const char* unit, int line);

[[nodiscard]] TRef<TWaveOutDevice> CreateWaveOutDevice();

// Looks up the entries of "dsound.dll", makes the hidden window and installs the device factory.
void InitWaveOutDevice();
void DoneWaveOutDevice();
