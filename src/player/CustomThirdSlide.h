// The overlay as the engine sees it: the drawable over the slides (logo, navigation panel,
// dialog slides) that the engine builds per show, advances once per pass, routes every mouse
// event through first and asks to open and close dialog slides. All of it runs on the engine
// thread.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvGeometry.h"
#include "show/VrxActionTypes.h"
#include "show/zvDrawItem.h"

#include <cstdint>
#include <functional>

class TFileAccessor;
class TIniFile;
class TRootItem;
class TVrxDialog;
class TVrxObject;

// The overlay as the engine draws it; TThirdSlide is the overlay itself.
class TCustomThirdSlide : public TDrawItem {
public:
    // What GetPanelState answers.
    static constexpr int32_t kPanelNone = 0;  // no panel, or the mouse is idle
    static constexpr int32_t kPanelShown = 1; // the mouse moved, not over the panel
    static constexpr int32_t kPanelHover = 2; // the mouse is over the panel

    // Advances the dialog fade and the panel (show time in ms).
    virtual void Tick(double time) = 0;
    // One mouse event (kind 0 move, 1 down, 2 up, 3 double click). Returns whether the event was
    // taken (the slides must not see it); hit receives the dialog object under the mouse, action
    // what the event raised.
    virtual bool MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TVrxActionInfo& action,
                            TVrxObject*& hit) = 0;
    // Takes the dialog; one of the same name already open starts closing instead.
    virtual void ShowDialog(TRef<TVrxDialog> dialog) = 0;
    // Starts the fade-out of a dialog; -1 or any index outside the list means the topmost.
    virtual void CloseDialog(int32_t index) = 0;
    virtual void CloseModalDialogs() = 0;
    // The topmost dialog, nil when none is open.
    virtual TVrxDialog* TopDialog() const = 0;
    // An open dialog asks the show to stand.
    virtual bool HasModalDialog() const = 0;
    virtual int32_t GetPanelState() = 0;

    // Set while the engine draws the picture for printing or saving: the panel stays out of it.
    bool Capture = false;
};

// What the engine hands the overlay builder when it opens a show.
struct TOverlayParams {
    TFileAccessor* Accessor = nullptr; // not owned; required
    TIniFile* Project = nullptr;       // may be nil
    TRect SlideRect;                   // where the slides lie on the output
    TSize GivenSize;                   // the size the slide rectangle is measured against
    TSize OutputSize;
    double ShowLength = 0; // ms
    double Volume = 0;     // the soundtrack's volume; 0 without one
    std::function<bool()> IsPlaying;
    std::function<void(double time)> RequestSeek; // ms
    std::function<void(double volume)> SetVolume;
    bool NoPanel = false;
    bool NoVideoPanel = false;
    TRootItem* RootItem = nullptr; // not owned
};

using TOverlayFactory = std::function<TRef<TCustomThirdSlide>(const TOverlayParams& params)>;
