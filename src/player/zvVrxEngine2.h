// The playback engine: one worker thread that owns the current show's playback (its source,
// slide loader, soundtrack player, draw controller, root item and overlay). The GUI thread talks
// to it only through its inbox and hears back through its notifications; the data objects of the
// inbox messages are declared here too.
#pragma once

#include "base/SysObj2.h"
#include "base/zvStrings.h"
#include "player/CustomThirdSlide.h"
#include "player/FrameInterpolator.h"
#include "player/RootItem.h"
#include "player/zvVrxEngineTypes.h"
#include "player/zvVrxMusicPlayer2.h"
#include "player/zvVrxSlideLoader2.h"
#include "show/VrxActionTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TFileAccessor;
class TIniFile;
class TVrxSource;

// The engine's own mouse message, apart from the form's mouse data of the same name.
namespace zvVrxEngine2 {

class TMouseData : public TRefObject {
public:
    uint8_t Shift = 0;
    int32_t X = 0, Y = 0;
    int32_t Button = 0;    // 0 none, 1 left, 4 right, 5 middle
    uint8_t Kind = 0;      // 0 move, 1 down, 2 up, 3 double click
    TVrxActionInfo Action; // kind akNone when the input mapping chose none
};

} // namespace zvVrxEngine2

// An open request (project text present) or a seek (no accessor, no project text).
class TOpenParams : public TRefObject {
public:
    // Frees accessor and project text.
    void Dispose() override;
    // Moves request number, accessor, project text and time from other; other keeps no accessor
    // and no project text.
    void Assign(TOpenParams* other);
    [[nodiscard]] TOpenParams* Clone();

    bool Paused = false;
    int32_t RequestNumber = 0;
    TFileAccessor* Accessor = nullptr; // owned
    TIniFile* ProjectText = nullptr;   // owned
    int32_t StartTime = 0;             // ms
};

class TModeData : public TRefObject {
public:
    bool Paused = false;
};

class TStrValue : public TRefObject {
public:
    explicit TStrValue(WideString value) : Value(std::move(value)) {}
    WideString Value;
};

// The next stop point and the next run point after the current time.
struct TRepStopInfo {
    static constexpr double kNever = double(3.4E38f);
    static constexpr int32_t kNoRunIndex = 2147483646;

    uint8_t StopFlag = 0; // 1: a slide with a pause or loop end action lies ahead
    int32_t StopIndex = 0;
    double StopTime = kNever; // ms: that slide's end, else the end of a show that does not repeat
    double LoopLength = 0;    // ms; 0 or less stands at the stop point, above 0 jumps back by it
    int32_t RunIndex = kNoRunIndex;
    double RunTime = kNever; // ms: the slide's start + 1
    WideString RunCommand;   // the file the slide asks to run
};

// The makers of the engine's parts; the player installs the real ones, tests their fakes.
struct TEngineParts {
    TScreenDrawerFactory Drawer;   // nil: the 3D drawer
    TMusicPlayerMaker MusicPlayer; // nil: TVrxMusicPlayer
    TOverlayFactory Overlay;       // nil: the overlay of the show's logo, panel and dialogs
};

// Watches the engine's passes from outside, for measurements of playback: called on the engine
// thread on every pass that had slides to draw, with the show time (ms) and whether the pass
// presented a new frame (a pass whose picture did not change presents none). Set before an engine
// starts and left alone while one runs; empty in the player.
using TEnginePassObserver = std::function<void(double time, bool presented)>;
TEnginePassObserver& EnginePassObserver();

// The GUI thread posts into Inbox(): eeOpen with a TOpenParams (an open with accessor and project
// text, else a seek), eePause with a TModeData, eeMouse with a zvVrxEngine2::TMouseData, and
// eeCaptureImage, eeCloseDialog, eeShowHelp without data; it hears back through the callbacks of
// TCustomVrxEngine (position reports of its latest NewRequestId only).
class TVrxEngine : public TCustomVrxEngine {
public:
    static constexpr int32_t kCacheWindow = 3;
    static constexpr int32_t kMinOutputSide = 10;
    static constexpr int32_t kForceReport = -2147483647;

    // GUI thread, before Start.
    void Create(TApplication* application, TDrawDevice* device, bool overlayFlag, bool paused, bool ownsDevice,
                TEngineParts parts);
    void Dispose() override;
    // The first show, before Start; later shows arrive as eeOpen. A nil project text fails an
    // assertion. With an owns flag the engine takes over the caller's reference.
    void Open(TFileAccessor* accessor, TIniFile* project, bool ownsAccessor, bool ownsText, double startTime);
    // Ends the thread, then stops and frees the loader, the soundtrack and the overlay.
    void Stop() override;

    // ---- any thread
    // The object under the mouse for the cursor: whether it carries an action, and its class.
    void GetHover(bool& isObject, std::string& className);
    bool IsDialogShown() const { return FDialogShown; }
    // The GUI releases a pause barrier: the show plays on from it.
    void ReleaseBarrier() { FStoppedAtBarrier = false; }
    bool StoppedAtBarrier() const { return FStoppedAtBarrier; }
    // The viewer turns pause and loop barriers and run points on.
    std::atomic<bool> BarriersEnabled{false};

    // ---- engine thread
    void SetVolume(double volume);
    // Raises the action "go to time" (ms, rounded to the nearest integer).
    void RequestSeekAction(double time);
    bool IsPlaying() const { return !FPaused; }
    // The cache's callback for a new container, on the slide loader thread.
    void PreloadContainer(TSlideCache* cache, TDrawContainer* container);
    // One pass of the main loop (the thread's Step).
    void MainLoop();
    // The show time; while the show plays each call moves the frame-time smoothing on a step.
    double CurrentTime();
    bool Active() const { return FActive; }
    bool Paused() const { return FPaused; }
    const TRepStopInfo& StopInfo() const { return FStopInfo; }
    std::span<TDrawContainer* const> Slides() const { return {FSlides.data(), size_t(FSlideCount)}; }
    TVrxSource* Source() const { return FSource.get(); }
    TVrxSlideLoader* Loader() const { return FLoader.get(); }
    TCustomMusicPlayer* MusicPlayer() const { return FMusicPlayer.get(); }
    TCustomThirdSlide* Overlay() const { return FOverlay.get(); }
    TVrxDrawController* DrawController() const { return FDrawController.get(); }

protected:
    void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
    void OnStart() override;
    void OnStop() override;
    void Step() override { MainLoop(); }

private:
    struct TLastMouse {
        uint8_t Shift = 0;
        int32_t X = 0, Y = 0;
    };

    TTiming* Timing() const { return FLoader ? FLoader->Timing() : nullptr; }
    void OpenInt(TRef<TVrxSource> source, bool reopen, double time);
    void ProcessAsyncOpen();
    // Stands the show at time: the clock, the position report and both points start over.
    void StandAt(double time);
    void SetActive(bool active);
    bool AreSlidesLoaded();
    bool IsFrameReady();
    bool IsMusicReady();
    bool EndPassed();
    bool CheckEndOfShow();
    void FindStopPoint(TRepStopInfo& info, double x);
    void FindRunPoint(TRepStopInfo& info, double x);
    void ApplyBarrier(double next);
    void RestoreDevice();
    bool DrawFrame(std::span<TDrawContainer* const> slides, bool force, TDrawItem* overlay);
    void NotePass(bool presented);
    void DrawBackground();
    void SetupFrame();
    // resting: the mouse did not move, the content under it did.
    bool HitTest(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, bool resting);
    void SetHover(bool isObject, const std::string& className);
    bool DoAction(const TVrxActionInfo& action);
    [[nodiscard]] TImage* CaptureImage();
    void ShowDialog(const WideString& name);
    void StopLoader(bool freeLoader, bool stopSoundtrack);
    void MakeMusicPlayer();
    void BuildOverlay();
    void Report();
    void RefreshDialogShown();

    TRef<TVrxSource> FSource;
    bool FOwnsSource = false;
    bool FPaused = true;
    TRef<TFrameInterpolator> FInterpolator;
    int32_t FCurrentRequest = 0;
    TOpenParams* FPendingOpen = nullptr;
    TOpenParams* FOpenInProcess = nullptr;
    TRef<TVrxDrawController> FDrawController;
    TRef<TRootItem> FRootItem;
    TRef<TDrawItem> FBackground;
    bool FBackgroundShown = false;    // the last frame presented was the background alone
    std::atomic<bool> FActive{false}; // the loader thread reads it
    double FClockBase = 0;
    TRef<TCustomMusicPlayer> FMusicPlayer;
    bool FMusicPlaysOldShow = false; // the player still plays the show opened before
    TRef<TCustomThirdSlide> FOverlay;
    bool FOverlayFlag = false;
    TRef<TVrxSlideLoader> FLoader;
    std::array<TDrawContainer*, TSlideData::kMaxSlides> FSlides{};
    int32_t FSlideCount = 0;
    bool FFirstFrameSent = false;
    int32_t FLastReportedMs = kForceReport;
    TLastMouse FLastMouse;
    TRepStopInfo FStopInfo;
    std::atomic<bool> FStoppedAtBarrier{false};
    bool FEndReported = false;
    float FVolume = 1;
    uint32_t FLastTick = 0;
    std::mutex FHoverLock;
    bool FHoverIsObject = false;
    std::string FHoverClassName;
    std::atomic<bool> FDialogShown{false};
    TEngineParts FParts;
};
