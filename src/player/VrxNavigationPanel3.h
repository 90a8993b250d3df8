// The navigation panel: a skinned control bar over the show. The panel reads the skin, makes the
// bar through the bar factory, places the bar's rendered picture as an overlay picture, maps the
// mouse into the bar's picture and turns a click on a button into an action for the engine.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "base/zvStrings.h"
#include "imaging/SysBitmap.h"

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
