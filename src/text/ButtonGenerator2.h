// Button pictures from a button style: "btn.ini" names, for each of three states, the pictures
// and rectangles of the nine parts (corners, edges, centre). A button of a wanted width copies
// the corners and edges, stretches the middle bands from one column and shifts hue, saturation
// and lightness. Composed buttons are addressed by their "Button: " key.
#pragma once

#include "base/SysObj2.h"
#include "base/zvIni.h"
#include "base/zvStream.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvImage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct TBtnIniString {
    WideString Name;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The parts of one state in the order of their keys.
enum TButtonPart { bpLeftTop, bpTop, bpRightTop, bpRight, bpRightBottom, bpBottom, bpLeftBottom, bpLeft, bpCenter };
constexpr int32_t kButtonParts = 9;
constexpr int32_t kButtonStates = 3;

class TButtonProducer : public TRefObject {
public:
    using TPictureCallback = std::function<TRef<TImage>(const WideString& name)>;
    using TStopCallback = std::function<bool()>; // true: stop

    std::array<std::array<TBtnIniString, kButtonParts>, kButtonStates> Parts;
    uint32_t TextColor = 0; // 0x00RRGGBB
    float BtnOffset = 0;
    float BtnMinWidth = 0;
    uint8_t Filtering = 2; // 0 nearest, 1 bilinear, 2 default
    int32_t ArtWidth = 0;
    int32_t ArtHeight = 0;
    bool Loaded = false;
    WideString StyleName;
    uint32_t ShowId = 0; // the host's show: the part-picture cache keeps shows apart
    TPictureCallback OnPicture;
    TStopCallback OnStop;

    void LoadFromStream(TStream* stream, const WideString& styleName);
    void LoadStyle(const TIniFile* ini);
    [[nodiscard]] TRef<TImage> Produce(int32_t state, int32_t width, int32_t hue, int32_t saturation,
                                       int32_t lightness);
    // One line in the default font, yellow on blue.
    [[nodiscard]] TRef<TImage> MakeTextImage(const WideString& text);

private:
    [[nodiscard]] TRef<TImage> PartPicture(const WideString& name);
};

// One per show's slide host.
class TButtonProducerHost : public TRefObject {
public:
    TButtonProducer::TPictureCallback OnPicture;
    TButtonProducer::TStopCallback OnStop;

    void Create();
    // The last-added producer of that style (case-sensitive), else a new one.
    TButtonProducer* GetProducer(const WideString& styleName);

private:
    std::vector<TRef<TButtonProducer>> FProducers;
    uint32_t FShowId = 0;
};

struct TButtonKey {
    WideString Style;
    int32_t State = 0, Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
};

WideString MakeButtonKey(const WideString& style, int32_t state, int32_t width, int32_t hue, int32_t saturation,
                         int32_t lightness);
TButtonKey ParseButtonKey(const WideString& key);

void InitButtonGenerator();
void DoneButtonGenerator();
