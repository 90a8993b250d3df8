// The show viewer: the GUI thread's side of the engine. It makes the engine on a draw device bound
// to the main form's window, turns every request of the main form into a message of the engine's
// inbox, and takes the engine's notifications on the GUI thread: it shows the window with the
// first frame, keeps the last reported position, hands actions and captured pictures to the main
// form, and sizes and places the window for the show's window mode. GUI thread only.
#pragma once

#include "app/zvForms.h"
#include "base/zvMethodRef.h"
#include "player/VrxWindowPlacement.h"
#include "show/VrxActionTypes.h"

#include <cstdint>

class TCustomVrxEngine;
class TFileAccessor;
class TImage;
class TIniFile;
class TVrxEngine;
class TVrxEventData;
class TVrxShowViewer;

// The draw device of the viewer's window.
class TSysDevice : public TZvFormDevice {
public:
    using TZvFormDevice::TZvFormDevice;
};

using TViewerPositionEvent = TMethodRef<TVrxShowViewer*, int32_t, bool>; // time (ms), end flag
using TViewerActionEvent = TMethodRef<TVrxShowViewer*, const TVrxActionInfo&>;
using TViewerImageEvent = TMethodRef<TVrxShowViewer*, TImage*>;

class TVrxShowViewer : public TRefObject {
public:
    // A nil form fails an assertion.
    void Create(TZvForm* form);
    // Stops and frees the engine.
    void Dispose() override;
    // The project text the engine got; nothing in the player.
    virtual void OnOpen(TIniFile*) {}

    // Ends the engine's thread and its helpers; the GUI thread answers the engine's window messages
    // meanwhile.
    void StopEngine();
    void SetBarriersEnabled(bool enabled);
    // Nothing when the engine exists; with a project text the window is placed at once.
    void CreateEngine(TIniFile* project);
    // The first show starts the engine; later ones are posted to it.
    void Open(TFileAccessor* accessor, TIniFile* project, int32_t startTime);
    void SetPaused(bool paused);
    // A negative time is ignored.
    void RequestPosition(int32_t time);
    void SetPosition(int32_t time) { RequestPosition(time); }
    void SeekTo(int32_t time, bool paused);
    // Dropped until the engine runs.
    void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind);
    void MouseAction(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, const TVrxActionInfo& action);
    void ShowHelp();
    void CloseDialog();
    void CaptureImage();

    // The notifications of the engine.
    void EngineStarted(TCustomVrxEngine* engine);
    void EnginePosition(TCustomVrxEngine* engine, int32_t time, bool endFlag, int32_t duration);
    void HandleEngineEvent(TCustomVrxEngine* engine, TVrxEventData* data);
    // Sizes and places the window (and the device) for a show of width x height in the mode.
    void PlaceWindow(int32_t width, int32_t height, int32_t mode);

    TZvForm* Form() const { return FForm; }
    TVrxEngine* Engine() const { return FEngine; }
    bool Paused() const { return FPaused; }
    int32_t CurrentTime() const { return FCurrentTime; }
    int32_t Duration() const { return FDuration; }
    bool BarriersEnabled() const { return FBarriersEnabled; }

    TViewerPositionEvent OnPosition;
    TViewerActionEvent OnAction;
    TViewerImageEvent OnImage;

private:
    bool EngineRuns() const;
    void PostMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, const TVrxActionInfo& action);

    TZvForm* FForm = nullptr;
    TVrxEngine* FEngine = nullptr; // owned
    bool FPaused = true;
    int32_t FCurrentTime = 0;
    int32_t FDuration = 0;
    bool FBarriersEnabled = false;
};
