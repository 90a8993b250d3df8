/*
 * Draws the control bar of a video player from a skin and turns mouse events into seeking, volume
 * changes and button clicks. LoadFromIni reads sizes and pictures, SetAreaWidth with SetHeight or
 * SetScale fits them to the window, and SetButtons fills FStates, without which neither mouse nor
 * drawing does anything. Layout derives the positions afresh from FScale and FAreaWidth, and
 * drawing and hit tests both use it, so they agree. Changes are collected as part bits and handed
 * to Redraw, which repaints those parts and reports the picture. FTooNarrow switches all of this
 * off until a scale fits.
 */
#include "player/VideoNavBar.h"

#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/zvPixelFormat.h"
#include "player/NavBar2.h"
#include "text/zvTextProducer2.h"
#include "text/zvTextVectorizer.h"

#include <algorithm>
#include <cmath>

namespace {

// One bit for each area that can be repainted alone. The exit part stays out of kBarParts because
// it is drawn into SecondPicture, not into the bar.
constexpr uint32_t kPlayPart = 1, kButtonsPart = 2, kTrackPart = 4, kMutePart = 8, kVolumePart = 16, kExitPart = 32;
constexpr uint32_t kBarParts = kPlayPart | kButtonsPart | kTrackPart | kMutePart | kVolumePart;
constexpr double kHourMs = 3600000;
// Halving the scale further leaves every size at 0.
constexpr int kMaxHalvings = 32;
// Places in FDigits behind the ten digits; they must match the order of the texts in MakeDigits.
constexpr int32_t kColonDigit = 10, kSlashDigit = 11;

bool Between(int32_t v, int32_t from, int32_t to) {
    return v >= from && v < to;
}

// The vertical band of a part of that height, centred in the bar.
bool InBand(int32_t y, int32_t barHeight, int32_t height) {
    // A part 10 high in a bar 40 high takes rows 15 to 24.
    return Between(y, (barHeight - height) / 2, (barHeight - height) / 2 + height);
}

WideString TwoDigits(int64_t value) {
    // Keeps the last two digits only, so 100 gives "00"; the value must not be negative.
    const int64_t v = value % 100;
    return {char16_t(u'0' + v / 10), char16_t(u'0' + v % 10)};
}

WideString ClockText(int64_t seconds, bool hours) {
    // With hours 3725 becomes "01:02:05". Without them the minutes are not reduced by 60, which is
    // enough because FHours is set from one hour on.
    const WideString mmss = TwoDigits(hours ? seconds / 60 % 60 : seconds / 60) + u":" + TwoDigits(seconds % 60);
    return hours ? TwoDigits(seconds / 3600) + u":" + mmss : mmss;
}

} // namespace

TVideoNavBar::TVideoNavBar() {
    RecommendedScale = 10;
}

// ---- loading

void TVideoNavBar::Release() {
    for (TNinePatch* p : {&FLinePatch, &FBackPatch, &FSliderPatch})
        NinePatchClear(*p);
    for (auto& set : FButtonPatches)
        for (TNinePatch& p : set)
            NinePatchClear(p);
    FBackCache.Reset();
    FLineCache.Reset();
    FDigits.clear();
    BarPicture.Reset();
    SecondPicture.Reset();
    // With no states, mouse events and Redraw return at once until SetButtons runs again.
    FStates.clear();
    ButtonNames->Clear();
    // -1 stands for "not set yet", so the first real time or volume differs from it and is taken.
    FTime = FVolume = -1;
    FDraggingTime = FDraggingVolume = false;
    FTooNarrow = false;
}

void TVideoNavBar::LoadPatches(const WideString& fileName, TNinePatch& patch, int32_t left, int32_t right) {
    TRef<TSysBitmap> picture = OnLoadPicture(this, FFolder + fileName);
    if (!picture)
        GetLog()->Write(u"Video navigation bar: cannot load the skin picture " + FFolder + fileName);
    // Only the left and right margins come from the skin; top and bottom are 0.
    NinePatchInitWhole(patch, picture.get(), left, 0, right, 0);
}

void TVideoNavBar::LoadStrip(const WideString& fileName, std::array<TNinePatch, kCellCount>& patches) {
    TRef<TSysBitmap> picture = OnLoadPicture(this, FFolder + fileName);
    if (!picture)
        GetLog()->Write(u"Video navigation bar: cannot load the button strip " + FFolder + fileName);
    const int32_t bw = FButtonSize[0], bh = FButtonSize[1];
    // The strip holds its cells side by side: with a button width of 40, cell 2 covers columns 80
    // to 119.
    for (int32_t c = 0; c < kCellCount; ++c)
        NinePatchInit(patches[size_t(c)], picture.get(), {c * bw, 0, (c + 1) * bw, bh}, 0, 0, 0, 0);
}

namespace {

// Design sizes are picture pixels: 0 .. the picture side cap.
int32_t ReadSize(TIniFile* ini, std::u16string_view section, std::u16string_view key) {
    return std::clamp(ini->ReadInteger(section, key, 0), 0, kMaxPictureSide);
}

void ReadPair(TIniFile* ini, std::u16string_view key, int32_t (&pair)[2]) {
    const std::vector<WideString> items = SplitSkinList(ini->ReadString(u"Pixel positions", key, u""));
    // A missing or unreadable item counts as 0, so the text "90" gives the pair 90, 0.
    for (size_t i = 0; i < 2; ++i)
        pair[i] = std::clamp(i < items.size() ? StrToIntDef(items[i], 0) : 0, 0, kMaxPictureSide);
}

} // namespace

void TVideoNavBar::LoadFromIni(TIniFile* ini, const WideString& folder) {
    Release();
    FIni = TRef<TIniFile>::Share(ini);
    FFolder = folder;
    // File names are appended to the folder as it stands, so it has to end in a delimiter.
    if (folder.empty() || !IsPathDelimiter(folder.back()))
        ReportAssertion("Path delimiter nof found!", __FILE__, __LINE__);
    // LoadPatches and LoadStrip call the loader without testing it.
    if (!OnLoadPicture) {
        ReportAssertion("The video navigation bar has no picture loader", __FILE__, __LINE__);
        return;
    }
    if (!ini)
        return;
    RecommendedScale = float(ini->ReadFloat(u"Common", u"DefaultScale", 10));
    int32_t barSize[2];
    ReadPair(ini, u"BarSize", barSize);
    FBarWidth = barSize[0];
    FBarHeight = barSize[1];
    FAreaWidth = FBarWidth;
    // Has to be read before the strips are loaded, since LoadStrip cuts the cells by this size.
    ReadPair(ini, u"BtnSize", FButtonSize);
    ReadPair(ini, u"DigitSize", FDigitSize);
    FTrackHeight = ReadSize(ini, u"Pixel positions", u"TrackHeight");
    FVolumeLength = ReadSize(ini, u"Pixel positions", u"VolumeControlLength");
    FLeftSpace = ReadSize(ini, u"Pixel positions", u"LeftSpace");
    FButtonsTrackSpace = ReadSize(ini, u"Pixel positions", u"ButtonsTrackSpace");
    FTrackDigitsSpace = ReadSize(ini, u"Pixel positions", u"TrackDigitsSpace");
    FDigitsSoundBtnSpace = ReadSize(ini, u"Pixel positions", u"DigitsSoundBtnSpace");
    FSoundBtnTrackSpace = ReadSize(ini, u"Pixel positions", u"SoundBtnTrackSpace");
    FRightSpace = ReadSize(ini, u"Pixel positions", u"RightSpace");
    LoadPatches(ini->ReadString(u"Common", u"flnm_back", u""), FBackPatch, ReadSize(ini, u"Common", u"BgLeft"),
                ReadSize(ini, u"Common", u"BgRight"));
    LoadPatches(ini->ReadString(u"Trackbar", u"flnm_Line", u""), FLinePatch, ReadSize(ini, u"Common", u"TrackLineLeft"),
                ReadSize(ini, u"Common", u"TrackLineRight"));
    LoadPatches(ini->ReadString(u"Trackbar", u"flnm_Polzun", u""), FSliderPatch, 0, 0);
    // The skin gives no size for the slider; it is taken from the picture just loaded.
    FSliderSize[0] = FSliderPatch.SourceRect.Right;
    FSliderSize[1] = FSliderPatch.SourceRect.Bottom;
    // The order follows the state values 0, 1 and 2, because DrawButton picks the strip by state.
    const std::u16string_view strips[3] = {u"flnm_Normal", u"flnm_Hover", u"flnm_Click"};
    for (size_t s = 0; s < 3; ++s)
        LoadStrip(ini->ReadString(u"Buttons", strips[s], u""), FButtonPatches[s]);
    // Position in this list is the button number: Redraw shows number 1 as forward and other
    // numbers as backward.
    ButtonNames->Add(u"backward");
    ButtonNames->Add(u"forward");
    FScale = 1;
}

// ---- layout

int32_t TVideoNavBar::Scaled(int32_t value) const {
    // Halves go to the even neighbour in the default rounding mode: at scale 0.5 a size of 5
    // becomes 2 and one of 7 becomes 4. The clamp comes before the cast, so a huge scale cannot
    // leave the integer range.
    return int32_t(std::clamp(std::nearbyint(value * FScale), 0.0, double(kMaxPictureSide)));
}

TVideoNavLayout TVideoNavBar::Layout() const {
    TVideoNavLayout l;
    l.Height = Scaled(FBarHeight);
    l.TrackHeight = Scaled(FTrackHeight);
    l.VolumeLength = Scaled(FVolumeLength);
    l.ButtonWidth = Scaled(FButtonSize[0]);
    l.ButtonHeight = Scaled(FButtonSize[1]);
    l.DigitWidth = Scaled(FDigitSize[0]);
    l.DigitHeight = Scaled(FDigitSize[1]);
    l.SliderWidth = Scaled(FSliderSize[0]);
    l.SliderHeight = Scaled(FSliderSize[1]);
    // The left group is laid out from the left edge, the right group back from FAreaWidth, and the
    // time track gets what remains. With two buttons 40 wide and spaces of 10, T0 is 40 * 3 + 10 +
    // 10 = 140, the third button being play. In a bar 800 wide with a volume line of 80, V1 is
    // 790, V0 710 and D1 650. On a narrow bar T1 can fall below T0, which is why callers test
    // Fits.
    const int32_t n = int32_t(VisibleButtons.size());
    l.PlayX = Scaled(FLeftSpace);
    l.T0 = l.ButtonWidth * (n + 1) + l.PlayX + Scaled(FButtonsTrackSpace);
    l.V1 = FAreaWidth - Scaled(FRightSpace);
    l.V0 = l.V1 - l.VolumeLength;
    l.D1 = l.V0 - Scaled(FSoundBtnTrackSpace) - l.ButtonWidth - Scaled(FDigitsSoundBtnSpace);
    // Room for the time text: 13 characters without hours, 19 with them, some narrower than a
    // digit. With D1 at 650 and digits 8 wide, T1 is 554.
    l.T1 = l.D1 - l.DigitWidth * (FHours ? 18 : 12);
    l.MuteX = l.D1 + Scaled(FDigitsSoundBtnSpace);
    return l;
}

bool TVideoNavBar::Fits(const TVideoNavLayout& l) const {
    // Strictly less, so the slider has at least one pixel of travel.
    return l.SliderWidth + l.T0 < l.T1;
}

// The track must keep 100 pixels; the scale is halved until it does, a bounded number of times,
// and a bar that still does not fit is too narrow.
void TVideoNavBar::ApplyScale(double scale) {
    // Also refuses NaN and infinity, and the 0 that SetHeight passes when the skin gives no bar
    // height.
    FTooNarrow = !(std::isfinite(scale) && scale > 0);
    if (FTooNarrow)
        return;
    FScale = scale;
    // Sizes change with the scale: the digits and the track line are made again.
    FDigits.clear();
    FLineCache.Reset();
    // No slider position or second has this value, so the next DrawTrack and DrawTimeText do not
    // skip their work.
    FLastSliderX = FLastSecond = INT32_MIN;
    // A bar with no travel at all at the requested scale is given up here; halving is only for one
    // that fits with too little to spare.
    if (!Fits(Layout())) {
        FTooNarrow = true;
        return;
    }
    for (int i = 0; i < kMaxHalvings; ++i) {
        const TVideoNavLayout l = Layout();
        if (l.SliderWidth + l.T0 + 100 < l.T1)
            break;
        // The parts shrink while FAreaWidth stays, so the track gains the difference: if parts and
        // slider take 740 of 800 pixels, 60 are left, and after one halving about 430.
        FScale /= 2;
    }
    const TVideoNavLayout l = Layout();
    FTooNarrow = l.SliderWidth + l.T0 + 100 >= l.T1;
    if (FTooNarrow)
        GetLog()->WriteInt(u"Video navigation bar: too narrow for its track at width ", FAreaWidth);
    else if (!FStates.empty())
        Redraw(kBarParts | (OnInSecondArea ? kExitPart : 0));
}

void TVideoNavBar::SetAreaWidth(int32_t width) {
    // Only stores the width. Whether the parts still fit is tested by the next SetHeight, SetScale
    // or SetButtons, so one of them should follow.
    FAreaWidth = std::clamp(width, 0, kMaxPictureSide);
}

void TVideoNavBar::SetHeight(int32_t height) {
    // A height of 60 for a design height of 40 gives scale 1.5.
    ApplyScale(FBarHeight > 0 ? double(height) / FBarHeight : 0.0);
}

void TVideoNavBar::SetScale(double scale) {
    ApplyScale(scale);
}

double TVideoNavBar::LoopTime(double time) const {
    // Without a duration there is nothing to wrap around, and the division below would be by zero.
    if (FDuration < 0.000001)
        return time;
    // Time past the end starts over: with a duration of 1000, a time of 2500 becomes 500 and
    // exactly 1000 becomes 0.
    const double n = std::trunc(time / FDuration);
    return n > 0 ? time - n * FDuration : time;
}

int32_t TVideoNavBar::ShownSecond() const {
    // From milliseconds to whole seconds: 2999 gives 2. The clamp keeps the value within the
    // integer range before the cast.
    return int32_t(std::clamp(std::trunc(LoopTime(FTime) / 1000), -1.0, 1e9));
}

int32_t TVideoNavBar::SliderX(double time) const {
    const TVideoNavLayout l = Layout();
    const int32_t h = l.SliderWidth / 2;
    // Unknown duration or a time not set yet: the slider rests at the left end.
    if (FDuration < 0.000001 || time < 0)
        return l.T0 + h;
    // The result is the slider's centre. With T0 140, T1 554 and a slider 14 wide the travel is
    // 400, so half the duration gives 140 + 200 + 7 = 347.
    return int32_t(std::trunc((l.T1 - l.SliderWidth - l.T0) * LoopTime(time) / FDuration + l.T0)) + h;
}

int32_t TVideoNavBar::VolumeSliderX(double volume) const {
    const TVideoNavLayout l = Layout();
    const int32_t h = l.SliderWidth / 2;
    // Written as a negation so that NaN, like the unset -1, also puts the slider at the left end.
    if (!(volume >= 0 && volume <= 1))
        return l.V0 + h;
    return h + int32_t(std::nearbyint((l.V1 - l.SliderWidth - l.V0) * volume + l.V0));
}

namespace {

// Where a grabbed slider's left end lies on a line [from, to) for pointer x: 0 .. 1 of its travel.
double SliderFraction(int32_t x, int32_t grab, int32_t from, int32_t to, int32_t sliderWidth) {
    const int32_t h = sliderWidth / 2;
    const int32_t travel = to - from - sliderWidth;
    // Guards the division, and also the clamp below, whose lower limit must not exceed the upper
    // one.
    if (travel <= 0)
        return 0;
    // A grab within half a slider of its centre hit the slider itself, and the offset is kept so
    // that it does not jump; a press further away centres it on the pointer. On a line from 140 to
    // 554 with a slider of 14 and a grab of 3, x = 350 gives 347 and then 200 / 400 = 0.5.
    const int32_t moved = grab >= -h && grab <= h ? x - grab : x;
    return double(std::clamp(moved, from + h, to - h) - from - h) / travel;
}

} // namespace

double TVideoNavBar::TimeAt(int32_t x) const {
    const TVideoNavLayout l = Layout();
    return FDuration * SliderFraction(x, FGrabTime, l.T0, l.T1, l.SliderWidth);
}

double TVideoNavBar::VolumeAt(int32_t x) const {
    const TVideoNavLayout l = Layout();
    // With an odd slider width the rounded-down half lets the fraction pass 1 slightly: a line of
    // 415 and a slider of 15 can give 401 / 400.
    return std::clamp(SliderFraction(x, FGrabVolume, l.V0, l.V1, l.SliderWidth), 0.0, 1.0);
}

WideString TVideoNavBar::TimeText() const {
    const int64_t total = int64_t(std::trunc(FDuration / 1000));
    return ClockText(std::max(ShownSecond(), 0), FHours) + u" / " + ClockText(total, FHours);
}

// ---- state

void TVideoNavBar::SetButtons(const std::vector<int32_t>& buttons) {
    if (FTooNarrow)
        return;
    TCustomNavBar::SetButtons(buttons);
    // The fixed controls come first, then one state for each button in the list. From here on
    // mouse and drawing are active.
    FStates.assign(buttons.size() + kFirstVisibleState, kNormal);
    const double duration = OnGetDuration ? OnGetDuration(this) : 0;
    // A missing, negative or non-finite duration becomes 0, which the time methods treat as
    // unknown.
    FDuration = std::isfinite(duration) && duration > 0 ? duration : 0;
    // Has to be settled before Fits, because the hours widen the time text and move T1 to the
    // left.
    FHours = FDuration >= kHourMs;
    // The buttons and the hours digits narrow the track once more.
    if (!Fits(Layout())) {
        FTooNarrow = true;
        GetLog()->WriteInt(u"Video navigation bar: no room for the track with buttons: ", int64_t(buttons.size()));
        return;
    }
    FLastSliderX = FLastSecond = INT32_MIN;
    Redraw(kBarParts | (OnInSecondArea ? kExitPart : 0));
}

void TVideoNavBar::SetTime(double time) {
    if (FTooNarrow)
        return;
    const bool notPlaying = OnIsPlaying ? !OnIsPlaying(this) : FNotPlaying;
    // While the user drags the slider, the show's own time is ignored; otherwise the slider would
    // jump away from the pointer.
    if (FDraggingTime || (time == FTime && notPlaying == FNotPlaying))
        return;
    const uint32_t parts = notPlaying != FNotPlaying ? kPlayPart : 0;
    FNotPlaying = notPlaying;
    FTime = time;
    // Frequent small time steps mostly move neither the slider by a pixel nor the clock by a
    // second; then no bit is set and Redraw returns at once.
    const bool trackChanged = SliderX(time) != FLastSliderX || ShownSecond() != FLastSecond;
    Redraw(parts | (trackChanged ? kTrackPart : 0));
}

uint32_t TVideoNavBar::ChangeVolume(double volume) {
    // The mute picture depends only on whether the volume is 0. Both comparisons need the old
    // FVolume, so it is replaced after them.
    uint32_t parts = (FVolume == 0) != (volume == 0) ? kMutePart : 0;
    if (VolumeSliderX(volume) != VolumeSliderX(FVolume))
        parts |= kVolumePart;
    FVolume = volume;
    return parts;
}

void TVideoNavBar::SetVolume(double volume) {
    if (FTooNarrow || volume == FVolume || FDraggingVolume)
        return;
    Redraw(ChangeVolume(volume));
}

uint32_t TVideoNavBar::PartOf(size_t entry) const {
    switch (entry) {
    case kPlayState:
        return kPlayPart;
    case kMuteState:
        return kMutePart;
    case kExitState:
        return kExitPart;
    default:
        return kButtonsPart;
    }
}

uint32_t TVideoNavBar::SetState(size_t entry, uint8_t state) {
    if (entry >= FStates.size()) {
        ReportAssertion("A button state outside the bar's buttons", __FILE__, __LINE__);
        return 0;
    }
    // An unchanged state gives no part bits and so causes no repaint.
    if (FStates[entry] == state)
        return 0;
    FStates[entry] = state;
    return PartOf(entry);
}

// ---- mouse

uint32_t TVideoNavBar::ToggleMute() {
    double volume = FSavedVolume;
    // From 0.6 the first call saves 0.6 and sets 0, the next one brings 0.6 back. An unset volume
    // of -1 also goes to 0 but is not saved.
    if (FVolume != 0) {
        if (FVolume > 0 && FVolume <= 1)
            FSavedVolume = FVolume;
        volume = 0;
    }
    const uint32_t parts = ChangeVolume(volume);
    if (OnSetVolume)
        OnSetVolume(volume);
    return parts;
}

void TVideoNavBar::MouseDown(int32_t x, int32_t y) {
    const TVideoNavLayout l = Layout();
    uint32_t parts = 0;
    int32_t click = 0;
    bool clicked = false;
    // In the second area the coordinates belong to the exit picture, a square with the bar's
    // height as its side, so the bar's own parts are not tested.
    if (OnInSecondArea && OnInSecondArea(this)) {
        if (Between(x, 0, l.Height) && Between(y, 0, l.Height)) {
            parts = SetState(kExitState, kPressed);
            // Codes for OnButtonClicked: -2 is exit, -1 play or pause, and 0 upwards the position
            // in VisibleButtons.
            click = -2;
            clicked = true;
        }
    } else {
        if (InBand(y, l.Height, l.TrackHeight)) {
            if (Between(x, l.T0, l.T1)) {
                FDraggingTime = true;
                // Remembered so that MouseUp can resume a show that was playing before the drag.
                FWasNotPlaying = FNotPlaying;
                // Distance from the slider's centre to the pointer; SliderFraction uses it to
                // decide whether the slider itself was grabbed.
                FGrabTime = x - SliderX(FTime);
                if (!FWasNotPlaying) {
                    FNotPlaying = true;
                    parts |= kPlayPart;
                    click = -1; // pauses the show while the slider moves
                    clicked = true;
                }
            } else if (Between(x, l.V0, l.V1)) {
                FDraggingVolume = true;
                FGrabVolume = x - VolumeSliderX(FVolume);
                // Nothing looks different yet: the volume changes with the first move or on
                // release.
                return;
            }
        }
        if (InBand(y, l.Height, l.ButtonHeight)) {
            if (Between(x, l.PlayX, l.PlayX + l.ButtonWidth)) {
                FNotPlaying = !FNotPlaying;
                parts |= SetState(kPlayState, kPressed) | kPlayPart;
                click = -1;
                clicked = true;
            } else if (Between(x, l.MuteX, l.MuteX + l.ButtonWidth)) {
                parts |= SetState(kMuteState, kPressed) | ToggleMute();
            } else {
                for (int32_t i = 0; i < int32_t(VisibleButtons.size()); ++i)
                    if (Between(x, l.VisibleButtonX(i), l.VisibleButtonX(i) + l.ButtonWidth)) {
                        parts |= SetState(kFirstVisibleState + size_t(i), kPressed);
                        click = i;
                        clicked = true;
                    }
            }
        }
    }
    // Painted before the handler is called, so the picture already shows the press when the
    // handler runs.
    Redraw(parts);
    if (clicked && OnButtonClicked)
        OnButtonClicked(this, click);
}

void TVideoNavBar::MouseMove(int32_t x, int32_t y) {
    const TVideoNavLayout l = Layout();
    uint32_t parts = 0;
    // Hover is taken from every control first and given back below to the one under the pointer,
    // so none keeps it after the pointer leaves.
    for (size_t e = 0; e < FStates.size(); ++e)
        if (FStates[e] == kHover)
            parts |= SetState(e, kNormal);
    // Beyond the ends of the track the drag goes on, but the time stays at its last value.
    if (FDraggingTime && Between(x, l.T0, l.T1)) {
        FTime = TimeAt(x);
        parts |= kTrackPart;
        if (OnSeek)
            OnSeek(FTime);
    }
    if (FDraggingVolume && Between(x, l.V0, l.V1)) {
        const double volume = VolumeAt(x);
        parts |= ChangeVolume(volume);
        if (OnSetVolume)
            OnSetVolume(volume);
    }
    auto hover = [&](size_t entry, int32_t left, int32_t top, int32_t size) {
        // Only a normal control takes hover, so a pressed one keeps its pressed look until
        // release.
        if (Between(x, left, left + size) && Between(y, top, top + l.ButtonHeight) && State(entry) == kNormal)
            parts |= SetState(entry, kHover);
    };
    if (OnInSecondArea && OnInSecondArea(this)) {
        if (Between(x, 0, l.Height) && Between(y, 0, l.Height) && State(kExitState) == kNormal)
            parts |= SetState(kExitState, kHover);
    } else if (!Dragging()) {
        const int32_t top = (l.Height - l.ButtonHeight) / 2;
        hover(kPlayState, l.PlayX, top, l.ButtonWidth);
        hover(kMuteState, l.MuteX, top, l.ButtonWidth);
        for (int32_t i = 0; i < int32_t(VisibleButtons.size()); ++i)
            hover(kFirstVisibleState + size_t(i), l.VisibleButtonX(i), top, l.ButtonWidth);
    }
    Redraw(parts);
}

void TVideoNavBar::MouseUp(int32_t x, int32_t y) {
    const TVideoNavLayout l = Layout();
    uint32_t parts = 0;
    bool resume = false;
    // Pressing the track paused the show, so the state from before the press returns, and the
    // click that resumes it is sent below.
    if (FDraggingTime) {
        parts |= FNotPlaying != FWasNotPlaying ? kPlayPart : 0;
        FNotPlaying = FWasNotPlaying;
        resume = !FWasNotPlaying;
    }
    const bool inTrackBand = InBand(y, l.Height, l.TrackHeight);
    // A drag released above or below the track still counts as long as x is on it. A plain release
    // over the track seeks as well.
    const bool seek = (inTrackBand || FDraggingTime) && Between(x, l.T0, l.T1);
    const bool setVolume = (inTrackBand || FDraggingVolume) && Between(x, l.V0, l.V1);
    // Must be worked out before the grab offsets are reset, since TimeAt and VolumeAt use them.
    const double time = TimeAt(x), volume = VolumeAt(x);
    // Cleared before the handlers run; SetTime and SetVolume ignore calls during a drag.
    FDraggingTime = FDraggingVolume = false;
    FGrabTime = FGrabVolume = 0;
    for (size_t e = 0; e < FStates.size(); ++e)
        if (FStates[e] == kPressed)
            parts |= SetState(e, kNormal);
    if (seek) {
        FTime = time;
        parts |= kTrackPart;
    }
    if (setVolume)
        parts |= ChangeVolume(volume);
    Redraw(parts);
    // Sent before the seek, so the show is told to play again first and then gets its new time.
    if (resume && OnButtonClicked)
        OnButtonClicked(this, -1);
    if (seek && OnSeek)
        OnSeek(time);
    if (setVolume && OnSetVolume)
        OnSetVolume(volume);
}

void TVideoNavBar::MouseEvent(int32_t button, uint8_t /*shift*/, int32_t x, int32_t y, uint8_t kind) {
    if (FTooNarrow || FStates.empty())
        return;
    // Kind 0 is a move, 1 a press and 2 a release. Only button 1 presses, but a release of any
    // button ends a drag.
    switch (kind) {
    case 0:
        MouseMove(x, y);
        break;
    case 1:
        if (button == 1)
            MouseDown(x, y);
        break;
    case 2:
        MouseUp(x, y);
        break;
    default:
        break;
    }
}

// ---- drawing

void TVideoNavBar::RestoreColumns(int32_t x0, int32_t x1) {
    // Copies the clean background over full-height columns, cut to the picture. Parts are blended
    // on top, so without this their old pixels would show through.
    const int32_t from = std::max(x0, 0), to = std::min(x1, BarPicture->Width);
    if (from < to)
        BarPicture->Draw({from, 0, to, BarPicture->Height}, FBackCache.get(), from, 0, 0);
}

void TVideoNavBar::DrawButton(int32_t x, size_t entry, int32_t cell) {
    const TVideoNavLayout l = Layout();
    RestoreColumns(x, x + l.ButtonWidth);
    const int32_t y = (l.Height - l.ButtonHeight) / 2;
    // There are three strips, so a state above 2 uses the pressed one.
    NinePatchDrawAll(BarPicture.get(), {x, y, x + l.ButtonWidth, y + l.ButtonHeight},
                     FButtonPatches[std::min<size_t>(State(entry), 2)][size_t(cell)]);
}

void TVideoNavBar::DrawTrack(const TVideoNavLayout& l, bool force) {
    const int32_t x = SliderX(FTime);
    // SetTime asks for the whole track part when only the second changed; an unmoved slider then
    // needs no new drawing.
    if (!force && x == FLastSliderX && FLineCache)
        return;
    FLastSliderX = x;
    RestoreColumns(l.T0, l.T1);
    const int32_t width = l.T1 - l.T0;
    // The line is stretched once and kept, as it is blended again at each slider step. It is
    // remade when the size differs, for instance after hours have narrowed the track.
    if (l.TrackHeight > 0 && (!FLineCache || FLineCache->Width != width || FLineCache->Height != l.TrackHeight)) {
        FLineCache.Reset(CreateSysBitmap(width, l.TrackHeight, PixelFormatA8R8G8B8));
        FLineCache->FillRect({0, 0, width, l.TrackHeight}, 0);
        NinePatchDrawAll(FLineCache.get(), {0, 0, width, l.TrackHeight}, FLinePatch);
    }
    const int32_t trackTop = (l.Height - l.TrackHeight) / 2;
    if (FLineCache)
        BlendRect32(BarPicture.get(), FLineCache.get(), {l.T0, trackTop, l.T1, trackTop + l.TrackHeight}, {0, 0});
    // SliderX gives the centre, hence the step back by half a width.
    const int32_t sliderLeft = x - l.SliderWidth / 2, sliderTop = (l.Height - l.SliderHeight) / 2;
    NinePatchDrawAll(BarPicture.get(), {sliderLeft, sliderTop, sliderLeft + l.SliderWidth, sliderTop + l.SliderHeight},
                     FSliderPatch);
}

bool TVideoNavBar::MakeDigits(int32_t height) {
    // Kept until ApplyScale, Release or a new picture size empties the list.
    if (!FDigits.empty())
        return true;
    if (height <= 0)
        return false;
    if (!CreateVectorizer()) {
        GetLog()->Write(u"Video navigation bar: no text vectorizer for the time digits");
        return false;
    }
    const std::u16string_view texts[] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u":", u" / "};
    double scale = 0;
    for (std::u16string_view text : texts) {
        TRef<TStringList> lines = MakeRef<TStringList>();
        lines->Add(text);
        TRef<TTextProducer> producer = MakeRef<TTextProducer>();
        producer->SetText(CreateSimpleVectorText(DefaultFontParams(), lines.get()).Detach(), true);
        // For a height of 20 and a line height of 16 the scale is 1.25; the lower limit of 1
        // avoids a division by zero.
        if (scale == 0) // one scale for all, taken from the line height of "0"
            scale = height / std::max(GetVectorTextLineHeight(producer->Text, 1), 1.0);
        TRef<TImage> image = producer->Produce(0xFFFFFFFF, 0x00FFFFFF, scale);
        TBitmap* source = image ? image->GetBitmap() : nullptr;
        if (!source || source->Width <= 0 || source->Height <= 0) {
            // Emptied, because the test at the top would take a partial set for a complete one and
            // the lookup by digit would run past its end.
            FDigits.clear();
            return false;
        }
        TRef<TSysBitmap> digit(CreateSysBitmap(source->Width, source->Height, PixelFormatA8R8G8B8));
        digit->Draw({0, 0, source->Width, source->Height}, source, 0, 0, 0);
        FDigits.push_back(std::move(digit));
    }
    return true;
}

void TVideoNavBar::DrawTimeText(const TVideoNavLayout& l, bool force) {
    const int32_t second = ShownSecond();
    if (!force && second == FLastSecond && !FDigits.empty())
        return;
    FLastSecond = second;
    // T1 up to the left edge of the mute button, so a longer old text leaves nothing behind.
    RestoreColumns(l.T1, l.D1 + Scaled(FDigitsSoundBtnSpace));
    if (!MakeDigits(l.DigitHeight))
        return;
    std::vector<TSysBitmap*> glyphs;
    const WideString text = TimeText();
    for (size_t i = 0; i < text.size(); ++i) {
        // The separator is one picture for three characters; the loop's own step adds the third.
        if (text.compare(i, 3, u" / ") == 0) {
            glyphs.push_back(FDigits[kSlashDigit].get());
            i += 2;
        } else {
            glyphs.push_back(FDigits[size_t(text[i] == u':' ? kColonDigit : text[i] - u'0')].get());
        }
    }
    int32_t width = 0;
    for (TSysBitmap* g : glyphs)
        width += g->Width;
    // Centres the text between the space after the track and D1: with T1 554, a space of 6, D1 650
    // and a text 80 wide, x is (560 + 650 - 80) / 2 = 565.
    int32_t x = (l.T1 + Scaled(FTrackDigitsSpace) + l.D1 - width) / 2;
    const int32_t y = (l.Height - l.DigitHeight) / 2;
    for (TSysBitmap* g : glyphs) {
        BlendRect32(BarPicture.get(), g, {x, y, x + g->Width, y + g->Height}, {0, 0});
        x += g->Width;
    }
}

void TVideoNavBar::DrawVolume(const TVideoNavLayout& l) {
    RestoreColumns(l.V0, l.V1);
    const int32_t trackTop = (l.Height - l.TrackHeight) / 2;
    NinePatchDrawAll(BarPicture.get(), {l.V0, trackTop, l.V1, trackTop + l.TrackHeight}, FLinePatch);
    // Drawn after the line so that the slider lies on top of it.
    const int32_t left = VolumeSliderX(FVolume) - l.SliderWidth / 2, top = (l.Height - l.SliderHeight) / 2;
    NinePatchDrawAll(BarPicture.get(), {left, top, left + l.SliderWidth, top + l.SliderHeight}, FSliderPatch);
}

void TVideoNavBar::DrawExit(const TVideoNavLayout& l) {
    if (!SecondPicture || SecondPicture->Width != l.Height || SecondPicture->Height != l.Height)
        SecondPicture.Reset(CreateSysBitmap(l.Height, l.Height, PixelFormatA8R8G8B8));
    // Filled with zeros first, so the area around the button stays transparent and no earlier
    // button state shows through.
    SecondPicture->FillRect({0, 0, l.Height, l.Height}, 0);
    const int32_t x = (l.Height - l.ButtonWidth) / 2, y = (l.Height - l.ButtonHeight) / 2;
    NinePatchDrawAll(SecondPicture.get(), {x, y, x + l.ButtonWidth, y + l.ButtonHeight},
                     FButtonPatches[std::min<size_t>(State(kExitState), 2)][kExit]);
}

void TVideoNavBar::Redraw(uint32_t parts) {
    const TVideoNavLayout l = Layout();
    if (parts == 0 || FTooNarrow || FStates.empty() || FAreaWidth <= 0 || l.Height <= 0)
        return;
    bool force = false;
    // The first drawing and each change of size start over: a new background, a new bar picture
    // and all bar parts.
    if (!BarPicture || BarPicture->Width != FAreaWidth || BarPicture->Height != l.Height) {
        FBackCache.Reset(CreateSysBitmap(FAreaWidth, l.Height, PixelFormatA8R8G8B8));
        FBackCache->FillRect({0, 0, FAreaWidth, l.Height}, 0);
        NinePatchDrawAll(FBackCache.get(), {0, 0, FAreaWidth, l.Height}, FBackPatch);
        BarPicture.Reset(CreateSysBitmap(FAreaWidth, l.Height, PixelFormatA8R8G8B8));
        BarPicture->Draw({0, 0, FAreaWidth, l.Height}, FBackCache.get(), 0, 0, 0);
        FLineCache.Reset();
        FDigits.clear();
        parts |= kBarParts;
        // The new picture is still empty, so track and time must be drawn even if slider position
        // and second are unchanged.
        force = true;
    }
    if (parts & kPlayPart)
        DrawButton(l.PlayX, kPlayState, FNotPlaying ? kPlay : kPause);
    if (parts & kButtonsPart)
        for (int32_t i = 0; i < int32_t(VisibleButtons.size()); ++i)
            DrawButton(l.VisibleButtonX(i), kFirstVisibleState + size_t(i),
                       VisibleButtons[size_t(i)] == 1 ? kForward : kBackward);
    if (parts & kTrackPart) {
        DrawTrack(l, force);
        DrawTimeText(l, force);
    }
    if (parts & kMutePart)
        DrawButton(l.MuteX, kMuteState, FVolume == 0 ? kMuted : kSoundOn);
    if (parts & kVolumePart)
        DrawVolume(l);
    if (parts & kExitPart)
        DrawExit(l);
    // Reports the whole bar, even if a single part was repainted.
    if (OnPictureChanged)
        OnPictureChanged(this, {0, 0, FAreaWidth, l.Height});
    if ((parts & kExitPart) && OnSecondPictureChanged)
        OnSecondPictureChanged(this, {0, 0, l.Height, l.Height});
}

// ---- the bar factory

namespace {

TNavBarFactory gPreviousFactory = nullptr;

TRef<TCustomNavBar> MakeBar(const WideString& name) {
    // Only this name is answered here; other skins go to the factory found at start-up, and
    // without one the result is nil.
    if (name == u"video")
        return TRef<TCustomNavBar>(MakeRef<TVideoNavBar>());
    return gPreviousFactory ? gPreviousFactory(name) : TRef<TCustomNavBar>();
}

} // namespace

void InitVideoNavBar() {
    gPreviousFactory = SetNavBarFactory(&MakeBar);
}

void DoneVideoNavBar() {
    // Puts back the factory InitVideoNavBar saved, so factories installed after this one should be
    // removed first.
    SetNavBarFactory(gPreviousFactory);
}
