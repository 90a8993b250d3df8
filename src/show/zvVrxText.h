// The text object of a slide: lines that may hold macros, rendered through a "Text: " key by the
// slide host at the size at which they will be seen, and drawn like a picture tinted with the
// colour of its mouse state. The first text child of a button is the button's caption.
#pragma once

#include "base/zvStrings.h"
#include "show/Vrx_MacrosToTextParser.h"
#include "show/zvVrxImage.h"
#include "text/zvTextProducer2.h"

class TTextBitmapStore;

constexpr uint8_t kTextNormal = 0;
constexpr uint8_t kTextHover = 1;
constexpr uint8_t kTextPressed = 2;

// Keeps the raster of a text within 30000 pixels a side and 10000000 pixels in all; a scale that
// is not finite and positive becomes 1.
double LimitRasterScale(double scale, double width, double height);

class TVrxText : public TVrxImage {
public:
    void Dispose() override;
    void UpdateLayout(bool recursive) override;
    bool PointInside(const TFloatPoint& point, TFloatPoint& local) override;
    void DrawSelf(TDeviceDrawer* drawer) override;
    void ReadProperties() override;
    void Load(bool reuse) override;
    void SetTime(double t, bool recursive) override;
    void SetDefaults() override;
    void LoadImage() override;
    float GetOpacityValue() override;

    void SetState(uint8_t state);
    void SetColors(uint32_t normal, uint32_t hover, uint32_t pressed);
    void SetLineSpacing(int32_t spacing);
    void MarkForRender() { FNeedsRender = true; }
    // The macro parser's value callback.
    WideString ExpandMacro(const WideString& macro);

    TStringList* Lines() const { return FLines.get(); }
    const WideString& TextKey() const { return FTextKey; }
    double RasterScale() const { return FRasterScale; }
    const TFloatRect& TextBounds() const { return FTextBounds; }
    const TFloatPoint& AlignOffset() const { return FAlignOffset; }
    double LineHeight() const { return FLineHeight; }
    uint8_t State() const { return FState; }
    bool IsComment() const { return FIsComment; }
    // The button this text is the caption of; nil for a plain text.
    TVrxImage* Button() const { return FButton; }
    void SetCaptionOf(TVrxImage* button) { FButton = button; }
    // The text's size at scale 1 as the key would render it, for the button's face width.
    TFloatPoint KeyTextSize();

protected:
    uint32_t TintColor() override;
    float ShadowBlurScale(int32_t level) override;
    float ShadowSizeMeasure() override;
    bool ShadowOfWholePicture() override { return true; }

private:
    bool ColorsEqual() const { return FColors[0] == FColors[1] && FColors[1] == FColors[2]; }
    TTextParams RenderParams();
    WideString MakeKey(const TTextParams& params);
    void Render();
    double WantedRasterScale(double textHeight);
    // The fractions of a pixel at which the text's top-left corner stands on the output now.
    TFloatPoint PixelAlignment();
    double LargestScale(TVrxObjectProps* props);
    void LoadRasterized();
    WideString MainImageMetadata(const WideString& macro);
    // At most one text of a slide is its comment.
    void ClearOtherComments(TVrxObject* object);

    TRef<TMTParser> FParser;
    TRef<TStringList> FLines;
    TTextParams FParams;
    double FRasterScale = 0;
    double FScaleRatio = 1;
    double FPreviousHeight = 0;
    bool FNeedsRender = true;
    bool FIsComment = false;
    double FShowTime = 0;
    std::array<uint32_t, 3> FColors{0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    WideString FFontName;
    uint8_t FFontStyle = 0;
    uint8_t FAlignment = 1;
    int32_t FLineSpacing = 0;
    uint8_t FState = kTextNormal;
    bool FRasterize = false;
    TFloatRect FTextBounds;
    TFloatPoint FKeyOffset;
    TFloatPoint FAlignOffset; // moves the raster's glyphs onto whole output pixels
    double FLineHeight = 0;
    TByteString FRenderedText;
    TByteString FText;
    WideString FRasterizedGuid;
    WideString FTextKey;
    TVrxImage* FButton = nullptr;
};
