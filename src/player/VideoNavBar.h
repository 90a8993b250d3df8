// The navigation bar of video-style skins: a player bar across the output with a play/pause
// button, the show's backward and forward buttons, a time line with a draggable slider, the
// elapsed and total time, a mute button and a volume slider, plus an exit button drawn as the
// panel's second picture. Every part is drawn from nine-patches scaled to the bar height.
#pragma once

#include "player/VrxNavigationPanel3.h"
#include "player/zvNinePatchUtils.h"

#include <array>
#include <cstdint>
#include <vector>

class TIniFile;

// Where the parts of the bar lie at the current scale, in bar-picture pixels.
struct TVideoNavLayout {
    int32_t Height = 0; // H
    int32_t TrackHeight = 0, VolumeLength = 0;
    int32_t ButtonWidth = 0, ButtonHeight = 0;
    int32_t DigitWidth = 0, DigitHeight = 0;
    int32_t SliderWidth = 0, SliderHeight = 0;
    int32_t PlayX = 0, MuteX = 0;
    int32_t T0 = 0, T1 = 0; // the time line
    int32_t D1 = 0;         // end of the time text area
    int32_t V0 = 0, V1 = 0; // the volume line
    int32_t VisibleButtonX(int32_t i) const { return ButtonWidth * (i + 1) + PlayX; }
};

class TVideoNavBar : public TCustomNavBar {
public:
    // Cells of the button strips, left to right.
    enum TCell : int32_t { kPlay, kPause, kSoundOn, kMuted, kBackward, kForward, kExit, kCellCount };
    // Entries of the button states before the visible buttons.
    static constexpr size_t kPlayState = 0, kMuteState = 1, kExitState = 2, kFirstVisibleState = 3;
    static constexpr uint8_t kNormal = 0, kHover = 1, kPressed = 2;

    TVideoNavBar();

    void LoadFromIni(TIniFile* ini, const WideString& folder) override;
    void SetButtons(const std::vector<int32_t>& buttons) override;
    void MouseEvent(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) override;
    void SetTime(double time) override;
    void SetVolume(double volume) override;
    void SetAreaWidth(int32_t width) override;
    void SetHeight(int32_t height) override;
    void SetScale(double scale) override;

    double Scale() const { return FScale; }
    bool TooNarrow() const { return FTooNarrow; }
    bool Dragging() const { return FDraggingTime || FDraggingVolume; }
    double Volume() const { return FVolume; }
    bool NotPlaying() const { return FNotPlaying; }
    uint8_t State(size_t entry) const { return entry < FStates.size() ? FStates[entry] : kNormal; }
    TVideoNavLayout Layout() const;
    // Slider centres for a time (ms) and a volume (0..1), and the time and volume under a
    // pointer position while dragging.
    int32_t SliderX(double time) const;
    int32_t VolumeSliderX(double volume) const;
    double TimeAt(int32_t x) const;
    double VolumeAt(int32_t x) const;
    // The elapsed and total time as shown, e.g. "01:05 / 59:00".
    WideString TimeText() const;

private:
    void Release();
    void LoadPatches(const WideString& fileName, TNinePatch& patch, int32_t left, int32_t right);
    void LoadStrip(const WideString& fileName, std::array<TNinePatch, kCellCount>& patches);
    void ApplyScale(double scale);
    bool Fits(const TVideoNavLayout& l) const;
    double LoopTime(double time) const;
    int32_t ShownSecond() const;
    int32_t Scaled(int32_t value) const;

    void Redraw(uint32_t parts);
    void RestoreColumns(int32_t x0, int32_t x1);
    void DrawButton(int32_t x, size_t entry, int32_t cell);
    void DrawTrack(const TVideoNavLayout& l, bool force);
    void DrawTimeText(const TVideoNavLayout& l, bool force);
    void DrawVolume(const TVideoNavLayout& l);
    void DrawExit(const TVideoNavLayout& l);
    bool MakeDigits(int32_t height);
    uint32_t SetState(size_t entry, uint8_t state);
    uint32_t PartOf(size_t entry) const;

    void MouseDown(int32_t x, int32_t y);
    void MouseMove(int32_t x, int32_t y);
    void MouseUp(int32_t x, int32_t y);
    uint32_t ToggleMute();
    uint32_t ChangeVolume(double volume);

    TRef<TIniFile> FIni;
    WideString FFolder;
    int32_t FAreaWidth = 0;
    int32_t FBarWidth = 0, FBarHeight = 0; // design size
    double FScale = 1;
    int32_t FButtonSize[2] = {}, FDigitSize[2] = {};
    int32_t FTrackHeight = 0, FVolumeLength = 0;
    int32_t FLeftSpace = 0, FButtonsTrackSpace = 0, FTrackDigitsSpace = 0, FDigitsSoundBtnSpace = 0,
            FSoundBtnTrackSpace = 0, FRightSpace = 0;
    int32_t FSliderSize[2] = {};
    double FTime = -1, FDuration = 0, FVolume = -1, FSavedVolume = 1;
    bool FDraggingTime = false, FDraggingVolume = false;
    int32_t FGrabTime = 0, FGrabVolume = 0;
    bool FNotPlaying = false, FWasNotPlaying = false;
    bool FHours = false;
    int32_t FLastSliderX = INT32_MIN, FLastSecond = INT32_MIN;
    std::vector<TRef<TSysBitmap>> FDigits; // "0" to "9", ":" and " / " at the digit height
    TNinePatch FLinePatch, FBackPatch, FSliderPatch;
    std::array<std::array<TNinePatch, kCellCount>, 3> FButtonPatches; // normal, hover, pressed
    TRef<TSysBitmap> FBackCache, FLineCache;
    std::vector<uint8_t> FStates;
    bool FTooNarrow = false;
};

// Installs the bar factory that makes a TVideoNavBar for the name "video" and hands any other
// name to the factory installed before; Done puts that one back.
void InitVideoNavBar();
void DoneVideoNavBar();
