// The sound output as the audio player sees it: an output device that makes streaming buffers
// and clocks, a streaming buffer that pulls PCM from its owner through callbacks, and a clock.
#pragma once

#include "base/SysObj2.h"
#include "platform/winMMSystem.h"

#include <cstdint>
#include <functional>

class TWaveOutBuffer;
class TTimerChannel;

// Called as (sender buffer, data, reserved, byte count) on the buffer's refill thread.
using TWaveOutProc = std::function<void(TWaveOutBuffer* sender, uint8_t* data, int32_t reserved, uint32_t bytes)>;

class TWaveOutDevice : public TRefObject {
public:
    virtual bool IsReady() = 0;
    [[nodiscard]] virtual TRef<TWaveOutBuffer> CreateBuffer(const win::WAVEFORMATEX& format) = 0;
    // Raises Exception when the device cannot make a clock.
    [[nodiscard]] virtual TRef<TTimerChannel> CreateTimerChannel() = 0;
};

// The owner sets the three procs, then calls Play once; from then on the buffer calls
// InitialFillProc once and DataProc whenever there is room. Invalidate makes the next refill
// call RewriteProc on the queued data first.
class TWaveOutBuffer : public TRefObject {
public:
    TWaveOutProc InitialFillProc;
    TWaveOutProc RewriteProc;
    TWaveOutProc DataProc;

    virtual float GetVolume() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void Play() = 0;
    virtual void Invalidate() = 0;
    virtual uint32_t GetInitialFill() = 0;
    virtual int32_t GetQueuedBytes() = 0;
    // Milliseconds played since Play.
    virtual int32_t GetPlayTime() = 0;
};

// A millisecond clock as the audio player sees it (not a sound channel); TwinTimerChannel is the
// show clock.
class TTimerChannel : public TRefObject {
public:
    virtual int32_t GetTime() = 0;
    virtual void SetTime(int32_t ms) = 0;
    virtual bool IsRunning() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

using TWaveOutDeviceFactory = TRef<TWaveOutDevice> (*)();
// The factory the audio player makes its device with; filled at start-up.
extern TWaveOutDeviceFactory WaveOutDeviceFactory;
