// The audio player: the object through which the soundtrack plays sound files and reads the
// show clock. It owns one output device, the list of its channels and a millisecond clock. A
// channel stands for one sound file and plays it through play instances, of which only the last
// is current; older ones are fading out until the channel killer frees them.
#pragma once

#include "base/zpThreads2.h"
#include "media/MusicChannel.h"
#include "media/MusicTypes.h"
#include "media/WaveOutDevice.h"

#include <atomic>
#include <mutex>
#include <vector>

class TChannel;

// The audio player as its users see it (the soundtrack player holds one); TMusicPlayerClass is it.
class TMusicPlayer : public TRefObject {
public:
    virtual bool IsDeviceReady() = 0;
    virtual float GetVolume() { return FVolume; }
    virtual void SetVolume(float volume) { FVolume = volume; }
    virtual void SetReleaseStreamHook(const TReleaseStreamHook& hook) = 0;
    virtual void SetOpenStreamHook(const TOpenStreamHook& hook) = 0;
    virtual TOpenStreamHook GetOpenStreamHook() = 0;
    virtual TReleaseStreamHook GetReleaseStreamHook() = 0;
    // The audio clock, ms; 0 until the clock's buffer has been seen playing.
    virtual double GetTime() = 0;
    // startMs -1: no start position. nullptr when the file cannot be played.
    [[nodiscard]] virtual TRef<TChannel> CreateChannel(const WideString& fileName, int32_t startMs) = 0;

private:
    float FVolume = 1.0f;
};

// One sound file as the audio player's users see it: volume, position, play and stop.
class TChannel : public TRefObject {
public:
    virtual TMusicPlayer* GetPlayer() = 0;
    virtual WideString GetFileName() = 0;
    virtual float GetVolume() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual int32_t GetDuration() = 0;
    virtual int32_t GetPosition() = 0;
    virtual void SetPosition(int32_t ms) = 0;
    float GetPlayerVolume() const { return PlayerVolume; }
    // Stores the factor, then sets the volume again so that it takes effect.
    void SetPlayerVolume(float factor);
    virtual bool Play(int32_t fadeInMs) = 0;
    virtual bool Stop(int32_t fadeOutMs) = 0;
    virtual bool IsPlaying() = 0;

    std::atomic<float> PlayerVolume{1.0f};
};

class TMusicPlayerClass;

// A channel with its file's decoding settled (composite or media information); TChannelMusic plays it.
class TCustomChannel : public TChannel {
public:
    // Decides how the file will be decoded: a composite description, or the media information
    // read from the file through the stream gateway.
    void Create(TMusicPlayerClass* player, const WideString& fileName, const TOpenStreamHook& openHook,
                const TReleaseStreamHook& releaseHook);
    void Dispose() override;

    TMusicPlayer* GetPlayer() override;
    WideString GetFileName() override { return FFileName; }
    int32_t GetDuration() override { return int32_t(MediaInfo.Duration); }

    // Cleared by the player when it lets go of the channel.
    TMusicPlayerClass* Player() const { return FPlayer; }
    void ClearPlayer() { FPlayer = nullptr; }

    bool Usable = false;
    TMediaInfo MediaInfo;

protected:
    TRef<TSafeCriticalSection> FLock = MakeRef<TSafeCriticalSection>();

private:
    std::atomic<TMusicPlayerClass*> FPlayer{nullptr};
    WideString FFileName;
};

// The channel that owns a file's play instances (TMusicChannel), of which the last is current.
class TChannelMusic : public TCustomChannel {
public:
    static constexpr int32_t kCrossFade = 10;
    // The channel's Dispose waits this many 10 ms rounds for the killer.
    static constexpr int32_t kDisposeRounds = 300;

    void Create(TMusicPlayerClass* player, const WideString& fileName, const TOpenStreamHook& openHook,
                const TReleaseStreamHook& releaseHook);
    void Dispose() override;

    float GetVolume() override;
    void SetVolume(float volume) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t ms) override;
    bool Play(int32_t fadeInMs) override;
    bool Stop(int32_t fadeOutMs) override;
    bool IsPlaying() override;

    // On the killer thread: removes and frees the instance.
    void InstanceFinished(TMusicChannel* instance);
    // For tests: the instances, the current one last.
    size_t InstanceCount();
    TMusicChannel* Current();

private:
    // A new current instance; false (and none) when it cannot be made.
    bool NewInstance();
    // Frees the instances not yet handed back by the killer.
    void FreeInstances();

    std::vector<TMusicChannel*> FInstances; // owned
    int32_t FLastPosition = 0;
    float FVolume = 1.0f;
};

// The audio player itself: owns the output device, the channels and the millisecond clock.
class TMusicPlayerClass : public TMusicPlayer {
public:
    void Create();
    void Dispose() override;

    bool IsDeviceReady() override;
    float GetVolume() override;
    void SetVolume(float volume) override;
    void SetReleaseStreamHook(const TReleaseStreamHook& hook) override;
    void SetOpenStreamHook(const TOpenStreamHook& hook) override;
    TOpenStreamHook GetOpenStreamHook() override;
    TReleaseStreamHook GetReleaseStreamHook() override;
    double GetTime() override;
    [[nodiscard]] TRef<TChannel> CreateChannel(const WideString& fileName, int32_t startMs) override;

    TWaveOutDevice* Device() const { return FDevice.get(); }
    const TOpenStreamHook& OpenHook() const { return FOpenStreamHook; }
    const TReleaseStreamHook& ReleaseHook() const { return FReleaseStreamHook; }
    void RemoveChannel(TCustomChannel* channel);

private:
    std::vector<TCustomChannel*> FChannels; // not owned
    TRef<TSafeCriticalSection> FChannelsLock = MakeRef<TSafeCriticalSection>();
    float FMasterVolume = 1.0f;
    TRef<TWaveOutDevice> FDevice;
    std::mutex FClockLock;
    TRef<TTimerChannel> FClock;
    TOpenStreamHook FOpenStreamHook;
    TReleaseStreamHook FReleaseStreamHook;
};

using TMusicPlayerFactory = TRef<TMusicPlayer> (*)();
// Filled at start-up with CreateMusicPlayer: nullptr without a working sound device.
extern TMusicPlayerFactory MusicPlayerFactory;
[[nodiscard]] TRef<TMusicPlayer> CreateMusicPlayer();

void InitMusicClasses();
void DoneMusicClasses();
