/*
 * Plays the soundtrack and slide comments against a show clock or the device time. Commands and
 * opened channels arrive through the inbox, and a Pass drains it, schedules what begins within the
 * look-ahead, updates the unfinished items, starts the queued channels and drops finished items.
 * Items have the loader's thread open and release their channels; an opened channel finds its item
 * again by the id it carries. The list Items holds the references, while CurSequence and
 * CurComment are bare pointers that are cleared when their item is disposed.
 */
#include "player/zvVrxMusicPlayer2.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "platform/winClock.h"
#include "show/zvVrxFileAccessor2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

WideString Number(double value) {
    return IntToStr(int32_t(std::clamp(value, -2147483647.0, 2147483647.0)));
}

void LogPhase(std::u16string_view text, double since) {
    const double elapsed = NowMs() - since;
    if (elapsed > 1)
        GetLog()->Write(WideString(text) + Number(elapsed));
}

// A channel that is over or given up: stopped when it plays, else orphaned so
// that the loader does not open it any more.
void LetGo(TVrxChannel& channel) {
    if (channel.Playing)
        channel.Stop();
    else
        channel.OwnerId = -1;
}

} // namespace

// ---- play items

void TPlayItem::Create(TVrxMusicPlayer* player) {
    ZV_ASSERT(player);
    Player = player;
    Id = player->NewItemId();
    player->Items.push_back(TRef<TPlayItem>::Share(this));
}

void TPlayItem::Dispose() {
    // A virtual call: an item dropped without having finished still lets its channels go, which
    // posts to the loader's inbox.
    Finish(true);
    TRefObject::Dispose();
}

void TPlayItem::Finish(bool) {
    Finished = true;
}

void TPlayComment::Dispose() {
    if (Player->CurComment == this) {
        Player->CurComment = nullptr;
        GetLog()->Write(u"Clear CurComment !!!!!!!!!!!");
    } else {
        GetLog()->Write(u"Dispose noncurrent channel !!!!!!!!!!!");
    }
    TPlayItem::Dispose();
}

void TPlayComment::Open(const WideString& fileName, int32_t offset, double end, double start) {
    ZV_ASSERT(!Channel);
    Channel = MakeRef<TVrxChannel>(Player->Operator.get(), Id, fileName, offset, start, end);
    Player->QueueOpen(Channel.get());
}

void TPlayComment::ChannelReady(TVrxChannel* channel) {
    if (channel != Channel.get()) {
        GetLog()->Write(u"A channel delivered to the wrong comment: " + channel->FileName);
        return;
    }
    Channel->Opened = true;
    // Set even for a channel that came back without audio, so an unplayable file does not hold up
    // the player's Ready.
    Ready = true;
}

void TPlayComment::Update(bool running, double t) {
    if (Finished || !Ready)
        return;
    // Tested first, so a comment whose time ran out while it was being opened ends without
    // starting. With End 5000 it finishes from t = 4990 on.
    if (t >= Channel->End - 10) {
        Finish(true);
    } else if (Channel->Playing && !running) {
        Channel->Stop();
    } else if (running && t >= Channel->StartTime) {
        Channel->Start();
        Player->CurComment = this;
    }
}

void TPlayComment::Finish(bool force) {
    TPlayItem::Finish(force);
    if (!Channel)
        return;
    LetGo(*Channel);
    Player->QueueRelease(Channel);
}

void TPlaySequence::Create(TVrxMusicPlayer* player, bool, bool syncMode, TPlayList* playList) {
    TPlayItem::Create(player);
    FreeRunning = !syncMode;
    PlayList = TRef<TPlayList>::Share(playList);
    Ready = playList->Count() == 0;
}

void TPlaySequence::Dispose() {
    if (Player->CurSequence == this) {
        Player->CurSequence = nullptr;
        GetLog()->Write(u"Clear CurSequence");
    }
    GetLog()->Write(u"TPlaySequence.Disposed");
    TPlayItem::Dispose();
}

void TPlaySequence::Advance(double x) {
    // A repeating list has no end and only an empty one stops here; another finishes once x, the
    // time within the list, passes End. The finish is forced because a free-running sequence
    // ignores an unforced one.
    if (PlayList->Repeat ? PlayList->Count() == 0 : x > PlayList->End) {
        if (!PlayList->Repeat)
            Finish(true);
        return;
    }
    PreloadUntil(x);
    if (Started)
        WatchChannels(x);
}

void TPlaySequence::PreloadUntil(double x) {
    // NextIndex moves on for good, so an item is preloaded once; a repeating list is asked for
    // indexes beyond Count. Stopping at the first item past the look-ahead relies on starts that
    // do not decrease.
    const int32_t upper = PlayList->Repeat ? INT32_MAX : PlayList->Count();
    for (; NextIndex < upper; ++NextIndex) {
        const TMusicItemInfo item = PlayList->GetItem(NextIndex);
        if (item.Start > x + TVrxMusicPlayer::kLookAhead)
            break;
        // How far x is already inside the item. For Start 10000, Duration 30000, Offset 2000 and x
        // 15000, d is 5000: the file is opened at 7000, and the channel runs from 15000 to 40000.
        const double d = std::max(x - item.Start, 0.0);
        if (d >= item.Duration)
            continue;
        GetLog()->Write(u"Preload " + item.FileName);
        GetLog()->Write(u"Preload to time start " + Number(item.Start));
        Channels.push_back(MakeRef<TVrxChannel>(Player->Operator.get(), Id, item.FileName,
                                                int32_t(std::trunc(d + item.Offset)), d + item.Start,
                                                item.Start + item.Duration));
        Ready = false;
        Player->QueueOpen(Channels.back().get());
    }
}

void TPlaySequence::WatchChannels(double x) {
    const double since = NowMs();
    for (size_t i = 0; i < Channels.size();) {
        TVrxChannel& channel = *Channels[i];
        if (channel.End > x) {
            if (channel.Opened && !channel.Playing && x >= channel.StartTime) {
                GetLog()->Write(u"Start Channel: " + channel.FileName + u"   IntTime: " + Number(NowMs() - since) +
                                u" " + Number(x));
                channel.Start();
            }
            ++i;
            continue;
        }
        const double releaseSince = NowMs();
        if (channel.Playing)
            GetLog()->Write(u"Stop Channel: " + channel.FileName);
        LetGo(channel);
        Player->QueueRelease(Channels[i]);
        Channels.erase(Channels.begin() + ptrdiff_t(i));
        GetLog()->Write(u"Release Channel Time " + Number(NowMs() - releaseSince));
    }
    LogPhase(u"|||||||||||||||||||||||||| Watch Synch Time ", since);
}

void TPlaySequence::StopChannels() {
    for (const TRef<TVrxChannel>& channel : Channels)
        if (channel->Playing)
            channel->Stop();
}

void TPlaySequence::Update(bool running, double t) {
    if (Finished)
        return;
    if (Started) {
        // Only a synced sequence stops with the clock; it then falls through to the code below as
        // if it were waiting to start.
        if (!running && !FreeRunning) {
            StopChannels();
            Started = false;
        } else {
            Advance(FreeRunning ? Player->DeviceTime() - FreeRunStart + Offset : t - Start + Offset);
            return;
        }
    }
    if (t < Start) {
        Advance(Offset);
        return;
    }
    if (running) {
        Started = true;
        if (FreeRunning)
            FreeRunStart = Player->DeviceTime();
        GetLog()->Write(u"Sequence started at abs Time " + Number(t));
    }
    if (running || !FreeRunning) {
        // Taking over finishes the sequence before it, by force so that a free-running one ends
        // too. A synced sequence does this even while the clock is held.
        TPlaySequence* previous = Player->CurSequence;
        Player->CurSequence = this;
        if (previous && previous != this)
            previous->Finish(true);
    }
    Advance(FreeRunning ? Offset : t - Start + Offset);
}

void TPlaySequence::ChannelReady(TVrxChannel* channel) {
    const auto own = std::find_if(Channels.begin(), Channels.end(),
                                  [channel](const TRef<TVrxChannel>& held) { return held.get() == channel; });
    if (own == Channels.end()) {
        GetLog()->Write(u"A channel delivered to the wrong sequence: " + channel->FileName);
        return;
    }
    channel->Opened = true;
    Ready = std::all_of(Channels.begin(), Channels.end(), [](const TRef<TVrxChannel>& held) { return held->Opened; });
}

void TPlaySequence::Finish(bool force) {
    // A jump in time finishes items unforced, so free-running music plays on through it.
    if (Finished || (FreeRunning && !force))
        return;
    TPlayItem::Finish(force);
    GetLog()->Write(u"Finally sequence stop " + Number(Player->DeviceTime() - FreeRunStart));
    for (TRef<TVrxChannel>& channel : Channels) {
        if (channel->Playing)
            GetLog()->Write(u"Stop Channel: " + channel->FileName);
        LetGo(*channel);
        Player->QueueRelease(channel);
    }
    Channels.clear();
}

// ---- the player

void TVrxMusicPlayer::Create(TVrxSource* source, bool ownsSource) {
    ZV_ASSERT_MSG(source, "No VrxSource for VrxMusicPlayer");
    Source = TRef<TVrxSource>::Share(source);
    OwnsSource = ownsSource;
    FileAccessor = source->Accessor()->Clone();
    MusicSource = MakeRef<TVrxMusicSource>(source);
    SyncMode = MusicSource->SyncMode;
    SetUpDecoderPlugins(FileAccessor.get(), source->Project());
    if (MusicPlayerFactory) {
        Device = MusicPlayerFactory();
        if (Device && !Device->IsDeviceReady())
            Device.Reset();
    }
    if (!Device)
        GetLog()->Write(u"No sound device: the show clock follows the tick counter");
    Loader = MakeRef<TMusicLoader>(FileAccessor.get(), Inbox(), Device.get());
    CurSequence = MakeRef<TPlaySequence>(this, false, SyncMode, MusicSource->PlayList.get()).get();
    // Comes after the loader is made, because scheduling a comment posts an open request to its
    // inbox. The items are not reset, or a synced sequence just made would be finished at once.
    SetTimeInt(false, 0);
}

void TVrxMusicPlayer::Dispose() {
    try {
        Stop();
    } catch (...) {
        LogCurrentException("Soundtrack player stop");
    }
    // Before the loader goes: an item that finishes on disposal still posts to its inbox.
    Items.clear();
    Loader.Reset();
    MusicSource.Reset();
    FileAccessor.Reset();
    Operator.Reset();
    Source.Reset();
    TVrxThread::Dispose();
}

bool TVrxMusicPlayer::Start() {
    Loader->Start();
    return TVrxThread::Start();
}

void TVrxMusicPlayer::Stop() {
    if (Loader)
        Loader->Stop();
    TVrxThread::Stop();
    Items.clear();
    // The channel killer lets the last fades finish before the device goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    Device.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

void TVrxMusicPlayer::SetRunning(bool run) {
    if (Running.exchange(run) == run)
        return;
    Inbox()->Post(run ? kPlayerRunClock : kPlayerHoldClock, nullptr);
}

void TVrxMusicPlayer::SetTime(double endTime, double time) {
    // SetTimeInt holds the clock, so the flag must follow, or the next SetRunning(true) would see
    // no change and post nothing. A negative time or end time leaves that value as it is.
    if (time >= 0)
        Running = false;
    Ready = false;
    if (endTime >= 0)
        RequestedEnd = endTime;
    TRef<TTimeData> data = MakeRef<TTimeData>(time, endTime);
    if (!Inbox()->Send(kPlayerSetTime, data.get()))
        GetLog()->Write(u"Set Time not taken: the soundtrack player has stopped");
}

double TVrxMusicPlayer::GetTime() {
    std::lock_guard lock(*ClockLock);
    return std::min(ClockRunning ? DeviceTime() - Base : Base, EndTime);
}

double TVrxMusicPlayer::DeviceTime() {
    return Device ? Device->GetTime() : double(win::timeGetTime());
}

float TVrxMusicPlayer::GetVolume() {
    return Device ? Device->GetVolume() : 0.0f;
}

void TVrxMusicPlayer::SetVolume(float volume) {
    if (Device)
        Device->SetVolume(volume);
}

int32_t TVrxMusicPlayer::NewItemId() {
    const int32_t id = NextItemId;
    // Ids wrap to 0 and stay non-negative, because a negative owner marks an orphaned channel.
    NextItemId = NextItemId == INT32_MAX ? 0 : NextItemId + 1;
    return id;
}

void TVrxMusicPlayer::QueueOpen(TVrxChannel* channel) {
    Loader->Inbox()->Post(kLoaderOpenChannel, New<TChannelContainer>(channel));
}

void TVrxMusicPlayer::QueueRelease(TRef<TVrxChannel>& channel) {
    Loader->Inbox()->Post(kLoaderReleaseChannel, New<TChannelContainer>(channel.get()));
    channel.Reset();
}

void TVrxMusicPlayer::HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    switch (eventId) {
    case kPlayerChannelOpened:
        ChannelOpened(static_cast<TVrxChannel*>(static_cast<TChannelContainer*>(data)->Object.get()));
        break;
    case kPlayerRunClock:
    case kPlayerHoldClock:
        SetClockRunning(eventId == kPlayerRunClock);
        break;
    case kPlayerSetTime: {
        const auto* time = static_cast<TTimeData*>(data);
        GetLog()->Write(u"Set Time " + Number(time->Time));
        if (time->EndTime >= 0)
            EndTime = time->EndTime;
        if (time->Time >= 0)
            SetTimeInt(true, time->Time);
        break;
    }
    default:
        ZV_ASSERT_MSG(false, "Unknown EventID");
    }
}

void TVrxMusicPlayer::ChannelOpened(TVrxChannel* channel) {
    GetLog()->Write(u"Receive Channel: " + channel->FileName);
    // A channel whose item has gone, or which was orphaned meanwhile, matches no id and goes with
    // its message.
    for (const TRef<TPlayItem>& item : Items)
        if (item->Id == channel->OwnerId) {
            item->ChannelReady(channel);
            return;
        }
}

void TVrxMusicPlayer::SetClockRunning(bool run) {
    std::lock_guard lock(*ClockLock);
    if (ClockRunning == run)
        return;
    // Base is the show time while the clock is held and the device time of show time zero while it
    // runs; the same subtraction converts both ways. Held at 2000 with the device at 50000, Base
    // becomes 48000; holding again at 51000 gives 3000. Doing it without a change of state would
    // corrupt Base, hence the test above.
    Base = DeviceTime() - Base;
    ClockRunning = run;
}

void TVrxMusicPlayer::SetTimeInt(bool reset, double time) {
    {
        std::lock_guard lock(*ClockLock);
        ClockRunning = false;
        Base = time;
    }
    if (reset)
        for (size_t i = 0; i < Items.size(); ++i)
            TRef<TPlayItem>(Items[i])->Finish(false);
    Horizon = time + kLookAhead;
    Schedule(true, Horizon, time);
}

// The window ends at to and begins at from, in that parameter order. With first set, after a jump,
// what is already under way at from is included; otherwise only what begins after it, so that
// successive windows do not schedule a thing twice.
void TVrxMusicPlayer::Schedule(bool first, double to, double from) {
    if (!MusicSource->Enabled)
        return;
    ScheduleLoops(first, to, from);
    ScheduleComments(first, to, from);
}

void TVrxMusicPlayer::ScheduleLoops(bool first, double to, double from) {
    const double length = MusicSource->ShowLength();
    if (!SyncMode || MusicSource->PlayList->Count() == 0 || length <= 0)
        return;
    // With a length of 60000, a jump to 65000 gives loop 1 joined 5000 in; a later window from
    // 115000 to 121000 gives loop 2, starting at 120000. Without show repeat the last loop is 0.
    const int32_t firstLoop = int32_t(std::trunc(from / length)) + (first ? 0 : 1);
    const int32_t lastLoop = Source->RepeatMode() == kRepeatShow ? int32_t(std::trunc(to / length)) : 0;
    for (int32_t i = firstLoop; i <= lastLoop; ++i) {
        TPlaySequence* sequence = MakeRef<TPlaySequence>(this, false, true, MusicSource->PlayList.get()).get();
        const double loopStart = length * i;
        if (from < loopStart) {
            sequence->Start = loopStart;
        } else {
            sequence->Offset = from - loopStart;
            sequence->Start = from;
        }
    }
}

void TVrxMusicPlayer::ScheduleComments(bool first, double to, double from) {
    const int32_t count = MusicSource->SlideInfoCount();
    // SlideInfoAt divides by the count, and without a positive length FindSlideAt might never
    // reach the time it looks for.
    if (count == 0 || MusicSource->ShowLength() <= 0)
        return;
    SlideCursor = FindSlideAt(from);
    // After a jump the search goes back a whole show, as a comment may outlast its slide; those
    // already over are skipped below.
    const int32_t firstSlide = first ? std::max(SlideCursor - count, 0) : SlideCursor + 1;
    const int32_t lastSlide = FindSlideAt(to);
    for (int32_t k = std::max(firstSlide, 0); k <= lastSlide; ++k) {
        double start = 0;
        const TSlideMusicInfo* info = SlideInfoAt(k, start);
        if (info->Comment.empty())
            continue;
        GetLog()->Write(u"New Comment begin " + info->Comment);
        double elapsed = 0;
        // Joined under way: start 10000, length 8000, comment offset 500 and from 13000 give
        // elapsed 3000, start 13000, file offset 3500 and end 18000.
        if (from > start) {
            elapsed = from - start;
            start = from;
        }
        if (elapsed >= info->CommentLength)
            continue;
        const int32_t offset = int32_t(std::nearbyint(elapsed + info->CommentOffset));
        const double end = start + info->CommentLength - elapsed;
        GetLog()->Write(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params " + Number(start) + u" " + IntToStr(offset) + u" " +
                        Number(end));
        MakeRef<TPlayComment>(this)->Open(info->Comment, offset, end, start);
    }
}

TSlideMusicInfo* TVrxMusicPlayer::SlideInfoAt(int32_t k, double& start) const {
    const int32_t count = MusicSource->SlideInfoCount();
    TSlideMusicInfo* info = MusicSource->SlideInfo(k % count);
    // k counts on through the repeats: with 5 slides and a length of 60000, k = 7 is slide 2 of
    // the second round, at 60000 plus its own start. It must not be negative.
    start = double(k / count) * MusicSource->ShowLength() + info->Timing.Start;
    return info;
}

int32_t TVrxMusicPlayer::FindSlideAt(double t) {
    // The search starts at the last known slide, so it takes few steps while time moves on evenly;
    // -1 means that t lies before the first slide.
    int32_t k = std::max(SlideCursor, 0);
    double start = 0;
    SlideInfoAt(k, start);
    if (t >= start) {
        for (;;) {
            const TSlideMusicInfo* info = SlideInfoAt(k, start);
            if (t < start - info->Timing.Start + info->Timing.End)
                return k;
            ++k;
        }
    }
    for (; k >= 0; --k) {
        SlideInfoAt(k, start);
        if (start <= t)
            return k;
    }
    return -1;
}

void TVrxMusicPlayer::Pass() {
    double since = NowMs();
    Inbox()->ProcessMessages();
    // Kept 1 below EndTime, so with an end of 60000 a loop starting at exactly 60000 is not begun.
    const double now = std::min(GetTime(), EndTime - 1);
    if (ClockRunning) {
        Schedule(false, now + kLookAhead, Horizon);
        Horizon = now + kLookAhead;
    }
    LogPhase(u"+++++++++++++++++++ Main Synch Time ", since);
    since = NowMs();
    const std::vector<TRef<TPlayItem>> items = Items;
    for (const TRef<TPlayItem>& item : items)
        if (!item->Finished)
            item->Update(ClockRunning, now);
    // Started after the updates, so channels due in one pass begin together and after those that
    // had to stop.
    Operator->StartAll();
    LogPhase(u"+++++++++++++++++++ Total Synch Time ", since);
    since = NowMs();
    std::erase_if(Items, [](const TRef<TPlayItem>& item) { return item->Finished; });
    // A running clock counts as ready even while the next channels are still being opened; a held
    // one waits for all items.
    Ready = ClockRunning ||
            std::all_of(Items.begin(), Items.end(), [](const TRef<TPlayItem>& item) { return item->Ready; });
    LogPhase(u"+++++++++++++++++++ Total Free and Pack Time ", since);
}

void TVrxMusicPlayer::Step() {
    Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
