// The overlay layer: what lies over the slides in every frame. It places the show's logo and the
// navigation panel's pictures, fades the panel in and out with the mouse, routes the mouse to
// the open dialog slides and the panel before the slides see it, and opens and closes the dialog
// slides (help and custom dialogs) with a short fade.
#pragma once

#include "base/zvStrings.h"
#include "imaging/zvGeometry.h"
#include "player/CustomThirdSlide.h"
#include "player/MouseMoveDetector.h"
#include "player/VrxNavigationPanel3.h"
#include "show/VrxActionTypes.h"
#include "show/zvDrawItem.h"

#include <cstdint>
#include <functional>
#include <vector>

class TFileAccessor;
class TIniFile;
class TRootItem;
class TVrxDialog;
class TVrxObject;

// v rounded to the nearest integer, ties to even (the rounding of every placement here).
int32_t RoundNearest(double v);

// An anchor point and a pivot point in percent of half the container or box: -100 the left or
// top edge, 0 the centre, 100 the right or bottom edge.
struct TAnchorPercents {
    TFloatPoint Anchor;
    TFloatPoint Pivot;
};

// Positions 0 Left-Top, 1 Top, 2 Right-Top, 3 Right, 4 Right-Bottom, 5 Bottom, 6 Left-Bottom,
// 7 Left, anything else Center; the offset moves the anchor inward by that percentage.
TAnchorPercents GetAnchorPercents(int32_t position, float offset);
// The width x height box whose pivot lies on the container's anchor.
TRect PlaceAnchoredBox(const TFloatPoint& anchor, const TFloatPoint& pivot, const TRect& container, int32_t width,
                       int32_t height);

// One placed picture: the picture's (0, 0) lands on Position, its axes scale it to the rectangle.
struct TOverlayItem {
    TImage* Picture = nullptr; // not owned; items without one are not drawn
    TImageDrawParams Params;
    TFloatPoint Position;
    TFloatPoint Anchor;
    TFloatPoint AxisX;
    TFloatPoint AxisY;
};

// The overlay over the slides (logo, navigation panel, dialog slides). The changed flag means
// the items or the dialogs changed, the layout flag that an opacity or a hover state changed; a
// draw clears both.
class TThirdSlide : public TCustomThirdSlide {
public:
    static constexpr uint32_t kDialogFadeTime = 200; // ms

    void Create();
    void Dispose() override;
    void Draw(TDeviceDrawer* drawer) override;

    // Once per pass of the engine's loop: the dialog fade, the panel's time and its hide and show fade.
    void Tick(double time) override;
    // kind 0 move, 1 down, 2 up, 3 double click. Returns whether the event was taken (the slides
    // must not see it); hit receives the dialog object under the mouse, action what the event raised.
    bool MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TVrxActionInfo& action,
                    TVrxObject*& hit) override;

    // Opening a dialog that is already open closes it instead.
    void ShowDialog(TRef<TVrxDialog> dialog) override;
    // Starts the fade-out; an index outside the list means the topmost.
    void CloseDialog(int32_t index) override;
    // At once; -1 means the topmost.
    void RemoveDialog(int32_t index);
    // Before the engine changes slide: closes the pausing dialogs.
    void CloseModalDialogs() override;
    TVrxDialog* TopDialog() const override;
    // Exact name; index -1 when none.
    TVrxDialog* FindDialog(const WideString& name, int32_t& index) const;
    int32_t DialogCount() const { return int32_t(FDialogs.size()); }
    TVrxDialog* Dialog(int32_t index) const;
    // An open dialog pauses the show.
    bool HasModalDialog() const override;
    // 0 without a panel or while the mouse is idle, 2 while the mouse is over the panel, else 1.
    int32_t GetPanelState() override;

    int32_t AddItem(TImage* picture, const TImageDrawParams& params, const TRect& rect);
    // Nothing for an index outside the items.
    void SetItem(TImage* picture, const TImageDrawParams& params, int32_t index, const TRect& rect);
    const std::vector<TOverlayItem>& Items() const { return FItems; }
    // The logo's item index, or -1 when there is no logo to show.
    int32_t AddLogo(const WideString& fileName, const TImageDrawParams& params, float size,
                    const TAnchorPercents& placement);
    void BuildPanel(const WideString& skinFileName, TRef<TStringList> buttons, float viewScale, bool useVideoScale,
                    const TAnchorPercents& placement, int32_t hue, bool showBackground, bool videoExit,
                    double showLength, double volume);

    TNavPanel* Panel() const { return FPanel.get(); }
    TMouseMoveDetector* Detector() const { return FDetector.get(); }
    int32_t LogoItem() const { return FLogoItem; }
    int32_t BarItem() const { return FBarItem; }
    int32_t SecondItem() const { return FSecondItem; }
    float PanelOpacity() const { return FPanelOpacity; }

    float Scale = 1;
    bool PanelInWindow = false;
    TRect SlideRect;
    TSize OutputSize;
    TRootItem* Root = nullptr;         // not owned
    TFileAccessor* Accessor = nullptr; // not owned
    std::function<bool()> OnIsPlaying;
    std::function<void(double time)> OnSeek; // ms
    std::function<void(double volume)> OnSetVolume;
    bool HidePanel = false;
    int32_t FadeOutTime = 1000; // ms
    int32_t FadeInTime = 500;   // ms

private:
    void PanelImageChanged(TImage* picture, int32_t& index, const TRect& rect, int32_t& item);
    void TickDialogFade();
    void TickPanelFade();
    void SetPanelOpacity(float opacity);
    TOverlayItem MakeOverlayItem(TImage* picture, const TImageDrawParams& params, const TRect& rect) const;
    bool IsPanelItem(int32_t index) const;
    void FillOutside(TDeviceDrawer* drawer);

    TRef<TNavPanel> FPanel;
    TRef<TMouseMoveDetector> FDetector;
    std::vector<TOverlayItem> FItems;
    float FPanelOpacity = 100;
    int32_t FBarItem = -1;
    int32_t FSecondItem = -1;
    int32_t FLogoItem = -1;
    TRef<TImage> FLogoPicture;
    std::vector<TRef<TVrxDialog>> FDialogs;
    std::vector<bool> FDialogShown; // drawn at least once, per dialog
    uint32_t FDialogFadeStart = 0;
    uint32_t FDialogFadeEnd = 0;
    bool FFadeRestart = false;
    bool FClosing = false;
    int32_t FFadingDialog = -1;
    bool FPanelHidden = false;
    uint32_t FPanelFadeStart = 0;
    uint32_t FPanelFadeEnd = 0;
};

// The overlay of a newly opened show, from the "main" section of its project text. The slide
// rectangle's width over the given width scales the logo.
[[nodiscard]] TRef<TThirdSlide> CreateOverlay(TFileAccessor* accessor, TIniFile* project, const TRect& slideRect,
                                              double showLength, double volume, const TSize& givenSize,
                                              const TSize& outputSize, std::function<bool()> isPlaying,
                                              std::function<void(double)> seek, std::function<void(double)> setVolume,
                                              bool noPanel, bool noPanel2, TRootItem* root);
