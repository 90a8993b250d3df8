// One play instance of a sound file: its own stream, converter and streaming buffer, fed from
// the buffer's refill thread, with a linear fade-in at its start and a linear fade-out at its
// stop, computed per sample frame as the samples are copied into the buffer.
#pragma once

#include "media/MusicTypes.h"
#include "media/WavConverter.h"
#include "media/WaveOutDevice.h"

#include <atomic>
#include <memory>
#include <vector>

class TChannelMusic;
class TMusicPlayer;

// The composite soundtrack's hooks, installed at start-up: whether a name is a composite
// description, its media information, and its converter.
using TCompositeNameTest = bool (*)(const WideString& name);
using TCompositeMediaInfoHook = bool (*)(const WideString& name, TMediaInfo& info);
using TCompositeConverterFactory = TRef<TWavConverter> (*)(TMusicPlayer* player, const WideString& name,
                                                           const TMediaInfo& info);
extern TCompositeNameTest CompositeNameTest;
extern TCompositeMediaInfoHook CompositeMediaInfoHook;
extern TCompositeConverterFactory CompositeConverterFactory;

// One play instance of a channel's file (not a channel: TChannelMusic owns these).
class TMusicChannel : public TRefObject {
public:
    enum TState : uint8_t { msReady = 0, msPlaying = 1, msStopping = 2 };

    void Create(TChannelMusic* owner, TWaveOutDevice* device, const TMediaInfo& info);
    void Dispose() override;

    bool Open(const WideString& fileName);
    // Only while ready: positions the converter and prefetches the initial fill.
    void Seek(int32_t ms);
    void Start(int32_t fadeInMs);
    void FadeOut(int32_t ms);
    // Played time of the buffer plus the start position.
    int32_t GetPosition();
    void SetGain(float gain);
    // The release delay is set and has passed since it was set.
    bool IsDue();
    // Sets (or, when asked to, recomputes) the release delay from the queued audio plus offset
    // bytes; the first time the instance goes to the channel killer.
    void ScheduleRelease(uint32_t offset);

    // Frees the buffer, which ends its refill thread: the instance calls nothing any more.
    void StopOutput() { FBuffer.Reset(); }

    TChannelMusic* Owner() const { return FOwner; }
    TState State() const { return FState; }
    TWaveOutBuffer* Buffer() const { return FBuffer.get(); }
    int32_t ReleaseDelay() const { return FReleaseDelay; }
    bool Created = false;

private:
    void StepGain(uint32_t offset);
    // Scales whole frames by the running gain, stepping it after each frame.
    void ScaleFrames(uint8_t* data, uint32_t bytes, bool stopWhenSteady);
    // The fades of new data (copied as it is): a fade-out asked for starts here.
    void ApplyFades(uint8_t* data, uint32_t bytes);
    // Moves bytes of the converter's output to dest, silence where it holds fewer.
    void TakeOutput(uint8_t* dest, uint32_t bytes);
    void ApplyGainInPlace(uint8_t* data, uint32_t bytes);
    void OnInitialData(uint8_t* data, uint32_t bytes);
    void OnRewrite(uint8_t* data, uint32_t bytes);
    void OnData(uint8_t* data, uint32_t bytes);
    const TOpenStreamHook& OpenHook() const;
    const TReleaseStreamHook& ReleaseHook() const;

    TChannelMusic* FOwner = nullptr;
    TRef<TWaveOutBuffer> FBuffer;
    // The same buffer for the refill thread's callbacks: it stays set while the buffer, going,
    // stops that thread.
    TWaveOutBuffer* FOutput = nullptr;
    WideString FFileName;
    TStream* FStream = nullptr;
    std::atomic<TState> FState{msReady};
    // Written by the soundtrack thread, read by the refill thread:
    std::atomic<int32_t> FFadeOutFrames{0};
    std::atomic<bool> FRearm{false};
    std::atomic<float> FStep{0.0f};
    std::atomic<bool> FFadeOutActive{false};
    std::atomic<bool> FFadeInActive{false};
    // Read by the killer thread:
    std::atomic<int32_t> FReleaseDelay{-1};
    std::atomic<uint32_t> FReleaseTick{0};
    bool FEnded = false;
    float FGain = 0.0f;
    int32_t FFadeInFrames = 0;
    int32_t FStartPosition = 0;
    TMediaInfo FMediaInfo;
    TRef<TWavConverter> FConverter;
    uint32_t FBytesPerFrame = 0;
    win::WAVEFORMATEX FOutputFormat;
    std::unique_ptr<std::vector<uint8_t>> FPrefetch;
};
