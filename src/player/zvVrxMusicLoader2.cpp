/*
 * Opens, starts, stops and releases soundtrack channels, with the slow opening done on the
 * loader's own thread. An open request reaches HandleEvent in a TChannelContainer, the audio is
 * opened, and the same channel is posted back to the player's inbox. Starting a channel only
 * queues it in the TChannelOperator; StartAll plays the queue and empties it. The decoder plug-ins
 * are process-wide state under one lock: they are copied to a temporary folder, bound, and later
 * unbound before the folder is deleted.
 */
#include "player/zvVrxMusicLoader2.h"

#include "base/zvLog.h"
#include "base/zvTempFolders.h"
#include "media/DllDec.h"
#include "player/zvVrxMusicSource2.h"
#include "show/zvVrxFileAccessor2.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Guards the folder and both paths; a non-empty path means that its plug-in is bound.
std::mutex gPluginLock;
WideString gTempFolder;
WideString gWmaPath;
WideString gOggPath;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

WideString ElapsedText(double since) {
    return IntToStr(int32_t(NowMs() - since));
}

// The plug-in copied into the music folder under its fixed name; empty when there is none.
WideString CopyPlugin(TFileAccessor* accessor, const WideString& name, std::u16string_view copyName) {
    if (name.empty())
        return {};
    TRef<TStream> stream = accessor->OpenStream(name);
    if (!stream)
        return {};
    try {
        if (gTempFolder.empty())
            gTempFolder = CreateTempFolder(true);
        const WideString path = gTempFolder + WideString(copyName);
        return SaveStreamToFile(stream.get(), path) ? path : WideString();
    } catch (...) {
        LogCurrentException("Decoder plug-in copy");
        return {};
    }
}

void SetUpPlugin(TFileAccessor* accessor, TIniFile* project, std::u16string_view key, std::u16string_view copyName,
                 bool (*load)(const WideString&), std::u16string_view failure, WideString& path) {
    if (!path.empty())
        return;
    path = CopyPlugin(accessor, project->ReadString(u"Main", key, WideString()), copyName);
    // A path whose load failed is emptied, so a later set-up tries again and DoneMusicLoader does
    // not unload it.
    if (!path.empty() && !load(path)) {
        path.clear();
        GetLog()->Write(WideString(failure));
    }
}

} // namespace

void TVrxChannel::Create(TChannelOperator* op, int32_t ownerId, const WideString& fileName, int32_t offset,
                         double start, double end) {
    Operator = op;
    OwnerId = ownerId;
    FileName = fileName;
    Offset = offset;
    StartTime = start;
    End = end;
}

void TVrxChannel::Dispose() {
    if (Operator)
        Operator->Remove(this);
    if (Channel) {
        const double since = NowMs();
        if (Playing && !Stopped)
            Channel->Stop(10);
        Channel.Reset();
        GetLog()->Write(u"+++++++++++++++++++ Destroy Channel " + FileName + u" Time " + ElapsedText(since));
    }
    TRefObject::Dispose();
}

void TVrxChannel::Start() {
    if (!Opened || Playing)
        return;
    // Set while the channel is merely queued, so a second Start in the same pass does not queue it
    // twice.
    Playing = true;
    Operator->Add(this);
}

void TVrxChannel::Stop() {
    if (!Playing)
        return;
    Playing = false;
    // A channel still in the queue has not been played since it was queued, so taking it out is
    // enough.
    if (Operator->Remove(this) || !Channel)
        return;
    const double since = NowMs();
    Channel->Stop(10);
    GetLog()->Write(u"+++++++++++++++++++ Channel " + FileName + u" Stop Time " + ElapsedText(since));
    Stopped = true;
}

bool TChannelOperator::Remove(TVrxChannel* channel) {
    const auto found = std::find(FQueue.begin(), FQueue.end(), channel);
    if (found == FQueue.end())
        return false;
    FQueue.erase(found);
    return true;
}

void TChannelOperator::StartAll() {
    for (TVrxChannel* channel : FQueue) {
        // A channel without audio leaves the queue like the others and simply stays silent.
        if (!channel->Channel)
            continue;
        const double since = NowMs();
        channel->Channel->Play(10);
        channel->Stopped = false;
        GetLog()->Write(u"+++++++++++++++++++ Play Channel " + channel->FileName + u" Time " + ElapsedText(since));
    }
    FQueue.clear();
}

void OpenVrxChannel(TMusicPlayer* player, TVrxChannel& channel) {
    // An orphaned channel is not worth a decoder; it keeps the End it was asked for.
    if (channel.OwnerId < 0 || !player)
        return;
    channel.Channel = player->CreateChannel(channel.FileName, channel.Offset);
    if (!channel.Channel) {
        GetLog()->Write(u"+++++++++++++++++++ Channel Create ERROR: " + channel.FileName);
        return;
    }
    // The show time at which the file runs out: a duration of 60000 with offset 5000 and start
    // 20000 gives 75000, so an End of 90000 becomes 75000 and one of 70000 stays.
    const double fileEnd = double(channel.Channel->GetDuration()) - channel.Offset + channel.StartTime;
    if (fileEnd < channel.End)
        channel.End = fileEnd;
}

void TMusicLoader::Create(TFileAccessor* accessor, TThreadEventList* playerInbox, TMusicPlayer* player) {
    ZV_ASSERT(accessor);
    FAccessor = TRef<TFileAccessor>::Share(accessor);
    FPlayerInbox = playerInbox;
    FPlayer = TRef<TMusicPlayer>::Share(player);
    if (player) {
        // Both hooks carry a bare pointer to this loader, which has to exist whenever the player
        // opens a stream.
        player->SetOpenStreamHook({&TMusicLoader::OpenStream, this});
        player->SetReleaseStreamHook({&TMusicLoader::ReleaseStream, this});
    }
}

void TMusicLoader::Dispose() {
    TVrxThread::Dispose();
    FPlayer.Reset();
    FAccessor.Reset();
}

TStream* TMusicLoader::OpenStream(void* data, TRefObject*, const WideString& fileName) {
    auto* loader = static_cast<TMusicLoader*>(data);
    return OpenMusicStream(loader->FAccessor.get(), fileName).Detach();
}

void TMusicLoader::ReleaseStream(void*, TRefObject*, TStream* stream) {
    // Takes over the reference that OpenStream detached and drops it on return.
    TRef<TStream> dropped(stream);
}

void TMusicLoader::HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    auto* container = static_cast<TChannelContainer*>(data);
    if (eventId == kLoaderOpenChannel) {
        auto* channel = static_cast<TVrxChannel*>(container->Object.get());
        if (channel->OwnerId < 0)
            return;
        OpenVrxChannel(FPlayer.get(), *channel);
        // Posted even when no audio could be opened, so the waiting item still becomes ready.
        FPlayerInbox->Post(kPlayerChannelOpened, New<TChannelContainer>(channel));
    } else if (eventId == kLoaderReleaseChannel) {
        // Dropping the reference here lets a last one close its decoder on the loader's thread.
        container->Object.Reset();
    }
}

void TMusicLoader::Step() {
    Inbox()->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SetUpDecoderPlugins(TFileAccessor* accessor, TIniFile* project) {
    std::lock_guard lock(gPluginLock);
    SetUpPlugin(accessor, project, u"opt_wmapath", u"vrxwma.dll", LoadWmaDecoder, u"WMA INITIALIZE FAILED", gWmaPath);
    SetUpPlugin(accessor, project, u"opt_oggpath", u"vrxogg.dll", LoadOggDecoder, u"OGG INITIALIZE FAILED", gOggPath);
}

void DoneMusicLoader() {
    std::lock_guard lock(gPluginLock);
    if (gTempFolder.empty())
        return;
    // A plug-in is unbound before the folder goes, because Windows does not delete a DLL that is
    // still loaded.
    if (!gWmaPath.empty())
        UnloadWmaDecoder();
    if (!gOggPath.empty())
        UnloadOggDecoder();
    gWmaPath.clear();
    gOggPath.clear();
    if (!DeleteTempFolder(gTempFolder))
        GetLog()->Write(u"+++++++++++++++++++ Delete Forlder ERROR: " + gTempFolder);
    gTempFolder.clear();
}
