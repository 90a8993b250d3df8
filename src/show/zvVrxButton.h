// The button object: a face composed from a button style in three states, sized to its caption
// (its first child, a text).
#pragma once

#include "show/zvVrxText.h"

class TButtonProducer;

constexpr std::u16string_view kDefaultButtonStyle = u"aqua";

class TVrxButton : public TVrxImage {
public:
    void Dispose() override;
    void UpdateLayout(bool recursive) override;
    void ReadProperties() override;
    void Load(bool reuse) override;
    void SetTime(double t, bool recursive) override;
    void SetDefaults() override;
    void PrepareDevice(TDeviceDrawer* drawer) override;
    void ReleaseDeviceResources(TDeviceDrawer* drawer) override;
    void LoadImage() override;
    float GetOpacityValue() override;

    void SetState(uint8_t state);
    // Loads the style on a change (names compare without regard to case).
    void SetTheme(const WideString& style);
    void SetColorAdjustments(int32_t hue, int32_t saturation, int32_t lightness);

    const WideString& Theme() const { return FTheme; }
    int32_t FaceWidth() const { return FFaceWidth; }
    int32_t FaceHeight() const { return FFaceHeight; }
    TVrxText* Caption() const { return FCaption; }
    void SetCaption(TVrxText* caption) { FCaption = caption; }
    uint8_t State() const { return FState; }
    TButtonProducer* Producer() const { return FProducer; }
    // The face width for the caption: at least the face height and the minimum width.
    int32_t WantedFaceWidth();

protected:
    float ShadowBlurScale(int32_t level) override;
    float ShadowSizeMeasure() override { return 3 * Size().Y; }
    bool ShadowOfWholePicture() override { return true; }

private:
    bool LoadStyle(const WideString& style);
    void AdoptStyle();
    // Fits the caption into the style's inset and gives it the style's colour.
    void AdoptCaption();
    TRef<TImage> MakeFace(uint8_t state);

    bool FNeedsNewFace = true;
    WideString FTheme;
    int32_t FFaceWidth = 0;
    int32_t FFaceHeight = 0;
    double FShowTime = 0;
    std::array<TRef<TImage>, 3> FFaces;
    std::array<bool, 3> FUploaded{};
    uint8_t FState = 0;
    float FButtonOpacity = 100;
    float FCaptionOpacity = 100;
    float FCaptionMargin = 100;
    float FMinWidth = 0;
    int32_t FHue = 0;
    int32_t FSaturation = 0;
    int32_t FLightness = 0;
    TVrxText* FCaption = nullptr;         // the first child
    TButtonProducer* FProducer = nullptr; // the host's
};
