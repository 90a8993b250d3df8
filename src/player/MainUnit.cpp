/*
 * Runs the player's main window: it opens a show from a packed file or a project, turns input into
 * actions, and decides on closing whether another show follows. Mapped keys and viewer requests go
 * to DoAction, which seeks or pauses the viewer, launches programs, or opens a show through
 * OpenShowAction and OpenShow. FExitRequested and FEndReached, set before Close, tell CloseQuery
 * why the form closes, and FRunStack holds the command lines of shows to go back to. Create must
 * build the mouse monitor and the viewer before it calls OpenShow, which uses both.
 */
#include "player/MainUnit.h"

#include "app/VrxDialogs.h"
#include "app/winInputTranslation.h"
#include "app/zvApplication.h"
#include "app/zvFormUtils.h"
#include "base/zpStringUtils.h"
#include "base/zpTime.h"
#include "base/zvCommandLine.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"
#include "platform/winUser.h"
#include "player/VrxDialogs.h"
#include "player/VrxInputMapping.h"
#include "player/VrxLauncher.h"
#include "player/VrxScreenSaver.h"
#include "player/zvVrxEngine2.h"
#include "player/zvVrxShowViewer.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSource2.h"
#include "show/zvVrxUnpack.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int32_t kPrevSlideGuard = 500; // ms
// One below the int32_t maximum, so the ++index in NextSlideTime cannot overflow.
constexpr int32_t kEndless = 2147483646; // the last index of a repeating show

int32_t RoundMs(double value) {
    return int32_t(std::nearbyint(value));
}

TSlideTiming TimingOf(const TVrxSource* source, int32_t index) {
    TSlideTiming timing;
    source->GetSlideTiming(index, timing);
    return timing;
}

// The slide's start behind its transition-in.
int32_t ShownFrom(const TVrxSource* source, int32_t index) {
    const TSlideTiming timing = TimingOf(source, index);
    return RoundMs(timing.Start + timing.TransitionIn);
}

} // namespace

bool HasRawArgument(TStringList* words, std::u16string_view text) {
    for (int32_t i = 0; words && i < words->Count(); ++i)
        if (words->Get(i) == text)
            return true;
    return false;
}

// Writes value only when the switch is found, so whatever the caller put there survives a missing
// one. A null store counts as a missing switch.
bool GetSwitchValue(TCommandsStorage* store, std::u16string_view name, int32_t index, WideString& value) {
    TCommand* command = store ? store->FindCommand(LowerCase(name)) : nullptr;
    TCommandItem* item = command ? command->GetItem(index) : nullptr;
    if (!item)
        return false;
    value = item->Text;
    return true;
}

bool GetCommandLineValue(std::u16string_view name, int32_t index, WideString& value) {
    return GetSwitchValue(Commands(), name, index, value);
}

// "slide" wins when both switches are given. Both numbers count from one: "-slide 5" gives index 4
// and "-time 5000" gives 4999 ms. Zero, negative or unreadable numbers give 0.
int32_t GetStartPosition(TCommandsStorage* store, bool& isTime) {
    isTime = false;
    WideString text;
    if (!GetSwitchValue(store, u"slide", 0, text)) {
        if (!GetSwitchValue(store, u"time", 0, text))
            return 0;
        isTime = true;
    }
    const int32_t value = StrToIntDef(text, 0);
    return value > 0 ? value - 1 : 0;
}

bool SameFileName(std::u16string_view a, std::u16string_view b) {
    return LowerCase(a) == LowerCase(b);
}

WideString NormalizePathDelimiters(const WideString& path) {
    WideString result = path;
    std::replace(result.begin(), result.end(), u'\\', u'/');
    return result;
}

// Maps a name to the file that holds the show. "Demo.app" becomes the slideshow.dat inside its
// Contents/Resources folder when that exists, otherwise "Demo.vxshow" beside it. The name
// registered by SetReplacePair in OpenShow passes unchanged, even with the extension .app.
WideString ResolveShowPath(const WideString& file) {
    const TReplacePair& pair = ReplacePair();
    if (SameFileName(file, pair.ExeFileName) && !pair.ProjectPath.empty())
        return file;
    const WideString extension = LowerCase(ExtractFileExt(file));
    if (extension != u".app")
        return file;
    const WideString stored = CombinePath(CombinePath(CombinePath(file, u"Contents"), u"Resources"), u"slideshow.dat");
    return FileExists(stored) ? stored : ChangeFileExt(file, u".vxshow");
}

// Text that begins with one of the prefixes, in any letter case, comes back as it was; otherwise
// the first prefix is put in front. The list must not be empty, because its first element is read
// unconditionally.
WideString EnsurePrefix(std::initializer_list<std::u16string_view> prefixes, const WideString& text) {
    const WideString lowered = LowerCase(text);
    for (std::u16string_view prefix : prefixes)
        if (std::u16string_view(lowered).starts_with(LowerCase(prefix)))
            return text;
    return WideString(*prefixes.begin()) + text;
}

// The index one past the last slide marks the end of a show that does not repeat. In a repeating
// show that same index is the first slide of the second loop.
bool IsEndIndex(const TVrxSource* source, int32_t index) {
    return source->RepeatMode() != kRepeatShow && index == source->SlideCount();
}

// A slide without a transition-in gets one millisecond more, so the time lies strictly past its
// start: a start of 5000 gives 5001, but 5000 with a transition. Negative indexes mean the first
// slide, which also covers a failed FindSlideByName.
int32_t SlideStartTime(const TVrxSource* source, int32_t index) {
    index = std::max(index, 0);
    const TSlideTiming timing = TimingOf(source, index);
    const int32_t start = RoundMs(timing.Start);
    return timing.TransitionIn == 0 && !IsEndIndex(source, index) ? start + 1 : start;
}

int32_t FindSlideByName(const TVrxSource* source, const WideString& name) {
    const TSlideInfoList& slides = source->Slides();
    for (size_t i = 0; i < slides.size(); ++i)
        if (slides[i].SlideId == name)
            return int32_t(i);
    return -1;
}

// Finds the first later slide whose rounded start lies past t. From the last slide of a show that
// does not repeat, the single step leads to the end index, whose plain start is returned.
int32_t NextSlideTime(const TVrxSource* source, double t, bool paused) {
    const int32_t last = source->RepeatMode() != kRepeatShow ? source->SlideCount() - 1 : kEndless;
    int32_t index = std::min(source->SlideIndexAtTime(t), last);
    TSlideTiming timing;
    int32_t start = 0;
    do {
        ++index;
        timing = TimingOf(source, index);
        start = RoundMs(timing.Start);
    } while (start <= t && index < last);
    if (timing.TransitionIn == 0 && !IsEndIndex(source, index))
        return start + 1;
    // When paused, the target lies behind the transition-in, so the still picture is the finished
    // slide: start 8000 with a transition of 1500 gives 9500 paused and 8000 playing.
    return paused ? start + RoundMs(timing.TransitionIn) : start;
}

// Before the current slide's End the candidate is the slide before it; from End on it is the
// current slide itself. A candidate reached by stepping back to index 0 or below gives time 0.
int32_t PrevSlideTime(const TVrxSource* source, double t) {
    int32_t index = source->SlideIndexAtTime(t);
    if (t < TimingOf(source, index).End && --index <= 0)
        return 0;
    const int32_t shown = ShownFrom(source, index);
    // Going to a candidate shown less than half a second ago would hardly move the show, so one
    // slide more is skipped. With the candidate shown from 12000, t = 12600 gives 12000, while t =
    // 12300 goes to the slide before it.
    if (t - shown >= kPrevSlideGuard)
        return shown;
    if (--index <= 0)
        return 0;
    return ShownFrom(source, index);
}

// ---- The main form ----

namespace {

constexpr int32_t kWheelStep = 700; // ms per notch
constexpr int32_t kHideCursor = -1;
constexpr int32_t kHandCursor = -21;
constexpr int32_t kFarAway = 2147483647;
constexpr uint32_t kCloseWait = 300; // ms

// The keys that release a pause barrier when the show permits no navigation.
constexpr uint16_t kBarrierKeys[] = {19, 32, 34, 39, 167, 176, 179};

TOpenShowHooks gOpenShowHooks;

WideString Quoted(const WideString& text) {
    return u"\"" + text + u"\"";
}

// Clears a flag when it goes out of scope.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    // Clears the flag instead of restoring its old value, so users must test it before making the
    // scope, as CloseQuery and ActionRequested do. It also runs when an exception leaves the
    // scope.
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

} // namespace

// Returned by reference so that the caller can fill in the hooks. The open functions test each
// hook before calling it, so any may stay empty.
TOpenShowHooks& OpenShowHooks() {
    return gOpenShowHooks;
}

void TMainForm::Create() {
    TZvForm::Create();
    FStartupMode = HasRawArgument(CommandLineWords(), u"-startup");
    if (FStartupMode) {
        SetStayOnTop(1);
        SetBorderIcons(kIconSystemMenu);
    }
    FMouseMonitor = New<TMouseMonitor>(this, true);
    FMouseMonitor->SetOnEnter(TMouseMonitorEvent::Of<&TMainForm::MouseIdle>(this));
    FMouseMonitor->SetOnLeave(TMouseMonitorEvent::Of<&TMainForm::MouseIdle>(this));
    FMouseMonitor->SetOnIdleChanged(TMouseMonitorEvent::Of<&TMainForm::MouseActivity>(this));
    FMouseMonitor->SetOnPoll(TMouseMonitorEvent::Of<&TMainForm::UpdateCursor>(this));
    FViewer = New<TVrxShowViewer>(this);
    FViewer->SetBarriersEnabled(true);
    FViewer->OnPosition = TViewerPositionEvent::Of<&TMainForm::PositionChanged>(this);
    FViewer->OnAction = TViewerActionEvent::Of<&TMainForm::ActionRequested>(this);
    FViewer->OnImage = TViewerImageEvent::Of<&TMainForm::ImageCaptured>(this);

    WideString file;
    // "filename" selects project mode; otherwise the show comes from "exename" or, without it,
    // from the program file itself.
    FProjectMode = GetCommandLineValue(u"filename", 0, file);
    if (!FProjectMode && !GetCommandLineValue(u"exename", 0, file))
        file = ProgramFileName();
    file = ResolveRelativePath(NormalizePathDelimiters(file), true);
    if (FProjectMode)
        FProjectFileName = file;
    bool isTime = false;
    const int32_t start = GetStartPosition(Commands(), isTime);
    if (OpenShow(file, !FProjectMode, start, true, isTime)) {
        // The first show's version becomes the reference: OpenShowAction refuses packed shows with
        // a different one.
        FShowVersion = CurrentShowLocator()->Version();
        FViewer->SetPaused(false);
    } else {
        SetExitCode(1);
        Close();
    }
    // Starts the kMouseGuard interval during which MouseEvent drops all input. It is taken after
    // opening, so a slow load does not use it up.
    FOpenedAt = GetMilliseconds();
}

void TMainForm::Dispose() {
    // The monitor goes before the viewer, since its handlers reach into the viewer.
    FreeAndNil(FMouseMonitor);
    FreeAndNil(FViewer);
    FreeAndNil(FInputMapping);
    FRunStack.clear();
    TZvForm::Dispose();
}

TVrxSource* TMainForm::Source() const {
    TVrxShowLocator* locator = CurrentShowLocator();
    return locator ? locator->GetSource() : nullptr;
}

// Tries the resolved file first and then the .vxshow file of the same name. The new locator
// becomes current only after the last check, so a failure here leaves the running show's locator
// in place.
bool TMainForm::OpenFromExecutable(const WideString& file) {
    WideString error;
    TRef<TVrxShowLocator> locator = OpenPackedShow(ResolveShowPath(file), error);
    const WideString companion = ChangeFileExt(file, u".vxshow");
    if (!locator) {
        // The message names what is wrong with the file asked for, not with its companion.
        WideString companionError;
        locator = OpenPackedShow(ResolveShowPath(companion), companionError);
    }
    if (!locator || !locator->GetSource()) {
        ShowSlideshowError(this, (error.empty() ? WideString(kCantLoadShowText) : error) + u"\n" + Quoted(file) +
                                     u" or " + Quoted(companion));
        return false;
    }
    if (!HasSlides(locator.get()))
        return false;
    if (gOpenShowHooks.DecideExclusiveMode)
        gOpenShowHooks.DecideExclusiveMode(locator.get());
    if (gOpenShowHooks.PrepareFFmpegLibrary)
        gOpenShowHooks.PrepareFFmpegLibrary(locator.get());
    SetCurrentShowLocator(std::move(locator));
    return true;
}

bool TMainForm::OpenFromProject(const WideString& file) {
    // Runs before the project is opened, so there is no locator to pass yet; OpenFromExecutable
    // calls the same hook with the loaded one.
    if (gOpenShowHooks.PrepareFFmpegLibrary)
        gOpenShowHooks.PrepareFFmpegLibrary(nullptr);
    TRef<TVrxShowLocator> locator = OpenProjectShow(NormalizePathDelimiters(file));
    if (!locator || !locator->GetSource()) {
        ShowSlideshowError(this, WideString(kCantLoadProjectText) + u"\n" + Quoted(file));
        return false;
    }
    if (!HasSlides(locator.get()))
        return false;
    if (gOpenShowHooks.DecideExclusiveMode)
        gOpenShowHooks.DecideExclusiveMode(locator.get());
    SetCurrentShowLocator(std::move(locator));
    return true;
}

// A project text that is empty, not a project or names no slides has nothing to play.
bool TMainForm::HasSlides(TVrxShowLocator* locator) {
    if (locator->GetSource()->SlideCount() > 0)
        return true;
    ShowSlideshowError(this, kNoSlidesText);
    return false;
}

void TMainForm::ApplyShowOptions(TVrxShowLocator* locator) {
    const TIniFile* project = locator->Project();
    FreeAndNil(FInputMapping);
    // The mapping is built from the project's settings, so each opened show needs its own.
    FInputMapping = New<TInputMappingClass>(project);
    FWheelEnabled = !project->ReadBool(u"Main", u"opt_lockwheel", false);
    SetCaption(project->ReadString(u"Main", u"opt_scr_caption", kDefaultCaption));
    switch (project->ReadInteger(u"Main", u"opt_hidecursor", 0)) {
    case 1:
        FMouseMonitor->SetHideDelay(0);
        FMouseMonitor->SetIdle(true);
        break;
    case 2:
        // The setting is multiplied by 1000: a value of 3 passes 3000 to SetHideDelay.
        FMouseMonitor->SetHideDelay(project->ReadInteger(u"Main", u"opt_hc2_hideinterval", 0) * 1000);
        FMouseMonitor->SetIdle(true);
        break;
    default:
        FMouseMonitor->SetHideDelay(0);
        FMouseMonitor->SetIdle(false);
    }
}

// Pauses a playing viewer for the switch and resumes it only if the pause was made here. On
// failure it returns with the viewer still paused, so callers must restore the state or close, as
// Create and OpenShowAction do.
bool TMainForm::OpenShow(const WideString& file, bool fromExecutable, int32_t start, bool taskbar, bool isTime) {
    const bool pausedHere = !FViewer->Paused();
    if (pausedHere)
        FViewer->SetPaused(true);
    if (!(fromExecutable ? OpenFromExecutable(file) : OpenFromProject(file)))
        return false;
    TVrxShowLocator* locator = CurrentShowLocator();
    TVrxSource* source = locator->GetSource();
    if (taskbar && !ShowInTaskbar())
        SetShowInTaskbar(true);
    ApplyShowOptions(locator);
    if (source->ScreenSaver()) {
        TStringList* words = CommandLineWords();
        // A screen-saver show plays only in a single instance and only when the command line holds
        // /s or /S.
        if (SystemHooks().IsAnotherInstanceRunning() || !(HasRawArgument(words, u"/s") || HasRawArgument(words, u"/S")))
            return false;
        SystemHooks().EnterScreenSaverMode();
    } else {
        SystemHooks().KeepDisplayAwake();
    }
    FViewer->Open(locator->Accessor(), locator->Project(), 0);
    // A time is used directly in milliseconds, while a slide index is first converted. Index 0
    // needs no seek, because Open already begins at 0.
    if (isTime || start > 0)
        FViewer->SetPosition(isTime ? start : SlideStartTime(source, start));
    if (pausedHere)
        FViewer->SetPaused(false);
    FShowFileName = file;
    const WideString exeName = locator->Project()->ReadString(u"Main", u"opt_exefn", u"");
    // A project that names its executable is known by that name from here on. The replace pair
    // ties the name to the project file, and FShowFolder, the base for FindShowTarget, follows the
    // executable's folder.
    if (!exeName.empty() && !fromExecutable) {
        FShowFileName = exeName;
        SetReplacePair({exeName, file});
    }
    FShowFolder = ExtractFilePath(FShowFileName, true);
    return true;
}

// Setting action to kCloseKeep keeps the form open because another show has taken over; otherwise
// the engine is stopped and the application ends. The FClosing test is needed because a failed
// OpenShowAction started from here calls Close again.
void TMainForm::CloseQuery(uint8_t& action) {
    if (FClosing)
        return;
    TFlagScope closing(FClosing);
    TVrxShowLocator* locator = CurrentShowLocator();
    if (!locator) {
        if (Application())
            Application()->Terminate();
        return;
    }
    const TIniFile* project = locator->Project();
    int32_t run = project->ReadInteger(u"Main", u"opt_runapponexit", 0);
    // The exit program or show needs a requested exit and, unless the option is switched off, the
    // end of the show. Closing the window without FExitRequested therefore runs nothing.
    if (project->ReadBool(u"Main", u"opt_runapponexitiflastslide", true) && !FEndReached)
        run = 0;
    if (!FExitRequested)
        run = 0;
    // The flags are cleared before any show is opened, so that a form kept open starts afresh; the
    // local copy still decides about the return stack.
    const bool requested = FExitRequested;
    FEndReached = false;
    FExitRequested = false;
    const WideString runFile = project->ReadString(u"Main", u"opt_runapponexitfn", u"");
    if (run > 0 && !runFile.empty()) {
        // The value 2 opens a show in this window, and other positive values run a program. Only a
        // successfully opened show keeps the form; after a program the closing goes on.
        const bool reopened = DoAction(MakeActionInfo(run == 2 ? akOpenShow : akRunApp, 0, runFile));
        if (run == 2 && reopened) {
            action = kCloseKeep;
            return;
        }
    } else if (requested && !FRunStack.empty()) {
        const WideString commandLine = FRunStack.back();
        // Removed before the attempt, so a show that fails to open is not tried again on the next
        // close.
        FRunStack.pop_back();
        if (DoAction(MakeActionInfo(akOpenShow, 0, commandLine))) {
            action = kCloseKeep;
            return;
        }
    }
    // Handlers are detached before the engine stops, so no late viewer event can start an action
    // or another close.
    FViewer->OnPosition = {};
    FViewer->OnAction = {};
    FViewer->OnImage = {};
    action = kCloseHide;
    FViewer->StopEngine();
    SleepMs(kCloseWait);
    if (Application())
        Application()->Terminate();
}

bool TMainForm::AtBarrier() const {
    TVrxEngine* engine = FViewer ? FViewer->Engine() : nullptr;
    return engine && engine->StoppedAtBarrier();
}

void TMainForm::ReleaseBarrier() {
    if (TVrxEngine* engine = FViewer->Engine())
        engine->ReleaseBarrier();
}

void TMainForm::KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) {
    if (FStartupMode && key == win::VK_RETURN && kind == kKeyDown) {
        DoAction(MakeActionInfo(akExitCode1, 0, u""));
        return;
    }
    TVrxEngine* engine = FViewer ? FViewer->Engine() : nullptr;
    // An open dialog takes the keyboard: Escape closes it, and only F1 goes on to the mapping, so
    // help stays reachable.
    if (engine && engine->IsDialogShown()) {
        if (key == win::VK_ESCAPE && kind == kKeyDown)
            FViewer->CloseDialog();
        if (key != win::VK_F1)
            return;
    }
    if (FInputMapping) {
        if (TKeyMap* map = FInputMapping->FindKey(shift, key, kind); map && map->Action.Kind != akNone) {
            if (map->Action.Kind == akHelp && engine) {
                FViewer->ShowHelp();
                return;
            }
            DoAction(map->Action);
        }
        // Checked after the mapped action, so a key without a mapping can still carry a show past
        // its pause barrier when SynchPermitControl is false.
        if (!FInputMapping->SynchPermitControl() && kind == kKeyDown && AtBarrier() &&
            std::find(std::begin(kBarrierKeys), std::end(kBarrierKeys), key) != std::end(kBarrierKeys))
            ReleaseBarrier();
    }
    TZvForm::KeyEvent(shift, key, kind);
}

void TMainForm::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    if (GetMilliseconds() - FOpenedAt < kMouseGuard)
        return;
    if (FViewer) {
        UpdateCursor(FMouseMonitor);
        const TVrxActionInfo action = FInputMapping ? FInputMapping->FindMouse(shift, x, y, button, kind) : kNoAction;
        // While the pointer is active, or for help, the viewer gets the event together with its
        // mapped action. With an idle pointer the action runs directly and an unmapped event does
        // not reach the viewer.
        if (!FMouseMonitor->Idle() || action.Kind == akHelp) {
            if (action.Kind != akNone)
                FViewer->MouseAction(shift, x, y, button, kind, action);
            else
                FViewer->MouseEvent(shift, x, y, button, kind);
        } else if (action.Kind != akNone) {
            DoAction(action);
        }
    }
    TZvForm::MouseEvent(shift, x, y, button, kind);
}

void TMainForm::MouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches) {
    TVrxSource* source = Source();
    if (FWheelEnabled && FViewer && source) {
        const int32_t now = FViewer->CurrentTime();
        // With Ctrl alone each wheel event moves one slide, whatever the notch count. Otherwise
        // the time shifts by 700 ms per notch, backwards for positive values: 2 notches at 10000
        // give 8600.
        if (shift == kShiftCtrl)
            FViewer->SeekTo(notches < 0 ? NextSlideTime(source, now, FViewer->Paused()) : PrevSlideTime(source, now),
                            FViewer->Paused());
        else
            FViewer->SetPosition(now - notches * kWheelStep);
    }
    TZvForm::MouseWheel(shift, x, y, notches);
}

int32_t TMainForm::CurrentSlideIndex() const {
    TVrxSource* source = Source();
    return source && FViewer ? source->SlideIndexAtTime(FViewer->CurrentTime()) : 0;
}

// Returns whether the action was recognised and, for opening a show, whether that succeeded;
// CloseQuery uses this to decide if the form stays. Without a viewer or a source nothing is done.
bool TMainForm::DoAction(const TVrxActionInfo& action) {
    TVrxSource* source = Source();
    if (!FViewer || !source)
        return false;
    const bool paused = FViewer->Paused();
    const int32_t now = FViewer->CurrentTime();
    WideString text = action.Text;
    switch (action.Kind) {
    case akExit:
        FExitRequested = true;
        Close();
        return true;
    case akPrevSlide:
        FViewer->SeekTo(PrevSlideTime(source, now), paused);
        return true;
    case akNextSlide:
        // At a pause barrier the command only lets the show continue; a seek would jump over the
        // rest of the current slide.
        if (AtBarrier())
            ReleaseBarrier();
        else
            FViewer->SeekTo(NextSlideTime(source, now, paused), paused);
        return true;
    case akPause:
        if (AtBarrier())
            ReleaseBarrier();
        else
            FViewer->SetPaused(!paused);
        return true;
    case akPrint:
        FViewer->CaptureImage();
        return true;
    case akGoToSlide:
        // The value -1 means that the slide is given by name in the text. An unknown name yields
        // -1 again, which SlideStartTime turns into the first slide.
        FViewer->SetPosition(SlideStartTime(source, action.Value == -1 ? FindSlideByName(source, text) : action.Value));
        return true;
    case akOpenUrl:
    case akSendMail:
    case akRunApp:
    case akRunAppAndExit:
        if (action.Kind == akOpenUrl)
            text = EnsurePrefix({u"http://", u"https://"}, text);
        else if (action.Kind == akSendMail)
            text = EnsurePrefix({u"mailto:"}, text);
        else if (action.Kind == akRunAppAndExit)
            Close();
        RunFile(this, text, ProgramFolder());
        return true;
    case akOpenShow:
    case akOpenShowAndReturn:
        return OpenShowAction(action);
    case akStop:
        FViewer->SetPaused(true);
        FViewer->SetPosition(0);
        return true;
    case akExitCode1:
        FExitRequested = true;
        SetExitCode(1);
        Close();
        return true;
    case akGoToTime:
        FViewer->SeekTo(action.Value, paused);
        return true;
    default:
        return false;
    }
}

// Finds a linked show after the whole set was moved. With opt_exefn "C:/shows/main.exe", a link to
// "C:/shows/sub/part.exe" and FShowFolder "D:/copy", it tries "D:/copy/sub/part.exe" and then
// "D:/copy/part.exe". If nothing exists, the name comes back unchanged, so the error message shows
// what was asked for.
WideString TMainForm::FindShowTarget(const WideString& file) const {
    if (FileExists(ResolveShowPath(file)))
        return file;
    const TVrxShowLocator* locator = CurrentShowLocator();
    const WideString exeName =
        locator ? NormalizePathDelimiters(locator->Project()->ReadString(u"Main", u"opt_exefn", u"")) : u"";
    if (exeName.empty())
        return file;
    const WideString relative = ExtractRelativePath(ExtractFilePath(exeName, true), ExtractFilePath(file, true));
    for (const WideString& candidate : {CombinePath(CombinePath(FShowFolder, relative), ExtractFileName(file)),
                                        CombinePath(FShowFolder, ExtractFileName(file))})
        if (FileExists(ResolveShowPath(candidate)))
            return candidate;
    return file;
}

// The action's text is a small command line: an unnamed file plus an optional "slide" or "time"
// switch. A missing file or a version mismatch is reported before the running show is touched.
bool TMainForm::OpenShowAction(const TVrxActionInfo& action) {
    TRef<TStringList> words = MakeRef<TStringList>();
    TRef<TCommandsStorage> store = MakeRef<TCommandsStorage>();
    ParseCommandLine(action.Text, words.get(), store.get());
    WideString file;
    GetSwitchValue(store.get(), u"", 0, file);
    bool isTime = false;
    const int32_t start = GetStartPosition(store.get(), isTime);
    file = FindShowTarget(NormalizePathDelimiters(file));
    // The project file given at start is no packed show, so it skips the version check and is
    // opened as a project below.
    if (file != FProjectFileName) {
        WideString version;
        if (!ReadPackedShowVersion(ResolveShowPath(file), version)) {
            ShowSlideshowError(this,
                               (FileExists(file) ? WideString(kNotShowText) : WideString(kShowNotFoundText)) + file);
            return false;
        }
        if (version != FShowVersion) {
            ShowSlideshowError(this, WideString(kVersionMismatchText) + file);
            return false;
        }
    }
    WriteLogLine("Open show: " + WideToOSText(file));
    WideString returnLine;
    if (action.Kind == akOpenShowAndReturn)
        returnLine = u"\"" + FShowFileName + u"\" -slide " + IntToStr(CurrentSlideIndex() + 1);
    const bool paused = FViewer->Paused();
    if (OpenShow(file, file != FProjectFileName, start, true, isTime)) {
        if (!returnLine.empty())
            FRunStack.push_back(returnLine);
        FViewer->SetPaused(false);
        return true;
    }
    // A show meant to be returned to stays and gets its former pause state back; a plain switch
    // that fails ends the player.
    if (action.Kind == akOpenShowAndReturn) {
        FViewer->SetPaused(paused);
    } else {
        FExitRequested = true;
        Close();
    }
    return false;
}

void TMainForm::PositionChanged(TVrxShowViewer*, int32_t, bool endFlag) {
    TVrxSource* source = Source();
    if (endFlag && !FClosing && source && source->RepeatMode() == kCloseAtEnd) {
        // Both flags are needed: with FExitRequested alone, CloseQuery would by default skip the
        // program set to run after the last slide.
        FEndReached = true;
        FExitRequested = true;
        Close();
    }
}

void TMainForm::ActionRequested(TVrxShowViewer*, const TVrxActionInfo& action) {
    // Requests that the viewer raises while an earlier one is still being carried out are dropped,
    // not queued.
    if (FInAction)
        return;
    TFlagScope inAction(FInAction);
    DoAction(action);
}

void TMainForm::ImageCaptured(TVrxShowViewer*, TImage* picture) {
    TVrxSource* source = Source();
    if (!source || source->SlideCount() <= 0)
        return;
    const int32_t index = source->SlideIndexAtTime(FViewer->CurrentTime());
    if (index < 0)
        return;
    // In a repeating show the index keeps growing over the loops: with 12 slides, index 26 is
    // slide 2.
    const int32_t slide = index % source->SlideCount();
    const bool paused = FViewer->Paused();
    FViewer->SetPaused(true);
    try {
        // The show's supplier serves the captured picture and the slide's main picture alike.
        ShowPrintDialog(this, picture, slide);
    } catch (...) {
        FViewer->SetPaused(paused);
        throw;
    }
    FViewer->SetPaused(paused);
}

// Serves both the enter and the leave event but acts only with the cursor outside: a move to a far
// point makes the viewer drop its hover state.
void TMainForm::MouseIdle(TMouseMonitor* monitor) {
    if (FViewer && !monitor->IsCursorInside())
        FViewer->MouseEvent(0, kFarAway, kFarAway, kButtonNone, kMouseMove);
}

void TMainForm::MouseActivity(TMouseMonitor* monitor) {
    if (!monitor->Idle()) {
        SetCursor(0);
        return;
    }
    TVrxEngine* engine = FViewer ? FViewer->Engine() : nullptr;
    bool isObject = false;
    std::string className;
    if (engine)
        engine->GetHover(isObject, className);
    // Over the navigation panel the pointer is made active again instead of being hidden.
    if (className == "NavPanel")
        monitor->SetIdle(false);
    else
        SetCursor(kHideCursor);
}

void TMainForm::UpdateCursor(TMouseMonitor*) {
    // A hidden cursor stays hidden here, although this runs on every poll; MouseActivity shows it
    // again once the mouse is active.
    if (CursorIndex() == kHideCursor)
        return;
    TVrxEngine* engine = FViewer ? FViewer->Engine() : nullptr;
    bool isObject = false;
    std::string className;
    if (engine)
        engine->GetHover(isObject, className);
    SetCursor(isObject && className != "TVrxButton" ? kHandCursor : 0);
}
