// The navigation panel: a skinned control bar over the show. The panel reads the skin, makes the
// bar through the bar factory, places the bar's rendered picture as an overlay picture, maps the
// mouse into the bar's picture and turns a click on a button into an action for the engine.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "base/zvStrings.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvGeometry.h"
#include "show/VrxActionTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class TIniFile;

// The abstract bar; the classic and the video-style bars derive from it. Coordinates are pixels
// of the bar picture; mouse kinds 0 move, 1 down, 2 up.
class TCustomNavBar : public TRefObject {
public:
    using TPictureChanged = std::function<void(TCustomNavBar* sender, const TRect& rect)>;
    using TButtonClicked = std::function<void(TCustomNavBar* sender, int32_t visibleIndex)>;
    using TSenderQuery = std::function<bool(TCustomNavBar* sender)>;
    // Nil when the picture cannot be loaded; else a 32-bit bitmap of the bar's own.
    using TPictureLoader = std::function<TRef<TSysBitmap>(TCustomNavBar* sender, const WideString& fileName)>;
    using TDurationQuery = std::function<double(TCustomNavBar* sender)>;
    using TSeekRequest = std::function<void(double time)>;
    using TVolumeSetter = std::function<void(double volume)>;

    // folder: the skin file's folder up to and including its last separator, or empty.
    virtual void LoadFromIni(TIniFile* /*ini*/, const WideString& /*folder*/) {}
    // Indexes into ButtonNames, in display order.
    virtual void SetButtons(const std::vector<int32_t>& buttons) { VisibleButtons = buttons; }
    virtual void MouseEvent(int32_t /*button*/, uint8_t /*shift*/, int32_t /*x*/, int32_t /*y*/, uint8_t /*kind*/) {}
    virtual void SetTime(double /*time*/) {} // ms
    virtual void SetVolume(double /*volume*/) {}
    virtual void SetAreaWidth(int32_t /*width*/) {}
    virtual void SetHeight(int32_t /*height*/) {}
    virtual void SetScale(double /*scale*/) {}

    TRef<TStringList> ButtonNames = MakeRef<TStringList>();
    std::vector<int32_t> VisibleButtons;
    TRef<TSysBitmap> BarPicture;    // 32-bit
    TRef<TSysBitmap> SecondPicture; // video style: the separate exit button
    float RecommendedScale = 1;

    TPictureChanged OnPictureChanged;
    TPictureChanged OnSecondPictureChanged; // may be unset; the rectangle gives the picture's size
    TButtonClicked OnButtonClicked;         // video style: -1 play or pause, -2 exit
    TSenderQuery OnIsPlaying;
    TPictureLoader OnLoadPicture;
    TDurationQuery OnGetDuration;
    TSeekRequest OnSeek;
    TVolumeSetter OnSetVolume;
    TSenderQuery OnInSecondArea; // may be unset

    bool ShowBackground = false;
    int32_t Hue = 0; // degrees
};

// Makes the bar for a skin: name "video" for a video-style skin, else empty.
using TNavBarFactory = TRef<TCustomNavBar> (*)(const WideString& name);

// Installs a bar factory and returns the one it replaces, which the new one may chain to.
TNavBarFactory SetNavBarFactory(TNavBarFactory factory);
// Nil (with a log line) while no factory is installed.
[[nodiscard]] TRef<TCustomNavBar> CreateNavBar(const WideString& name);

class TFileAccessor;
class TImage;

// The overlay's picture callback: (picture, the overlay item showing it or -1 before the first
// call, where it is drawn in output pixels).
using TPanelPictureChanged = std::function<void(TImage* picture, int32_t& itemIndex, const TRect& rect)>;

class TNavPanel : public TRefObject {
public:
    void SetPlacement(const TFloatPoint& anchor, const TFloatPoint& pivot, const TRect& container, float viewScale);
    // Reads the skin and makes its bar; a skin that cannot be opened leaves the panel without one.
    void Load(const WideString& skinFileName, bool useVideoScale, double showLength, double volume, bool videoExit);
    void Tick(double time); // ms
    // x, y in output pixels; action receives what the event raised (kind akPanelEvent when the
    // panel took the event without a button acting).
    void MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action);
    void MouseMove(uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action);
    void MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action);
    // On the bar picture (right and bottom exclusive), or in video style on the second picture.
    bool HitTest(int32_t x, int32_t y) const;

    TCustomNavBar* Bar() const { return FBar.get(); }
    bool MouseOver() const { return FMouseOver; }
    bool VideoStyle() const { return FVideoStyle; }
    TRect BarRect() const { return FBarRect; }
    TRect SecondRect() const { return FSecondRect; }

    // The show's own button names, in display order.
    TRef<TStringList> ButtonList = MakeRef<TStringList>();
    bool ShowBackground = false;
    int32_t Hue = 0;
    std::function<bool()> OnIsPlaying;
    TCustomNavBar::TSeekRequest OnSeek;
    TCustomNavBar::TVolumeSetter OnSetVolume;
    TPanelPictureChanged OnBarPicture;
    TPanelPictureChanged OnSecondPicture;
    TFileAccessor* Accessor = nullptr; // not owned

private:
    enum class TMouseKind : uint8_t { Move = 0, Down = 1, Up = 2 };

    void WireBar(bool secondPicture);
    void ChooseButtons();
    void PlaceBar();
    void PlaceSecond(const TRect& rect);
    // Hands a bitmap of the bar to the overlay as a new picture.
    void ShowPicture(TSysBitmap* bitmap, TRef<TImage>& picture, int32_t& itemIndex, const TRect& rect,
                     const TPanelPictureChanged& callback);
    void ButtonClicked(int32_t index);
    [[nodiscard]] TRef<TSysBitmap> LoadPicture(const WideString& fileName);
    bool InSecondArea(int32_t y);
    void Route(TMouseKind kind, int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action);

    bool FPressed = false;
    TRef<TImage> FBarPicture;
    TRef<TImage> FSecondPicture;
    int32_t FBarItem = -1;
    int32_t FSecondItem = -1;
    TRef<TCustomNavBar> FBar;
    TRect FBarRect;
    TRect FSecondRect;
    float FViewScale = 10;
    TFloatPoint FAnchor, FPivot;
    TRect FContainer;
    bool FPlaced = false;
    bool FMouseOver = false;
    bool FSecondArea = false;
    TVrxActionInfo FPendingAction;
    double FShowLength = 0;
    bool FVideoStyle = false;
};
