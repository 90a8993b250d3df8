// The soundtrack player's channels and the worker that opens them: opening a channel opens and
// probes a decoder, which can take long, so it happens on the loader's thread and the opened
// channel comes back through the player's inbox. Also the set-up of the decoder plug-ins a
// show names.
#pragma once

#include "base/zvIni.h"
#include "base/zvLists.h"
#include "media/MusicClasses.h"
#include "player/zvVrxEngineTypes.h"

#include <atomic>
#include <vector>

class TChannelOperator;
class TFileAccessor;

// The soundtrack player's record of one channel from request to release; it holds the audio
// player's TChannel once the loader has opened it.
class TVrxChannel : public TRefObject {
public:
    void Create(TChannelOperator* op, int32_t ownerId, const WideString& fileName, int32_t offset, double start,
                double end);
    void Dispose() override;
    // Queues an opened channel that does not play yet; it starts at the end of the player's pass.
    void Start();
    void Stop();

    TChannelOperator* Operator = nullptr;
    TRef<TChannel> Channel; // written by the loader before the channel comes back
    bool Stopped = false;
    std::atomic<int32_t> OwnerId{-1}; // -1: orphaned
    bool Opened = false;
    bool Playing = false;
    WideString FileName;
    int32_t Offset = 0;   // ms into the file
    double StartTime = 0; // show time, ms
    std::atomic<double> End{0};
};

// The channels waiting to be started at the end of the player's pass.
class TChannelOperator : public TRefObject {
public:
    void Add(TVrxChannel* channel) { FQueue.push_back(channel); }
    // False when the channel was not queued.
    bool Remove(TVrxChannel* channel);
    void StartAll();

private:
    std::vector<TVrxChannel*> FQueue; // not owned: a channel leaves the queue before it goes
};

// One reference carried through an inbox.
class TChannelContainer : public TRefObject {
public:
    void Create(TRefObject* object) { Object = TRef<TRefObject>::Share(object); }
    void Dispose() override {
        Object.Reset();
        TRefObject::Dispose();
    }

    TRef<TRefObject> Object;
};

inline constexpr int32_t kLoaderOpenChannel = 1;
inline constexpr int32_t kPlayerChannelOpened = 2;
inline constexpr int32_t kLoaderReleaseChannel = 3;

// Opens a channel's audio with the player and shortens the channel to the file's end. Without an
// audio player, or when the file cannot be played, the channel stays without audio.
void OpenVrxChannel(TMusicPlayer* player, TVrxChannel& channel);

// The worker that opens channels for the soundtrack player and releases them.
class TMusicLoader : public TVrxThread {
public:
    void Create(TFileAccessor* accessor, TThreadEventList* playerInbox, TMusicPlayer* player);
    void Dispose() override;

protected:
    void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
    void Step() override;

private:
    static TStream* OpenStream(void* data, TRefObject* sender, const WideString& fileName);
    static void ReleaseStream(void* data, TRefObject* sender, TStream* stream);

    TRef<TSafeCriticalSection> FLock = MakeRef<TSafeCriticalSection>();
    TRef<TMusicPlayer> FPlayer;
    TThreadEventList* FPlayerInbox = nullptr; // the player outlives its loader
    TRef<TFileAccessor> FAccessor;
};

// Copies the decoder plug-ins named by the show out of it and binds them, once per process.
void SetUpDecoderPlugins(TFileAccessor* accessor, TIniFile* project);
// Unbinds the plug-ins and deletes the folder they were copied to.
void DoneMusicLoader();
