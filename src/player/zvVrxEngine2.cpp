/*
 * Plays a show in repeated passes of MainLoop. A pass serves the inbox, carries out a waiting open
 * or seek, decides whether the show may run, moves the time, and draws when something changed.
 * Events leave opens and seeks in FPendingOpen, so the loader and the source are not replaced in
 * the middle of a message. While FActive is set the soundtrack is the clock; otherwise the time
 * stands at FClockBase. The loader sends its slide list through the inbox, and positions, actions
 * and pictures leave through PostToGui.
 */
#include "player/zvVrxEngine2.h"

#include "base/zpAssertions.h"
#include "base/zpLoadCallBack.h"
#include "base/zpTime.h"
#include "base/zvCommandLine.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "player/VrxThirdSlide3.h"
#include "render/DrawManager3D2.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Frees only what is still held: a request whose contents were moved out has null pointers here.
void TOpenParams::Dispose() {
    FreeAndNil(Accessor);
    FreeAndNil(ProjectText);
    TRefObject::Dispose();
}

// Moves the accessor and the project text out of the other request, which is left without them.
// Paused is not taken over; the open event sets it on the clone afterwards.
void TOpenParams::Assign(TOpenParams* other) {
    RequestNumber = other->RequestNumber;
    FreeAndNil(Accessor);
    Accessor = std::exchange(other->Accessor, nullptr);
    FreeAndNil(ProjectText);
    ProjectText = std::exchange(other->ProjectText, nullptr);
    StartTime = other->StartTime;
}

// The clone empties this request. The open event relies on that: the accessor and text live on in
// the clone when the event's data is released.
TOpenParams* TOpenParams::Clone() {
    auto* clone = New<TOpenParams>();
    clone->Assign(this);
    return clone;
}

// ---- TVrxEngine

TEnginePassObserver& EnginePassObserver() {
    static TEnginePassObserver observer;
    return observer;
}

namespace {

// Paints the whole output in one colour: the frame when no slide can be shown.
class TBackgroundItem : public TDrawItem {
public:
    void Draw(TDeviceDrawer* drawer) override { drawer->Clear(Colour, 0); }
    uint32_t Colour = 0xFF000000;
};

// The panel raises this kind while the mouse rests on it.
constexpr uint8_t kPanelHoverAction = 20;

// Red 16, green 32 and blue 48 give 0xFF102030; the alpha byte is always full.
uint32_t OpaqueColour(const TFColor& c) {
    return 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
}

// Whole ms toward zero, kept inside the 32-bit range.
int32_t TruncMs(double t) {
    // 1999.9 gives 1999. The clamp comes before the cast because converting a double outside the
    // integer's range is undefined.
    return int32_t(std::clamp(std::trunc(t), -2147483647.0, 2147483647.0));
}

// The index may run past the slide count: the searches below use such indexes for later passes of
// the show.
TSlideTiming TimingOf(TVrxSource* source, int32_t index) {
    TSlideTiming timing;
    source->GetSlideTiming(index, timing);
    return timing;
}

} // namespace

// Factories the caller leaves empty in parts get the defaults below. This must happen before the
// draw controller is made, as it receives the drawer factory.
void TVrxEngine::Create(TApplication* application, TDrawDevice* device, bool overlayFlag, bool paused, bool ownsDevice,
                        TEngineParts parts) {
    TCustomVrxEngine::Create(application);
    FParts = std::move(parts);
    if (!FParts.Drawer)
        FParts.Drawer = [] {
            auto drawer = MakeRef<T3DDrawer>();
            // The screen pointer is read before the drawer is moved into the result; afterwards
            // this reference is empty.
            T3DScreen* screen = drawer->Screen();
            return TScreenDrawer{std::move(drawer), screen};
        };
    if (!FParts.Overlay)
        FParts.Overlay = [](const TOverlayParams& p) -> TRef<TCustomThirdSlide> {
            return CreateOverlay(p.Accessor, p.Project, p.SlideRect, p.ShowLength, p.Volume, p.GivenSize, p.OutputSize,
                                 p.IsPlaying, p.RequestSeek, p.SetVolume, p.NoPanel, p.NoVideoPanel, p.RootItem);
        };
    if (!FParts.MusicPlayer)
        FParts.MusicPlayer = [](TVrxSource* source, bool ownsSource) -> TRef<TCustomMusicPlayer> {
            return MakeRef<TVrxMusicPlayer>(source, ownsSource);
        };
    FInterpolator = MakeRef<TFrameInterpolator>();
    FVolume = 1;
    FDrawController = MakeRef<TVrxDrawController>(device, ownsDevice, FParts.Drawer);
    FRootItem = MakeRef<TRootItem>(true);
    FBackground = MakeRef<TBackgroundItem>();
    FPaused = paused;
    FOverlayFlag = overlayFlag;
}

// Stopping comes first, because the loader still works with the source and the inbox. An exception
// from it is logged and not passed on, so the members below are released in any case.
void TVrxEngine::Dispose() {
    try {
        Stop();
    } catch (...) {
        LogCurrentException("TVrxEngine.Stop");
    }
    FMusicPlayer.Reset();
    // A request that no pass has carried out yet still owns its accessor and text.
    FreeAndNil(FPendingOpen);
    TCustomVrxEngine::Dispose();
    FSource.Reset();
    FRootItem.Reset();
    FBackground.Reset();
    FDrawController.Reset();
    FInterpolator.Reset();
}

void TVrxEngine::Stop() {
    TCustomVrxEngine::Stop();
    StopLoader(true, true);
}

void TVrxEngine::OnStart() {
    // The value must match the one given to EndTimePeriod in OnStop.
    BeginTimePeriod(1);
}

void TVrxEngine::OnStop() {
    EndTimePeriod(1);
    TCustomVrxEngine::OnStop();
}

// ---- opening

void TVrxEngine::Open(TFileAccessor* accessor, TIniFile* project, bool ownsAccessor, bool ownsText, double startTime) {
    // With the flag set, the new reference takes over the caller's own; without it, the caller
    // keeps its reference and a further one is made. The project follows the same rule.
    TRef<TFileAccessor> accessorRef =
        ownsAccessor ? TRef<TFileAccessor>(accessor) : TRef<TFileAccessor>::Share(accessor);
    TRef<TIniFile> projectRef = ownsText ? TRef<TIniFile>(project) : TRef<TIniFile>::Share(project);
    ZV_ASSERT(project != nullptr);
    // Read before FOwnsSource is set below, so the first open finds false here and no old show is
    // assumed.
    const bool ownedBefore = FOwnsSource;
    // While playing, the soundtrack player goes on with the old show; it holds that source itself.
    auto source = MakeRef<TVrxSource>(accessorRef.get(), projectRef.get());
    OpenInt(std::move(source), false, startTime);
    FOwnsSource = true;
    // A paused open has already made a player for the new source in OpenInt. Otherwise the flag
    // tells SetActive to replace the player at the next stop.
    if (!FPaused)
        FMusicPlaysOldShow = ownedBefore;
}

void TVrxEngine::OpenInt(TRef<TVrxSource> source, bool reopen, double time) {
    FEndReported = false;
    GetLog()->WriteFloat(reopen ? u"Reopen from new position>>>>>>>> " : u"Open from new position>>>>>>>> ", time);
    uint32_t started;
    GetLog()->StartTiming(started);
    // Activity has to end before the clock is set by StandAt further down.
    if (FPaused)
        SetActive(false);
    // The loader was built on a plain pointer to the old source, so it must have ended before
    // FSource is replaced.
    StopLoader(true, FPaused);
    FSource = std::move(source);
    if (!FSource)
        return;
    FLoader = MakeRef<TVrxSlideLoader>(FSource.get(), kCacheWindow, TVrxSlideHost::TEffectResourceProc{}, false);
    // Each slide container that enters the cache gets its device preparation from this callback.
    FLoader->Cache()->OnAdded = [this](TSlideCache* cache, TDrawContainer* container) {
        PreloadContainer(cache, container);
    };
    FLoader->TargetInbox = Inbox();
    FLoader->TargetId = eeSlideList;
    if (FPaused)
        MakeMusicPlayer();
    // A reopen keeps the window and the drawer it has. For a new show the size is read here,
    // before OutputSize is overwritten with the device's size.
    if (!reopen) {
        const int32_t mode[] = {FLoader->OutputSize.Width, FLoader->OutputSize.Height, FLoader->GetWindowMode()};
        PostToGui(enWindowMode, mode, false, nullptr);
        FDrawController->InitDrawer();
    }
    int32_t width, height;
    FDrawController->GetDeviceSize(width, height);
    // The lower bound keeps the output from having no size, for instance with a device size of 0 x
    // 0. RestoreDevice applies the same bound, so its comparison does not take such a size for a
    // change.
    FLoader->OutputSize = {std::max(width, kMinOutputSide), std::max(height, kMinOutputSide)};
    // The "cover" switch: the slides cover the output instead of fitting into it.
    FLoader->SetFillMode(Commands()->FindCommand(u"cover") != nullptr);
    // Built after the output size and the fill mode are set, since it asks the loader for the
    // resulting slide rectangle.
    BuildOverlay();
    // Only a paused engine is placed at the given time; a playing one keeps its clock.
    if (FPaused)
        StandAt(time);
    GetLog()->WriteElapsed(u"Loader Inited To Time : ", started);
}

// The player is started but held at once, so its clock does not run until SetActive lets it. It
// belongs to the current source, hence the cleared flag.
void TVrxEngine::MakeMusicPlayer() {
    FMusicPlayer = FParts.MusicPlayer(FSource.get(), false);
    FMusicPlaysOldShow = false;
    FMusicPlayer->Start();
    FMusicPlayer->SetRunning(false);
}

void TVrxEngine::BuildOverlay() {
    TOverlayParams params;
    params.Accessor = FSource->Accessor();
    params.Project = FSource->Project();
    FLoader->GetOutputRect(params.SlideRect);
    // The given size equals the slide rectangle, so the ratio that scales the logo is 1.
    params.GivenSize = {params.SlideRect.Right - params.SlideRect.Left, params.SlideRect.Bottom - params.SlideRect.Top};
    params.OutputSize = FLoader->OutputSize;
    params.ShowLength = std::nearbyint(FSource->ShowLength());
    params.Volume = FMusicPlayer ? FMusicPlayer->GetVolume() : 0;
    // The three callbacks hold a plain pointer to the engine, so the overlay must not call them
    // after the engine is gone.
    params.IsPlaying = [this] { return IsPlaying(); };
    params.RequestSeek = [this](double t) { RequestSeekAction(t); };
    params.SetVolume = [this](double volume) { SetVolume(volume); };
    params.NoPanel = FOverlayFlag;
    params.RootItem = FRootItem.get();
    FOverlay = FParts.Overlay(params);
}

// Call it only while inactive: FClockBase holds a show time then, but an offset while the show
// runs. Both callers stop the show first. Clearing the barrier flag lets the show go on after a
// seek.
void TVrxEngine::StandAt(double time) {
    FClockBase = time;
    if (TTiming* timing = Timing())
        timing->Time = time;
    FLastReportedMs = kForceReport;
    FindRunPoint(FStopInfo, time);
    FindStopPoint(FStopInfo, time);
    FStoppedAtBarrier = false;
}

void TVrxEngine::ProcessAsyncOpen() {
    // Moved to FOpenInProcess before any work, because opening serves the inbox while the old
    // loader ends. A pause that arrives then is written to this request, and a further open
    // becomes the next pending one.
    FOpenInProcess = std::exchange(FPendingOpen, nullptr);
    // Frees the request on every way out, also when opening throws.
    struct TDone {
        TOpenParams*& Request;
        ~TDone() { FreeAndNil(Request); }
    } done{FOpenInProcess};
    GetLog()->Write(u"TVrxEngine: Begin ProcessAsyncOpen");
    if (FOpenInProcess->ProjectText) {
        GetLog()->Write(u"TVrxEngine: Process AsyncEvent Open");
        // The source takes both over.
        TFileAccessor* accessor = std::exchange(FOpenInProcess->Accessor, nullptr);
        TIniFile* project = std::exchange(FOpenInProcess->ProjectText, nullptr);
        Open(accessor, project, true, true, FOpenInProcess->StartTime);
    } else {
        GetLog()->Write(u"TVrxEngine: Process AsyncEvent SetPosition");
        // Stopping writes the old time to FClockBase, so it must come before StandAt sets the new
        // one.
        SetActive(false);
        StandAt(FOpenInProcess->StartTime);
    }
    // Set only now, so that position reports do not carry the new number before the request has
    // been applied.
    FCurrentRequest = FOpenInProcess->RequestNumber;
    GetLog()->WriteBool(u"TVrxEngine: Process AsyncEvent Curren Pause Status: ", FPaused);
    // Taken from the request at the end, because a pause event during the opening changes it
    // there.
    FPaused = FOpenInProcess->Paused;
    GetLog()->WriteBool(u"TVrxEngine: Process AsyncEvent New Pause Status: ", FPaused);
}

// Without a loader nothing happens, and the soundtrack is left alone too. Serving the inbox in the
// wait means that events can be handled before this returns.
void TVrxEngine::StopLoader(bool freeLoader, bool stopSoundtrack) {
    if (!FLoader)
        return;
    FLoader->Terminate();
    // The loader may wait in a send to this inbox: serve it until the loader has ended.
    while (FLoader->Started() && FLoader->IsRunning()) {
        Inbox()->ProcessMessages();
        SleepMs(3);
    }
    if (stopSoundtrack && FMusicPlayer) {
        FMusicPlayer->SetRunning(false);
        FMusicPlayer.Reset();
    }
    if (freeLoader) {
        FLoader.Reset();
        // The slide list and the overlay belong to the loader's show. With a count of 0 neither
        // drawing nor hit testing reaches the old slides.
        FSlideCount = 0;
        FOverlay.Reset();
        RefreshDialogShown();
    }
}

// ---- inbox

void TVrxEngine::HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    switch (eventId) {
    case eeMouse: {
        const auto* mouse = static_cast<zvVrxEngine2::TMouseData*>(data);
        // Kept for the hit test before each drawn frame, when slides may move under a mouse that
        // rests.
        FLastMouse = {mouse->Shift, mouse->X, mouse->Y};
        // The event's own action is a fallback: it runs only when nothing under the mouse raised
        // one.
        if (!HitTest(mouse->Shift, mouse->X, mouse->Y, mouse->Button, mouse->Kind, false) &&
            mouse->Action.Kind != akNone)
            DoAction(mouse->Action);
        break;
    }
    case eeCaptureImage:
        if (TImage* image = CaptureImage()) {
            GetLog()->WriteInts(u"********************* Image ", {image->Params.Width, image->Params.Height});
            PostToGui(enImage, {}, true, image);
        } else {
            GetLog()->Write(u"********************* Image not Assigned");
        }
        break;
    case eeCloseDialog:
        if (FOverlay)
            FOverlay->CloseDialog(-1);
        break;
    case eeShowHelp:
        ShowDialog(u"help");
        break;
    case eeSlideList: {
        auto slides = static_cast<TSlideData*>(data)->Slides();
        // Older entries may remain in FSlides behind the new list; the count keeps them out of
        // use.
        FSlideCount = int32_t(slides.size());
        std::copy(slides.begin(), slides.end(), FSlides.begin());
        WideString line = u">>>>>>>>>>>>> slide list synched : ";
        for (TDrawContainer* c : slides)
            line +=
                u"  " + IntToStr(TruncMs(c->SlideTiming.Start)) + u"-" + IntToStr(TruncMs(c->SlideTiming.VisibleUntil));
        GetLog()->Write(line);
        break;
    }
    case eeOpen: {
        auto* request = static_cast<TOpenParams*>(data);
        // The newest wish about pausing may sit in a request still waiting. After an open and a
        // pause in the same pass, a following seek must stay paused although FPaused is still
        // false.
        const bool carried = FPendingOpen ? FPendingOpen->Paused : FPaused;
        if (request->ProjectText) {
            GetLog()->Write(u"TVrxEngine: OpenShow Async");
            // An open replaces whatever waits, since its show would be closed again at once.
            FreeAndNil(FPendingOpen);
            FPendingOpen = request->Clone();
        } else {
            GetLog()->Write(u"TVrxEngine: SetPosition Async");
            // A seek after an open still opens, at the seek's time.
            if (FPendingOpen) {
                FPendingOpen->RequestNumber = request->RequestNumber;
                FPendingOpen->StartTime = request->StartTime;
            } else {
                FPendingOpen = request->Clone();
            }
        }
        FPendingOpen->Paused = carried;
        GetLog()->WriteBool(u"TVrxEngine: Current Pause Status: ", FPaused);
        GetLog()->WriteBool(u"TVrxEngine: Async Pause Status: ", carried);
        break;
    }
    case eePause: {
        const bool paused = static_cast<TModeData*>(data)->Paused;
        // The waiting request comes first, then the one being opened. Setting FPaused directly
        // would be lost, as ProcessAsyncOpen overwrites it from the request.
        if (TOpenParams* request = FPendingOpen ? FPendingOpen : FOpenInProcess) {
            request->Paused = paused;
            GetLog()->WriteBool(u"TVrxEngine: SetPauseEvent Async: ", paused);
        } else {
            GetLog()->WriteBool(u"TVrxEngine: Before Pause Status: ", FPaused);
            FPaused = paused;
            GetLog()->WriteBool(u"TVrxEngine: SetPauseEvent Direct: ", paused);
        }
        break;
    }
    default:
        ZV_ASSERT_MSG(false, "Unknown engine event");
    }
    // Any event may have opened or closed a dialog, so the flag is brought up to date after each
    // one.
    RefreshDialogShown();
}

void TVrxEngine::RefreshDialogShown() {
    FDialogShown = FOverlay && FOverlay->TopDialog() != nullptr;
}

// ---- the clock

double TVrxEngine::CurrentTime() {
    // FClockBase has two meanings. At rest it is the show time itself; while active it is the
    // soundtrack's time minus the show time. With the soundtrack at 5000 and the show at 3000 it
    // becomes 2000, and a soundtrack time of 5040 then gives 3040, which the interpolator
    // receives.
    if (!FActive)
        return FClockBase;
    return FInterpolator->Interpolate(FMusicPlayer->GetTime() - FClockBase);
}

// Switches between the two meanings of FClockBase, so the steps of each branch depend on their
// order. A call that changes nothing returns at once, which lets MainLoop call it on every pass.
void TVrxEngine::SetActive(bool active) {
    if (active == FActive)
        return;
    if (!active) {
        FInterpolator->SetHold(true);
        FActive = false;
        if (FMusicPlayer)
            FMusicPlayer->SetRunning(false);
        // The time is taken from the timing and not from the soundtrack, so the show stands at the
        // moment last used for the slides.
        if (TTiming* timing = Timing())
            FClockBase = timing->GetTime();
        SetLoadCallBackMode(0);
        // The first stop after an open during play is where the old show's player gives way to one
        // for the new source.
        if (FMusicPlaysOldShow && FSource && FOwnsSource)
            MakeMusicPlayer();
        return;
    }
    if (TDeviceDrawer* drawer = FDrawController->Drawer())
        for (TDrawContainer* c : Slides()) {
            if (!c->Slide)
                continue;
            c->Slide->PrepareDevice(drawer);
            // FClockBase is still the show time here, so this is the time within the slide: at
            // 7000 a slide that starts at 5000 gets 2000.
            const double local = FClockBase - c->SlideTiming.Start;
            GetLog()->WriteFloat(u"PreloadEx Time: ", local);
            c->Slide->SendTimeMessage(drawer, local);
        }
    if (FMusicPlayer->RequestedEnd != FStopInfo.StopTime)
        FMusicPlayer->SetEndTime(FStopInfo.StopTime);
    FMusicPlayer->SetRunning(true);
    // Must be set before CurrentTime is called, which would otherwise return FClockBase unchanged.
    FActive = true;
    // The interpolator still holds: this is the soundtrack clock minus the show time.
    FClockBase = CurrentTime();
    SetLoadCallBackMode(2);
    FInterpolator->SetHold(false);
}

// A condition for starting only: a running show is not stopped by it. It needs a full cache
// window, with the time after the first slide's transition in and not beyond the last slide's
// visibility.
bool TVrxEngine::AreSlidesLoaded() {
    if (FActive)
        return true;
    const double t = Timing() ? Timing()->GetTime() : 0;
    if (FSlideCount < kCacheWindow)
        return false;
    const TSlideTiming& first = FSlides[0]->SlideTiming;
    return first.Start + first.TransitionIn <= t && t <= FSlides[size_t(FSlideCount - 1)]->SlideTiming.VisibleUntil;
}

// One standing frame needs fewer slides than a start does, so one or two loaded slides are enough
// if they cover the time.
bool TVrxEngine::IsFrameReady() {
    if (FActive)
        return true;
    const double t = Timing() ? Timing()->GetTime() : 0;
    const TSlideTiming* first = FSlideCount > 0 ? &FSlides[0]->SlideTiming : nullptr;
    switch (FSlideCount) {
    case 1:
        return first->Start + first->TransitionIn <= t && t <= first->End;
    case 2: {
        // Both slides must be on screen. With a first slide visible until 6000 and a second from
        // 5000 to 10000, a time of 5500 passes, but 6500 does not, as the first is over by then.
        const TSlideTiming& second = FSlides[1]->SlideTiming;
        return first->Start + first->TransitionIn <= t && t <= first->VisibleUntil && second.Start <= t &&
               t <= second.End;
    }
    default:
        return AreSlidesLoaded();
    }
}

bool TVrxEngine::IsMusicReady() {
    if (!FMusicPlayer)
        return false;
    // This test also acts: while the show stands, a player with another time or end is sent to the
    // right place. It is therefore asked again on each pass until the player is ready.
    if (!FActive) {
        const double t = Timing() ? Timing()->GetTime() : 0;
        if (FMusicPlayer->GetTime() != t || FMusicPlayer->RequestedEnd != FStopInfo.StopTime)
            FMusicPlayer->SetTime(FStopInfo.StopTime, t);
    }
    const bool ready = FMusicPlayer->Ready;
    if (FActive && !ready)
        GetLog()->Write(u"TVrxEngine.IsMusicReady: False");
    return ready;
}

// A show that does not repeat has ended once its time reached its length; the soundtrack's clock
// stops at that length, so the time reaches it but never passes it.
bool TVrxEngine::EndPassed() {
    // A show that repeats never ends, whatever its length.
    TTiming* timing = Timing();
    return timing && FSource && FSource->RepeatMode() != kRepeatShow && timing->GetTime() >= FSource->ShowLength();
}

bool TVrxEngine::CheckEndOfShow() {
    if (!EndPassed())
        return false;
    const double length = FSource->ShowLength();
    // Pins the time to the exact length, so the last frame and the report agree. The final 1 in
    // the report marks the end; ordinary position reports have 0 there.
    Timing()->Time = length;
    if (!FEndReported) {
        const int32_t report[] = {FCurrentRequest, TruncMs(length), TruncMs(length), 1};
        PostToGui(enPosition, report, false, nullptr);
        FEndReported = true;
    }
    return true;
}

// ---- stop and run points

void TVrxEngine::FindStopPoint(TRepStopInfo& info, double x) {
    // Without a barrier the stop is the show's end, or never for a show that repeats.
    int32_t lastIndex = TRepStopInfo::kNoRunIndex;
    double stopTime = TRepStopInfo::kNever;
    if (FSource && FSource->RepeatMode() != kRepeatShow) {
        lastIndex = FSource->SlideCount() - 1;
        stopTime = FSource->ShowLength();
    }
    if (BarriersEnabled && FSource) {
        const int32_t count = FSource->SlideCount();
        // When x is the present stop point the search goes on from its index, since the time alone
        // might lead to a neighbouring slide.
        int32_t index = x == info.StopTime ? info.StopIndex : FSource->SlideIndexAtTime(x);
        // In a show of no length no later pass ends after x either: one pass of slides that end
        // by x is all there is to look at.
        const bool noLength = !(FSource->ShowLength() > 0);
        for (int32_t n = count, passed = 0; n > 0 && index <= lastIndex; ++index) {
            const TSlideTiming timing = TimingOf(FSource.get(), index);
            // A slide that ends exactly at x is passed over, so a barrier just reached is not
            // found again. Three slides of 1000 each that repeat, with a barrier on index 1 and x
            // = 2000: index 1 is skipped, 2 and 3 have none, and 4, which is slide 1 again, gives
            // a stop at 5000.
            if (timing.End <= x) {
                if (noLength && ++passed >= count)
                    break;
                continue;
            }
            double loopLength = 0;
            if (index >= 0 && FSource->GetSlideEndAction(index % count, loopLength)) {
                info.StopFlag = 1;
                info.StopIndex = index;
                info.StopTime = timing.End;
                info.LoopLength = loopLength;
                return;
            }
            // Only slides that end after x are counted, so one full pass is searched before the
            // loop gives up.
            --n;
        }
    }
    info.StopFlag = 0;
    info.StopIndex = lastIndex;
    info.StopTime = stopTime;
    info.LoopLength = 0;
}

void TVrxEngine::FindRunPoint(TRepStopInfo& info, double x) {
    const int32_t count = FSource ? FSource->SlideCount() : 0;
    if (BarriersEnabled && count > 0) {
        // From the slide under x, whose own run point may lie behind x, one slide further: the same
        // slide of the next pass.
        const bool next = x == info.RunTime;
        // Four slides with x inside slide 2: the search covers 2 to 6, and 6 is slide 2 of the
        // next pass. Coming from the run point of slide 2 itself it covers 3 to 6, which ends at
        // the same slide.
        const int32_t from = std::max(next ? info.RunIndex + 1 : FSource->SlideIndexAtTime(x), 0);
        const int32_t last = from + count - (next ? 1 : 0);
        for (int32_t index = from; index <= last; ++index) {
            WideString command;
            // The run point lies 1 ms after the slide's start and must be later than x, so a
            // command that has just run is not chosen again.
            const double runTime = TimingOf(FSource.get(), index).Start + 1;
            if (FSource->GetSlideRunApp(index % count, command) && runTime > x) {
                info.RunIndex = index;
                info.RunTime = runTime;
                info.RunCommand = command;
                return;
            }
        }
    }
    info.RunIndex = TRepStopInfo::kNoRunIndex;
    info.RunTime = TRepStopInfo::kNever;
    info.RunCommand.clear();
}

// ---- the main loop

void TVrxEngine::MainLoop() {
    // A player made since the last pass does not have the chosen volume yet.
    if (FMusicPlayer && FMusicPlayer->GetVolume() != FVolume)
        FMusicPlayer->SetVolume(FVolume);
    if (Inbox()->IsClosed())
        return;
    Inbox()->ProcessMessages();
    // Carried out after the inbox is empty, so several opens and seeks in one batch end as a
    // single request.
    if (FPendingOpen)
        ProcessAsyncOpen();
    if (FLoader && !FLoader->Started())
        FLoader->Start();
    uint32_t flags = FDrawController->GetState();

    // All conditions must hold for the show to run. The soundtrack is asked last because that
    // question may move the player, which is of use only once the slides are there.
    bool newActive = FSource && !FPaused && !FStoppedAtBarrier && !(FOverlay && FOverlay->HasModalDialog()) &&
                     AreSlidesLoaded() && IsMusicReady();
    if (FSource && FSource->PauseWhenInactive() && !(flags & TVrxDrawController::kActive))
        newActive = false;
    // A running show is pinned to its end and reported; a standing one is only tested, so that it
    // does not start again at the end.
    if (FActive ? CheckEndOfShow() : EndPassed())
        newActive = false;
    if (!newActive) {
        if (FActive) {
            GetLog()->Write(u"TVrxEngine.MainLoop: SetActive(False) - Stop by not NewActive");
            flags |= TVrxDrawController::kRefresh; // the standing frame is drawn once more
        }
        SetActive(false);
    }
    if ((flags & TVrxDrawController::kLost) && (flags & TVrxDrawController::kReady)) {
        // The show starts again in a later pass at the earliest, after its conditions have been
        // tested with the new device.
        newActive = false;
        RestoreDevice();
    }
    if (newActive && !FActive) {
        GetLog()->Write(u"TVrxEngine.MainLoop: SetActive(True) - Start by NewActive");
        SetActive(true);
    }
    if (Terminated())
        return;

    if (TTiming* timing = Timing()) {
        const double t = CurrentTime();
        if (FOverlay)
            FOverlay->Tick(t);
        // Set before ApplyBarrier, which may choose an earlier time than the one the clock gives.
        timing->NextTime = t;
        ApplyBarrier(t);
        CheckEndOfShow();
        if (FActive && timing->GetTime() >= FStopInfo.RunTime) {
            // The command is copied first, since the search that follows overwrites it. Searching
            // from the run time itself moves on to the next run point.
            const TVrxActionInfo run = MakeActionInfo(akRunApp, 0, FStopInfo.RunCommand);
            FindRunPoint(FStopInfo, FStopInfo.RunTime);
            if (!run.Text.empty())
                DoAction(run);
        }
        if (FSlideCount > 0) {
            // With missing slides the background is painted only when a refresh is asked for;
            // otherwise the last picture stays up.
            if (IsFrameReady())
                DrawFrame(Slides(), flags & (TVrxDrawController::kRefresh | TVrxDrawController::kLost), FOverlay.get());
            else if (flags & TVrxDrawController::kRefresh)
                DrawBackground();
        }
    }
    const uint32_t elapsed = GetMilliseconds() - FLastTick;
    // A pass that took up to 16 ms, about one frame at 60 Hz, can rest longer than a slow one.
    SleepMs(elapsed <= 16 ? 3 : 1);
    FLastTick = GetMilliseconds();
    Report();
    RefreshDialogShown();
}

void TVrxEngine::ApplyBarrier(double next) {
    TTiming* timing = Timing();
    if (!(FActive && FStopInfo.StopFlag && next >= FStopInfo.StopTime)) {
        timing->Time = next;
        return;
    }
    GetLog()->Write(u"TVrxEngine.MainLoop: SetActive(False) - Stop by Barrier");
    // Stopping copies the timing's old time to FClockBase, so the new time is set after it and the
    // base is corrected below.
    SetActive(false);
    if (FStopInfo.LoopLength <= 0) {
        // Keeps MainLoop from starting the show again until StandAt clears the flag.
        FStoppedAtBarrier = true;
        timing->Time = FStopInfo.StopTime;
        FindStopPoint(FStopInfo, FStopInfo.StopTime);
    } else {
        // Back by whole loop lengths until below the barrier.
        const double loopStart = FStopInfo.StopTime - FStopInfo.LoopLength;
        // With a barrier at 10000, a loop of 3000 and a next time of 10020, the loop starts at
        // 7000 and the remainder of 3020 is 20, so the show goes on at 7020. The overshoot is kept
        // and not dropped.
        timing->Time = loopStart + std::fmod(next - loopStart, FStopInfo.LoopLength);
    }
    FClockBase = timing->GetTime();
    // The stop time may have changed just above, so the player gets the new end together with the
    // new time.
    FMusicPlayer->SetTime(FStopInfo.StopTime, FClockBase);
}

void TVrxEngine::RestoreDevice() {
    // The first-frame message is sent again once the restored device has shown a frame.
    FFirstFrameSent = false;
    if (FActive)
        GetLog()->Write(u"TVrxEngine.MainLoop: SetActive(False) - Stop by Reinited");
    SetActive(false);
    TDeviceDrawer* drawer = FDrawController->Drawer();
    // Resources are released before a possible reopen, which drops this slide list.
    for (TDrawContainer* c : Slides())
        if (c->Slide)
            c->Slide->ReleaseDeviceResources(drawer);
    int32_t width, height;
    FDrawController->GetDeviceSize(width, height);
    const TSize size{std::max(width, kMinOutputSide), std::max(height, kMinOutputSide)};
    // Slides and overlay were laid out for the old size, so the same source is opened again at the
    // present time. With an unchanged size the loaded slides are kept.
    if (FLoader && size != FLoader->OutputSize) {
        GetLog()->WriteInts(u"OpenInt on diff size: ", {width, height});
        OpenInt(FSource, true, CurrentTime());
    }
    // After a reopen the list is empty; the minimum keeps the offset inside it.
    for (TDrawContainer* c : Slides().subspan(std::min<size_t>(1, FSlideCount)))
        if (c->Slide)
            c->Slide->PrepareDevice(drawer);
    GetLog()->WriteInt(u"DrawDevice Reinited (Slides:", FSlideCount, u")");
}

void TVrxEngine::Report() {
    TTiming* timing = Timing();
    const double t = timing ? timing->GetTime() : FClockBase;
    // A change of up to 20 ms is not reported, which spares the receiver a message per pass.
    // StandAt sets the last value to kForceReport to get past this test.
    if (std::abs(t - FLastReportedMs) <= 20.0)
        return;
    FLastReportedMs = TruncMs(t);
    const int32_t report[] = {FCurrentRequest, FLastReportedMs, FSource ? TruncMs(FSource->ShowLength()) : 0, 0};
    PostToGui(enPosition, report, false, nullptr);
}

// ---- drawing

void TVrxEngine::SetupFrame() {
    // Used for the screen and for captures alike, so both have the same clip, background and
    // sharpening.
    if (TDeviceDrawer* drawer = FDrawController->Drawer()) {
        TRect clip;
        FLoader->GetOutputRect(clip);
        drawer->SetClipRect(clip);
    }
    FRootItem->BackgroundColor = FSource->HiderColor();
    FRootItem->UnsharpAmount = FSource->UnsharpAmount();
}

bool TVrxEngine::DrawFrame(std::span<TDrawContainer* const> slides, bool force, TDrawItem* overlay) {
    // The result tells whether the screen holds the right frame: an unchanged frame counts as
    // success without being drawn.
    if (!FRootItem->Prepare(slides, overlay))
        return false;
    // After the background alone the screen no longer shows the root item's last frame.
    if (!force && !FBackgroundShown && !FRootItem->IsChanged()) {
        NotePass(false);
        return true;
    }
    // Slides can move under a mouse that does not, so the hover state is renewed for each frame
    // that is drawn.
    HitTest(FLastMouse.Shift, FLastMouse.X, FLastMouse.Y, 0, 0, true);
    try {
        SetupFrame();
        FDrawController->Draw(FRootItem.get());
        FBackgroundShown = false;
        NotePass(true);
        if (!FFirstFrameSent) {
            GetLog()->Write(u"TVrxEngine.DrawFrame: first frame presented");
            PostToGui(enFirstFrame, {}, false, nullptr);
            FFirstFrameSent = true;
        }
        return true;
    } catch (...) {
        LogCurrentException("TVrxEngine.DrawFrame");
        return false;
    }
}

void TVrxEngine::NotePass(bool presented) {
    // The timing is used without a test; the one caller, DrawFrame, runs only when MainLoop has
    // found one.
    if (const TEnginePassObserver& observer = EnginePassObserver())
        observer(Timing()->GetTime(), presented);
}

void TVrxEngine::DrawBackground() {
    static_cast<TBackgroundItem*>(FBackground.get())->Colour = OpaqueColour(FSource->HiderColor());
    try {
        FDrawController->Draw(FBackground.get());
        // Makes the next DrawFrame paint even if its content has not changed, since the background
        // now covers it. A failed draw leaves the flag as it was.
        FBackgroundShown = true;
    } catch (...) {
        LogCurrentException("TVrxEngine.DrawBackground");
    }
}

TImage* TVrxEngine::CaptureImage() {
    TDeviceDrawer* drawer = FDrawController->Drawer();
    if (!drawer || !FLoader)
        return nullptr;
    // Restores the overlay's flag on every return, including the early one when no frame can be
    // prepared.
    struct TCaptureFlag {
        TCustomThirdSlide* Overlay;
        bool Saved;
        explicit TCaptureFlag(TCustomThirdSlide* overlay) : Overlay(overlay), Saved(overlay && overlay->Capture) {
            if (Overlay)
                Overlay->Capture = true;
        }
        ~TCaptureFlag() {
            if (Overlay)
                Overlay->Capture = Saved;
        }
    } capture(FOverlay.get());
    if (!FRootItem->Prepare(Slides(), FOverlay.get()))
        return nullptr;
    drawer->CaptureMode = true;
    TImage* image = nullptr;
    try {
        SetupFrame();
        drawer->DrawItem(FRootItem.get());
        image = drawer->GetScreenshot();
    } catch (...) {
        LogCurrentException("TVrxEngine.CaptureImage");
    }
    // Reached after an exception as well, so later frames are not drawn in capture mode. The
    // result is null then.
    drawer->CaptureMode = false;
    return image;
}

void TVrxEngine::PreloadContainer(TSlideCache*, TDrawContainer* container) {
    TDeviceDrawer* drawer = FDrawController->Drawer();
    if (!drawer || !container || !container->Slide)
        return;
    // A standing show needs no preparation yet, as SetActive does it for all slides at the start.
    // In a running one the slide joins later and has to be prepared here.
    if (FActive) {
        container->Slide->PrepareDevice(drawer);
        GetLog()->Write(u"preload from callback.............");
    }
    container->Slide->SendTimeMessage(drawer, 0);
}

// ---- mouse and actions

void TVrxEngine::SetHover(bool isObject, const std::string& className) {
    // The two values change under one lock, so GetHover cannot return the flag of one test with
    // the class name of another.
    std::lock_guard lock(FHoverLock);
    FHoverIsObject = isObject;
    FHoverClassName = className;
}

void TVrxEngine::GetHover(bool& isObject, std::string& className) {
    std::lock_guard lock(FHoverLock);
    isObject = FHoverIsObject;
    className = FHoverClassName;
}

// Asks the overlay first and then the slides from the last in the list to the first, until one
// raises an action. The hover state is stored even when nothing is hit, which clears the old one.
bool TVrxEngine::HitTest(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, bool resting) {
    bool hoverObject = false;
    std::string hoverClass;
    bool hit = false;
    TVrxActionInfo action;
    auto noteObject = [&](TVrxObject* object) {
        // An object without an action does not count as something to click.
        if (object && !object->Action().empty()) {
            hoverObject = true;
            hoverClass = object->ClassName();
        }
    };
    if (FOverlay) {
        TVrxObject* object = nullptr;
        hit = FOverlay->MouseEvent(shift, x, y, button, kind, action, object);
        noteObject(object);
        if (!hoverObject && FOverlay->GetPanelState() == TCustomThirdSlide::kPanelHover)
            hoverClass = "NavPanel";
    }
    const double now = Timing() ? Timing()->GetTime() : 0;
    // A slide is hit only after its start, so at time 0 a slide that starts at 0 would not react;
    // 0.1 gets past that test.
    const double t = now == 0 ? 0.1 : now;
    for (int32_t i = FSlideCount - 1; !hit && i >= 0; --i) {
        TDrawContainer* c = FSlides[size_t(i)];
        const TSlideTiming& timing = c->SlideTiming;
        // A slide stays sensitive through the transition that follows it, so two slides can
        // qualify then.
        if (!c->Slide || t <= timing.Start || t > timing.End + timing.NextTransition)
            continue;
        WideString text;
        TVrxObject* object = c->Slide->MouseEvent(shift, float(x), float(y), kind, button, text, true);
        action = ParseActionText(text);
        hit = action.Kind != akNone;
        noteObject(object);
    }
    SetHover(hoverObject, hoverClass);
    // A resting mouse over the panel would raise its hover action on every frame.
    if (resting && action.Kind == kPanelHoverAction)
        return false;
    return DoAction(action);
}

// Returns false only when there is no action. What the engine can do itself with dialogs ends
// here, and the rest is posted to the GUI.
bool TVrxEngine::DoAction(const TVrxActionInfo& action) {
    if (action.Kind == akNone)
        return false;
    // Dialogs that pause the show are closed before a slide change, since MainLoop would otherwise
    // keep the show standing.
    if (FOverlay && (action.Kind == akPrevSlide || action.Kind == akNextSlide || action.Kind == akGoToSlide ||
                     action.Kind == akOpenShow))
        FOverlay->CloseModalDialogs();
    if (action.Kind == akHelp || action.Kind == akShowDialog) {
        ShowDialog(action.Kind == akHelp ? WideString(u"help") : action.Text);
        return true;
    }
    // With a dialog open, exit closes the topmost one and the action goes no further.
    if (action.Kind == akExitCode1 && FOverlay && FOverlay->TopDialog()) {
        FOverlay->CloseDialog(-1);
        return true;
    }
    const int32_t ints[] = {int32_t(action.Kind), action.Value};
    PostToGui(enAction, ints, true, action.Text.empty() ? nullptr : New<TStrValue>(action.Text));
    return true;
}

void TVrxEngine::ShowDialog(const WideString& name) {
    if (!FOverlay || !FLoader)
        return;
    // A name for which the producer makes no dialog is ignored without a message.
    if (TRef<TVrxDialog> dialog = FLoader->Cache()->Producer()->MakeDialog(name))
        FOverlay->ShowDialog(std::move(dialog));
}

void TVrxEngine::SetVolume(double volume) {
    // Kept even without a player; MainLoop passes it to one made later.
    FVolume = float(volume);
    if (FMusicPlayer)
        FMusicPlayer->SetVolume(FVolume);
}

void TVrxEngine::RequestSeekAction(double time) {
    // The clock is not moved here: the seek leaves as an action with its time rounded to whole ms.
    DoAction(MakeActionInfo(akGoToTime, int32_t(std::nearbyint(time)), WideString()));
}
