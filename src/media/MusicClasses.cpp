/*
 * Keeps the player's list of channels and each channel's list of play instances. A channel reads
 * its file's media information, prepares a first instance, and then directs play, stop and seek to
 * the last instance, while earlier ones fade out until InstanceFinished removes them. Each channel
 * guards its instances with FLock, which is re-entrant because the methods holding it call
 * Current, which locks again. Where both locks are needed, the player's FChannelsLock is taken
 * before a channel's FLock; taking them the other way round could deadlock.
 */
#include "media/MusicClasses.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "media/ChannelKiller.h"
#include "media/MediaInfoExtractor3.h"
#include "platform/winClock.h"

#include <algorithm>
#include <utility>

using namespace win;

TMusicPlayerFactory MusicPlayerFactory = nullptr;

namespace {

TMusicPlayerFactory gPreviousFactory = nullptr;
// Milliseconds per waiting round; with kDisposeRounds at 300, Dispose waits about 3 s at most.
constexpr uint32_t kDisposeRound = 10;

} // namespace

// ---- channels ----

void TChannel::SetPlayerVolume(float factor) {
    PlayerVolume = factor;
    SetVolume(GetVolume());
}

void TCustomChannel::Create(TMusicPlayerClass* player, const WideString& fileName, const TOpenStreamHook& openHook,
                            const TReleaseStreamHook& releaseHook) {
    // mkNone stands until a source of media information replaces it, so when the file cannot be
    // opened TChannelMusic::Create sees mkNone and makes no instance.
    MediaInfo.Kind = mkNone;
    FPlayer = player;
    FFileName = fileName;
    // A composite description supplies its own information, so no stream is opened for it here.
    if (CompositeMediaInfoHook && CompositeMediaInfoHook(fileName, MediaInfo))
        return;
    TStream* stream = nullptr;
    try {
        stream = StreamWrapper()->Open(this, StripStreamSuffix(fileName), openHook);
    } catch (const std::exception& e) {
        GetLog()->Write(u"Opening the sound file failed: " + OSTextToWide(e.what()));
    }
    if (!stream)
        return;
    ExtractMediaInfo(stream, ExtractFileExt(fileName), MediaInfo);
    // This stream served only to read the information; each play instance opens its own.
    StreamWrapper()->Release(this, stream, releaseHook);
}

void TCustomChannel::Dispose() {
    // The exchange lets only one caller see the player. A channel that the player has already let
    // go of finds nullptr and skips RemoveChannel, which would report it as not held.
    if (TMusicPlayerClass* player = FPlayer.exchange(nullptr))
        player->RemoveChannel(this);
    TChannel::Dispose();
}

TMusicPlayer* TCustomChannel::GetPlayer() {
    return FPlayer;
}

void TChannelMusic::Create(TMusicPlayerClass* player, const WideString& fileName, const TOpenStreamHook& openHook,
                           const TReleaseStreamHook& releaseHook) {
    // Both factors must be set before NewInstance multiplies them into the first instance's gain.
    FVolume = 1.0f;
    PlayerVolume = 1.0f;
    TCustomChannel::Create(player, fileName, openHook, releaseHook);
    FLastPosition = 0;
    if (MediaInfo.Kind != mkNone) {
        std::lock_guard lock(*FLock);
        Usable = NewInstance();
    }
}

void TChannelMusic::Dispose() {
    {
        std::lock_guard lock(*FLock);
        // Runs from the back so that an erase does not shift the entries still to be visited.
        // Ready instances were never started, so no killer will hand them back and they are freed
        // here; the others, even those already stopping, get a 10 ms fade.
        for (size_t i = FInstances.size(); i-- > 0;) {
            TMusicChannel* instance = FInstances[i];
            if (instance->State() == TMusicChannel::msReady) {
                FInstances.erase(FInstances.begin() + std::ptrdiff_t(i));
                Free(instance);
            } else {
                instance->FadeOut(kCrossFade);
            }
        }
    }
    // The killer needs the lock to hand the faded instances back.
    TClockEvent never;
    // Nothing sets this event, so each wait simply runs out its round. FLock is free meanwhile,
    // because InstanceFinished needs it on the killer thread.
    for (int32_t round = 0; InstanceCount() > 0 && round < kDisposeRounds; ++round)
        WaitForClockEvents({&never}, kDisposeRound);
    if (InstanceCount() > 0) {
        ReportAssertion("The channel killer did not free the channel's instances within 3 s", __FILE__, __LINE__);
        FreeInstances();
    }
    // Has to be last: it clears the player, through which a disposed instance finds the hook that
    // releases its stream.
    TCustomChannel::Dispose();
}

void TChannelMusic::FreeInstances() {
    std::vector<TMusicChannel*> instances;
    {
        std::lock_guard lock(*FLock);
        // Only the swap needs the lock. Stopping the refill threads and withdrawing from the
        // killer happen without it, since the killer thread takes the same lock in
        // InstanceFinished.
        instances.swap(FInstances);
    }
    // No refill thread may hand an instance to the killer any more; then the killer lets go of them.
    for (TMusicChannel* instance : instances)
        instance->StopOutput();
    GetChannelKiller()->Withdraw(this);
    for (TMusicChannel* instance : instances)
        Free(instance);
}

// The callers hold FLock. An instance enters the list only after it has opened, so Current never
// returns a half-made one.
bool TChannelMusic::NewInstance() {
    TMusicPlayerClass* player = Player();
    if (!player)
        return false;
    TMusicChannel* instance = nullptr;
    try {
        instance = New<TMusicChannel>(this, player->Device(), MediaInfo);
        if (instance->Created && instance->Open(GetFileName())) {
            // The two volumes multiply: a channel at 0.5 under a player at 0.8 plays at 0.4.
            instance->SetGain(FVolume * PlayerVolume);
            FInstances.push_back(instance);
            return true;
        }
    } catch (const std::exception& e) {
        GetLog()->Write(u"A play instance could not be made: " + OSTextToWide(e.what()));
    }
    GetLog()->Write(u"A play instance could not be opened: " + GetFileName());
    Free(instance);
    return false;
}

TMusicChannel* TChannelMusic::Current() {
    // The pointer stays valid only while the caller holds FLock itself, since the killer thread
    // may free the instance as soon as the lock is released.
    std::lock_guard lock(*FLock);
    return FInstances.empty() ? nullptr : FInstances.back();
}

size_t TChannelMusic::InstanceCount() {
    std::lock_guard lock(*FLock);
    return FInstances.size();
}

bool TChannelMusic::Play(int32_t fadeInMs) {
    std::lock_guard lock(*FLock);
    TMusicChannel* current = Current();
    if (current && current->State() == TMusicChannel::msPlaying)
        return false;
    // A stopping instance cannot be restarted; it finishes its fade while a new one begins at the
    // last known position. A ready instance skips this and keeps the position it was given, or
    // starts at 0.
    if (!current || current->State() == TMusicChannel::msStopping) {
        if (!NewInstance())
            return false;
        FInstances.back()->Seek(FLastPosition);
    }
    FInstances.back()->Start(fadeInMs);
    return true;
}

bool TChannelMusic::Stop(int32_t fadeOutMs) {
    std::lock_guard lock(*FLock);
    TMusicChannel* current = Current();
    if (!current || current->State() != TMusicChannel::msPlaying)
        return false;
    // Noted before the fade begins, for the instance that a later Play may have to create.
    FLastPosition = current->GetPosition();
    current->FadeOut(fadeOutMs);
    return true;
}

void TChannelMusic::SetPosition(int32_t ms) {
    std::lock_guard lock(*FLock);
    TMusicChannel* current = Current();
    // Nothing is heard from a ready instance yet, so it is moved in place and no second one is
    // needed.
    if (current && current->State() == TMusicChannel::msReady) {
        current->Seek(ms);
        return;
    }
    // While playing: a cross-fade from the old instance to a new one.
    const bool playing = current && current->State() == TMusicChannel::msPlaying;
    // A jump from 5000 to 20000 ms fades the old instance out over 10 ms while the new one fades
    // in at 20000. When nothing was playing, the new instance stays ready and waits for Play.
    if (playing)
        current->FadeOut(kCrossFade);
    if (!NewInstance())
        return;
    FInstances.back()->Seek(ms);
    if (playing)
        FInstances.back()->Start(kCrossFade);
}

int32_t TChannelMusic::GetPosition() {
    std::lock_guard lock(*FLock);
    // Without an instance, the position stored last is the answer.
    if (TMusicChannel* current = Current())
        FLastPosition = current->GetPosition();
    return FLastPosition;
}

bool TChannelMusic::IsPlaying() {
    std::lock_guard lock(*FLock);
    TMusicChannel* current = Current();
    return current && current->State() == TMusicChannel::msPlaying;
}

float TChannelMusic::GetVolume() {
    return FVolume;
}

void TChannelMusic::SetVolume(float volume) {
    std::lock_guard lock(*FLock);
    FVolume = volume;
    // Only the current instance follows the change; those fading out keep their gain.
    if (TMusicChannel* current = Current())
        current->SetGain(FVolume * PlayerVolume);
}

void TChannelMusic::InstanceFinished(TMusicChannel* instance) {
    std::lock_guard lock(*FLock);
    auto it = std::find(FInstances.begin(), FInstances.end(), instance);
    if (it == FInstances.end()) {
        ReportAssertion("A finished play instance that its channel does not hold", __FILE__, __LINE__);
        return;
    }
    FInstances.erase(it);
    // Read before Free, while the instance still exists.
    FLastPosition = instance->GetPosition();
    Free(instance);
}

// ---- the player ----

void TMusicPlayerClass::Create() {
    // CreateMusicPlayer catches this and returns an empty reference, so callers see a missing
    // output as having no player.
    if (!WaveOutDeviceFactory)
        throw Exception("No sound output is installed");
    FDevice = WaveOutDeviceFactory();
}

void TMusicPlayerClass::Dispose() {
    {
        std::lock_guard lock(*FChannelsLock);
        // Channels still open belong to their holders; they only lose the player.
        if (!FChannels.empty())
            GetLog()->Write(u"The audio player ends while channels are open");
        // The channels may outlive the player. With the pointer cleared, their Dispose does not
        // call back into it.
        for (TCustomChannel* channel : FChannels)
            channel->ClearPlayer();
        FChannels.clear();
    }
    // The clock was made by the device and goes before it.
    FClock.Reset();
    FDevice.Reset();
    TMusicPlayer::Dispose();
}

bool TMusicPlayerClass::IsDeviceReady() {
    return FDevice && FDevice->IsReady();
}

float TMusicPlayerClass::GetVolume() {
    return FMasterVolume;
}

void TMusicPlayerClass::SetVolume(float volume) {
    FMasterVolume = volume;
    // Holds FChannelsLock while each channel takes its own FLock. TChannelMusic::Dispose calls
    // RemoveChannel without holding FLock, which keeps that order.
    std::lock_guard lock(*FChannelsLock);
    for (TCustomChannel* channel : FChannels)
        channel->SetPlayerVolume(volume);
}

void TMusicPlayerClass::SetReleaseStreamHook(const TReleaseStreamHook& hook) {
    FReleaseStreamHook = hook;
}

void TMusicPlayerClass::SetOpenStreamHook(const TOpenStreamHook& hook) {
    FOpenStreamHook = hook;
}

TOpenStreamHook TMusicPlayerClass::GetOpenStreamHook() {
    return FOpenStreamHook;
}

TReleaseStreamHook TMusicPlayerClass::GetReleaseStreamHook() {
    return FReleaseStreamHook;
}

double TMusicPlayerClass::GetTime() {
    std::lock_guard lock(FClockLock);
    // The clock is made on the first request. If that fails the time is 0, and the next call tries
    // again.
    if (!FClock) {
        try {
            FClock = FDevice->CreateTimerChannel();
        } catch (const std::exception& e) {
            GetLog()->Write(u"No audio clock: " + OSTextToWide(e.what()));
        }
    }
    if (!FClock)
        return 0;
    if (!FClock->IsRunning())
        FClock->Start();
    return FClock->GetTime();
}

TRef<TChannel> TMusicPlayerClass::CreateChannel(const WideString& fileName, int32_t startMs) {
    if (!IsDeviceReady())
        return {};
    TRef<TChannelMusic> channel = MakeRef<TChannelMusic>(this, fileName, FOpenStreamHook, FReleaseStreamHook);
    if (!channel->Usable) {
        // The channel was never put into the list, so it must lose the player before its Dispose
        // tries to remove it.
        channel->ClearPlayer();
        return {};
    }
    std::lock_guard lock(*FChannelsLock);
    if (FMasterVolume != 1.0f)
        channel->SetPlayerVolume(FMasterVolume);
    // With -1 the first instance stays unpositioned, and Start then seeks to 0.
    if (startMs != -1)
        channel->SetPosition(startMs);
    // A plain pointer that owns nothing; the channel takes itself out in its Dispose.
    FChannels.push_back(channel.get());
    return channel;
}

void TMusicPlayerClass::RemoveChannel(TCustomChannel* channel) {
    std::lock_guard lock(*FChannelsLock);
    auto it = std::find(FChannels.begin(), FChannels.end(), channel);
    if (it == FChannels.end()) {
        ReportAssertion("A channel that its player does not hold", __FILE__, __LINE__);
        return;
    }
    FChannels.erase(it);
}

TRef<TMusicPlayer> CreateMusicPlayer() {
    try {
        TRef<TMusicPlayerClass> player = MakeRef<TMusicPlayerClass>();
        // Made only to see whether it works: a failure throws and ends in the catch below,
        // otherwise the clock is dropped on return.
        TRef<TTimerChannel> probe = player->Device()->CreateTimerChannel(); // no clock, no player
        return player;
    } catch (const std::exception& e) {
        GetLog()->Write(u"No audio player: " + OSTextToWide(e.what()));
        return {};
    }
}

void InitMusicClasses() {
    // Room for one previous factory only, so calls must pair with DoneMusicClasses; a second call
    // in a row would store CreateMusicPlayer as the previous one.
    gPreviousFactory = std::exchange(MusicPlayerFactory, CreateMusicPlayer);
}

void DoneMusicClasses() {
    MusicPlayerFactory = gPreviousFactory;
}
