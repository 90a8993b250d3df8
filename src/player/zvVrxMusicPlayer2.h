// Plays a show's sound and keeps the show clock: the audio device's clock (or
// the millisecond tick counter without a device) offset by a base. On its own
// thread it keeps a schedule that reaches 5000 ms ahead of the clock: play
// items for the show's music and for the slides' own sounds have the loader
// open their channels ahead of time, start them when the clock reaches them and
// release them when they are over.
#pragma once

#include "base/zpThreads2.h"
#include "player/zvVrxMusicLoader2.h"
#include "player/zvVrxMusicSource2.h"

#include <atomic>
#include <functional>
#include <vector>

class TPlayComment;
class TPlaySequence;
class TVrxMusicPlayer;

class TTimeData : public TRefObject {
public:
    void Create(double time, double endTime) {
        Time = time;
        EndTime = endTime;
    }
    double Time = -1;    // negative: keep
    double EndTime = -1; // negative: keep
};

class TPlayItem : public TRefObject {
public:
    void Create(TVrxMusicPlayer* player);
    void Dispose() override;
    virtual void Finish(bool force);
    virtual void ChannelReady(TVrxChannel* channel) = 0;
    virtual void Update(bool running, double t) = 0;

    TVrxMusicPlayer* Player = nullptr;
    int32_t Id = 0;
    bool Ready = false;
    bool Finished = false;
};

class TPlayComment : public TPlayItem {
public:
    void Dispose() override;
    void Open(const WideString& fileName, int32_t offset, double end, double start);
    void Finish(bool force) override;
    void ChannelReady(TVrxChannel* channel) override;
    void Update(bool running, double t) override;

    TRef<TVrxChannel> Channel;
};

class TPlaySequence : public TPlayItem {
public:
    void Create(TVrxMusicPlayer* player, bool shuffle, bool syncMode, TPlayList* playList);
    void Dispose() override;
    void Finish(bool force) override;
    void ChannelReady(TVrxChannel* channel) override;
    void Update(bool running, double t) override;
    // Opens the channels of the items due within 5000 ms of x (ms into the play
    // list), starts those that have come and releases those that are over.
    void Advance(double x);

    std::vector<TRef<TVrxChannel>> Channels;
    TRef<TPlayList> PlayList;
    int32_t NextIndex = 0;
    bool Started = false;
    bool FreeRunning = false; // after its start it follows the device clock, not the show time
    double FreeRunStart = 0;  // device time
    double Start = 0;         // show time
    double Offset = 0;        // ms into the play list

private:
    void PreloadUntil(double x);
    void WatchChannels(double x);
    void StopChannels();
};

// The soundtrack player as the engine drives it: its clock is the show clock. Engine thread only,
// besides the ready flag that the player's own thread sets.
class TCustomMusicPlayer : public TVrxThread {
public:
    virtual void SetRunning(bool run) = 0;
    // A time of 0 or more holds the clock there; an end of 0 or more bars the clock from passing
    // it. Returns once the player has taken both.
    virtual void SetTime(double endTime, double time) = 0;
    void SetEndTime(double endTime) { SetTime(endTime, -2147483647.0); }
    virtual double GetTime() = 0;
    virtual float GetVolume() = 0;
    virtual void SetVolume(float volume) = 0;

    // Every channel due at the current time is open (or failed), so the clock may run.
    std::atomic<bool> Ready{false};
    // The end time last asked for.
    std::atomic<double> RequestedEnd{0};
};

// Makes the soundtrack player of a show.
using TMusicPlayerMaker = std::function<TRef<TCustomMusicPlayer>(TVrxSource* source, bool ownsSource)>;

// The soundtrack player of one show, on its own thread; its audio comes from a TMusicPlayer.
class TVrxMusicPlayer : public TCustomMusicPlayer {
public:
    static constexpr double kLookAhead = 5000;
    static constexpr int32_t kPlayerHoldClock = 11;
    static constexpr int32_t kPlayerRunClock = 10;
    static constexpr int32_t kPlayerSetTime = 12;

    void Create(TVrxSource* source, bool ownsSource);
    void Dispose() override;
    bool Start() override;
    void Stop() override;

    // Engine thread.
    void SetRunning(bool run) override;
    void SetTime(double endTime, double time) override;
    double GetTime() override;
    double DeviceTime();
    float GetVolume() override;
    void SetVolume(float volume) override;

    // Player thread: one pass without the pause after it.
    void Pass();
    void QueueOpen(TVrxChannel* channel);
    // Drops the caller's reference.
    void QueueRelease(TRef<TVrxChannel>& channel);
    int32_t NewItemId();

    TRef<TVrxSource> Source;
    bool OwnsSource = false;
    TRef<TFileAccessor> FileAccessor;
    TRef<TVrxMusicSource> MusicSource;
    TRef<TMusicPlayer> Device;
    TRef<TMusicLoader> Loader;
    TRef<TChannelOperator> Operator = MakeRef<TChannelOperator>();
    std::vector<TRef<TPlayItem>> Items;
    TPlaySequence* CurSequence = nullptr;
    TPlayComment* CurComment = nullptr;
    int32_t SlideCursor = 0;
    std::atomic<bool> Running{false};
    bool ClockRunning = false;
    TRef<TSafeCriticalSection> ClockLock = MakeRef<TSafeCriticalSection>();
    double Base = 0;
    double Horizon = 0;
    double EndTime = 2147483647.0;
    bool SyncMode = false;

protected:
    void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
    void Step() override;

private:
    int32_t NextItemId = 0;

    void SetClockRunning(bool run);
    void SetTimeInt(bool reset, double time);
    void Schedule(bool first, double to, double from);
    void ScheduleLoops(bool first, double to, double from);
    void ScheduleComments(bool first, double to, double from);
    int32_t FindSlideAt(double t);
    // The info of slide index k of any pass with its absolute start.
    TSlideMusicInfo* SlideInfoAt(int32_t k, double& start) const;
    void ChannelOpened(TVrxChannel* channel);
};
