/*
 * Opens the file of a video clip, shares its decoded frames among the objects that show it, and
 * keeps the clip's record in step with the project text. GetExtractor gives out a counted wrapper
 * by name; FindOrAddClip makes the clip, whose Load sets the wrapper's file name and thereby opens
 * the source. While drawing, each TakeFrame that returned an image must be matched by one
 * ReleaseFrame, since the last release gives the frame back to the extractor.
 */
#include "show/zvVrxExtractorWrapper.h"

#include "base/zpAssertions.h"
#include "base/zpTypes.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "show/VrxEffManager.h"
#include "show/zvVrxFileAccessor2.h"

#include <algorithm>
#include <cmath>

namespace {

// A record without an image does not count: there is nothing to hand back. True means a frame is
// held but cannot be shown, so it must be returned.
bool Unusable(const TExtractedFrame& frame) {
    return frame.Image && (frame.Image->Stale || frame.HeldFrame < 0);
}

} // namespace

// ---- the wrapper

void TExtractorWrapper::Create(TExtractorHost* host, TExtractorList* list, const WideString& name) {
    FHost = host;
    FList = list;
    FName = name;
    FKey = TextAfterFirstColon(name);
}

void TExtractorWrapper::Dispose() {
    if (FExtractor)
        FExtractor->Shutdown();
    FExtractor.Reset();
    // The extractor owned the source, so this pointer must not outlive it.
    FSource = nullptr;
    // Already null when the list itself let the wrapper go; otherwise the wrapper has to leave
    // before it is gone, or a lookup could find it.
    if (FList)
        FList->Remove(this);
    FList = nullptr;
    std::vector<TRef<TVideoClip2>> clips;
    {
        std::lock_guard guard(FClipLock);
        // Swapped out under the guard and released after it, so no clip is torn down while
        // FClipLock is held.
        clips.swap(FClips);
    }
    clips.clear();
    TRefObject::Dispose();
}

void TExtractorWrapper::SetFileName(const WideString& name) {
    if (name == FFileName)
        return;
    FFileName = name;
    TFileAccessor* accessor = FHost->FileAccessor();
    WideString resolved = FFileName;
    if (!accessor->ResolveDiskPath(resolved))
        resolved = FFileName;
    TRef<TStream> stream =
        LoadFromDisk ? TRef<TStream>(accessor->OpenDiskFile(FFileName).Detach()) : accessor->OpenStream(FFileName);
    // Noted before Detach empties stream; it later tells a file that was not found from one that
    // is not playable.
    const bool opened = bool(stream);
    TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, resolved);
    if (FExtractor) {
        // The held frame goes back while its extractor still exists; after the shutdown there
        // would be nothing to return it to.
        FExtractor->ReturnFrame(FFrame);
        FHoldCount = 0;
        FExtractor->Shutdown();
        FExtractor.Reset();
        FSource = nullptr;
    }
    if (source) {
        FOpenState = kOpen;
        // The plain pointer is taken before Detach passes the ownership to the extractor.
        FSource = source.get();
        FExtractor = MakeRef<TVrxVideoExtractor>(source.Detach(), true);
        // The new extractor has no frame images yet, so AddBuffers must be able to run again.
        FBuffersAdded = false;
        const TVideoParams& params = FSource->Params;
        GetLog()->Write(u"Video opened: " + FFileName + u" (" + params.CodecName + u", " + IntToStr(params.Width) +
                        u"x" + IntToStr(params.Height) + u", " + FloatToStr(3, params.FrameRate) + u" fps, " +
                        FloatToStr(0, GetDuration()) + u" ms)");
    } else {
        FOpenState = opened ? kNoSource : kNoStream;
        GetLog()->Write((opened ? u"Video not playable: " : u"Video not found: ") + FFileName);
    }
}

double TExtractorWrapper::GetDuration() const {
    if (!FSource || FSource->Params.FrameRate <= 0)
        return 0;
    // 300 frames at 25 per second give 12000 ms. A rate of 0 or less was turned away above, so
    // nothing is divided by zero.
    return FSource->Params.FrameCount / FSource->Params.FrameRate * 1000;
}

void TExtractorWrapper::GetFrameTimes(int32_t frame, double& start, double& end) const {
    ZV_ASSERT(FExtractor);
    FExtractor->GetFrameTimes(frame, start, end);
}

bool TExtractorWrapper::AddBuffers(const TVideoImageMaker& makeImage) {
    if (!FExtractor || !FSource || FBuffersAdded)
        return false;
    const TVideoParams& params = FSource->Params;
    for (int i = 0; i < 2; ++i)
        FExtractor->AddBuffer(makeImage(params.Width, params.Height, params.RGBSource));
    FBuffersAdded = true;
    return true;
}

void TExtractorWrapper::Request(bool wait, double videoTime) {
    if (!FExtractor || (!wait && FRequested))
        return;
    FExtractor->RequestFrame(wait, videoTime);
    FRequested = true;
}

TExtractedFrame TExtractorWrapper::TakeFrame(double rate, double videoTime) {
    ZV_ASSERT(FExtractor);
    // Only the first taker of a pass fetches. Later ones get the same frame whatever time they ask
    // for, until the last has released it.
    if (!FFrame.Image) {
        FExtractor->TakeFrame(FFrame, rate, videoTime);
        if (Unusable(FFrame)) {
            // The second try starts by giving the bad frame back, then requests with waiting, so
            // it may hold up the drawing pass.
            FExtractor->ReturnFrame(FFrame);
            FExtractor->RequestFrame(true, videoTime);
            FExtractor->TakeFrame(FFrame, rate, videoTime);
        }
        // A damaged or slow clip costs this pass its frame, nothing more.
        if (Unusable(FFrame)) {
            GetLog()->WriteInt(u"Video frame not decoded in time: " + FFileName + u" frame ", FFrame.WantedFrame);
            FExtractor->ReturnFrame(FFrame);
        }
        // Relies on ReturnFrame having emptied the record. The hold count has not risen here, so a
        // caller that got an empty record must not call ReleaseFrame.
        if (!FFrame.Image)
            return {};
    }
    ++FHoldCount;
    return FFrame;
}

void TExtractorWrapper::ReleaseFrame() {
    ZV_ASSERT(FExtractor && FHoldCount > 0);
    if (--FHoldCount == 0)
        FExtractor->ReturnFrame(FFrame);
}

TVideoClip2* TExtractorWrapper::FindOrAddClip() {
    std::lock_guard guard(FClipLock);
    // The clip reads itself and opens the file while the guard is held, so another thread asking
    // for it waits for a finished clip. Nothing on that path may call Clip or FindOrAddClip, as
    // the mutex is not recursive.
    if (FClips.empty())
        FClips.push_back(MakeRef<TVideoClip2>(this, FHost));
    return FClips.front().get();
}

TVideoClip2* TExtractorWrapper::Clip() {
    std::lock_guard guard(FClipLock);
    return FClips.empty() ? nullptr : FClips.front().get();
}

// ---- the list

TExtractorList::~TExtractorList() {
    std::vector<TExtractorWrapper*> wrappers;
    {
        std::lock_guard guard(FLock);
        wrappers.swap(FWrappers);
    }
    for (TExtractorWrapper* wrapper : wrappers) {
        // Keeps Dispose from calling back into a list that is being destroyed.
        wrapper->FList = nullptr;
        Free(wrapper);
    }
}

TExtractorWrapper* TExtractorList::GetExtractor(const WideString& name) {
    std::lock_guard guard(FLock);
    for (TExtractorWrapper* wrapper : FWrappers)
        if (wrapper->Name() == name) {
            wrapper->AddRef();
            return wrapper;
        }
    // Create only stores its arguments, so no file is opened under the list's guard; that waits
    // for FindOrAddClip.
    TExtractorWrapper* wrapper = New<TExtractorWrapper>(FHost, this, name);
    FWrappers.push_back(wrapper);
    return wrapper;
}

void TExtractorList::Release(TExtractorWrapper* wrapper) {
    if (!wrapper)
        return;
    {
        // Every reference is taken and dropped under the guard, so a count of 1 is the last one.
        std::lock_guard guard(FLock);
        if (wrapper->RefCount() > 1) {
            Free(wrapper);
            return;
        }
        std::erase(FWrappers, wrapper);
        // The wrapper has just left the list, so Dispose need not lock it again to remove itself.
        wrapper->FList = nullptr;
    }
    Free(wrapper); // outside the guard: it stops the extractor's job
}

void TExtractorList::Remove(TExtractorWrapper* wrapper) {
    std::lock_guard guard(FLock);
    std::erase(FWrappers, wrapper);
}

int32_t TExtractorList::Count() {
    std::lock_guard guard(FLock);
    return int32_t(FWrappers.size());
}

// ---- the clip

void TVideoClip2::Create(TExtractorWrapper* wrapper, TExtractorHost* host) {
    FWrapper = wrapper;
    FHost = host;
    Load();
}

// Looked up on each call, so no pointer into the project text is kept. Without a block, Load and
// Save do nothing.
TIniObject* TVideoClip2::Block() const {
    return FindVideoClip(FHost->ProjectSection(u"Tracks"), FWrapper->Key());
}

void TVideoClip2::Load() {
    const TIniObject* block = Block();
    if (!block)
        return;
    auto item = [&](std::u16string_view name) { return block->FindItem(name); };
    // Must be set before the file name, because SetFileName uses it to choose between the disk and
    // the show's accessor.
    FWrapper->LoadFromDisk = TIniItem::GetBoolean(item(u"LoadFromDisk"), false);
    FWrapper->SetFileName(TIniItem::GetString(item(u"FileName")));
    Duration = TIniItem::GetFloat(item(u"Duration"), 0);
    StartVideoTime = TIniItem::GetFloat(item(u"StartVideoTime"), 0);
    StartVRXTime = TIniItem::GetFloat(item(u"StartVRXTime"), 0);
    FPSMultiplier = TIniItem::GetFloat(item(u"FPSMultiplier"), 1);
    ClipCaption = TIniItem::GetString(item(u"ClipCaption"));
    StartSlideIdx = TIniItem::GetInteger(item(u"StartSlideIdx"), 0);
    Mute = TIniItem::GetBoolean(item(u"Mute"), false);
    MasterID = TIniItem::GetString(item(u"MasterID"));
    // Stays 0 for a clip that starts at slide index 0; index 3 takes the "opt_synchpos" item with
    // index 3.
    ClipStartTime = 0;
    if (StartSlideIdx != 0)
        if (const TIniSection* times = FHost->ProjectSection(u"Times"))
            ClipStartTime = TIniItem::GetFloat(times->FindIndexedItem(u"opt_synchpos", StartSlideIdx), 0);
}

void TVideoClip2::Save() {
    TIniObject* block = Block();
    if (!block)
        return;
    TIniItem::SetString(block->AddItem(u"FileName"), FWrapper->FileName());
    TIniItem::SetFloat(block->AddItem(u"Duration"), Duration);
    TIniItem::SetFloat(block->AddItem(u"StartVideoTime"), StartVideoTime);
    TIniItem::SetFloat(block->AddItem(u"StartVRXTime"), StartVRXTime);
    TIniItem::SetFloat(block->AddItem(u"FPSMultiplier"), FPSMultiplier);
    TIniItem::SetBoolean(block->AddItem(u"LoadFromDisk"), FWrapper->LoadFromDisk);
    TIniItem::SetString(block->AddItem(u"ClipCaption"), ClipCaption);
    TIniItem::SetBoolean(block->AddItem(u"Mute"), Mute);
    TIniItem::SetString(block->AddItem(u"ClipGUID"), FWrapper->Key());
}

void TVideoClip2::SetLoadFromDisk(bool flag) {
    if (FWrapper->LoadFromDisk == flag)
        return;
    // Takes effect the next time a file is opened; the one open now is kept.
    FWrapper->LoadFromDisk = flag;
    Save();
}

void TVideoClip2::SetDuration(double ms) {
    const double length = FWrapper->GetDuration();
    // In a file of 12000 ms, 5000 is kept while 15000 and -1 both become 12000. Without a source
    // the length is 0, and so is the result.
    const double value = std::isfinite(ms) && ms >= 0 && ms <= length ? ms : length;
    if (value == Duration)
        return;
    Duration = value;
    Save();
}

void TVideoClip2::SetStartVideoTime(double ms) {
    const double value = std::isfinite(ms) && ms >= 0 && ms <= FWrapper->GetDuration() ? ms : 0;
    if (value == StartVideoTime)
        return;
    StartVideoTime = value;
    Save();
}

void TVideoClip2::SetFileName(const WideString& name) {
    if (name != FWrapper->FileName()) {
        FWrapper->SetFileName(name);
        // Setting the present values again fits them to the new file: if it lasts 8000 ms, a start
        // of 9000 becomes 0 and a duration of 12000 becomes 8000.
        SetStartVideoTime(StartVideoTime);
        SetDuration(Duration);
    }
    // Needed although both setters save, since they do so only when their value changes and the
    // new name would otherwise not be written.
    Save();
}
