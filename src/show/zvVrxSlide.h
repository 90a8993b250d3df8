// The root object of one slide. It owns the slide's timing, its background and the camera-related
// depth factor, measures the on-screen sizes of its objects once (the preload) and answers mouse
// events for the whole tree.
#pragma once

#include "platform/winInputCodes.h"
#include "show/VrxActionTypes.h"
#include "show/zvVrxObjects4.h"
#include "show/zvVrxTypes2.h"

#include <deque>

class TIniSection;

// The tangent of 30 degrees: the depth factor without a camera in front of the screen.
constexpr float kDefaultDepthFactor = 0.57735f;

constexpr uint8_t kBackgroundSolid = 0;
constexpr uint8_t kBackgroundHGradient = 1;
constexpr uint8_t kBackgroundVGradient = 2;
constexpr uint8_t kBackgroundImage = 3;

struct TSlideBackground {
    uint8_t Style = kBackgroundSolid;
    WideString File;
    float Size = 100;    // percent
    uint32_t Color1 = 0; // 24-bit RGB
    uint32_t Color2 = 0;
};

// The left button's code and shift bit (the mouse kinds come with the input codes).
constexpr int32_t kMouseLeft = 1;
constexpr uint32_t kShiftLeftHeld = 16;

class TVrxSlide : public TVrxObject {
public:
    // The host must be given.
    void Create(TVrxSlideHost* host, int32_t loopIndex);
    void Dispose() override;

    // Reads the slide's times from "Times", its background from the section (or the show's
    // default from "Main") and its object tree from the section's block of type "Root". With
    // copy the slide reads and keeps its own copies of the three; with keepTimes the start and
    // end set before stay.
    void Load(TIniSection* main, TIniSection* section, TIniSection* times, bool copy, int32_t index, double inLength,
              double outLength, bool keepTimes);

    void Draw(TDeviceDrawer* drawer) override;
    void UpdateLayout(bool recursive) override;
    double GetSlideTime(int type) override;
    TFloatPoint GetParentSize() override { return Size(); }
    const TFrame3D& GetParentTransform() override { return FCentreFrame; }
    bool PointInside(const TFloatPoint&, TFloatPoint&) override { return false; }
    void SetTime(double t, bool recursive) override;
    TVrxSlideHost* GetHost() override { return FHost.get(); }
    void PrepareDevice(TDeviceDrawer* drawer) override;
    void ReleaseDeviceResources(TDeviceDrawer* drawer) override;
    void SetTimeAndLayout(double t, bool recursive) override;
    double GetOpacityScale() override { return 100; }
    float GetDepthFactor() override { return FDepthFactor; }
    bool IsEffectSlide() override { return FEffectSlide; }
    int32_t GetSlideIndex() override { return FSlideIndex; }
    int32_t GetLoopIndex() override { return FLoopIndex; }
    TVrxObject* GetMainImage() override;
    bool IsInsidePreload() override { return FInsidePreload; }
    void RunPreload() override { Preload(false); }

    void SetBackgroundStyle(uint8_t style);
    void SetBackgroundColor(uint32_t color);
    void SetBackgroundColor2(uint32_t color);
    void SetBackgroundFile(const WideString& file);
    void SetBackgroundSize(float size);
    const TSlideBackground& Background() const { return FBackground; }

    // The object hit by the event, or nil; action receives what a click on it asks for.
    TVrxObject* MouseEvent(uint32_t shift, float x, float y, int32_t kind, int32_t button, WideString& action,
                           bool enabled);
    // Every button and text of the tree back to its normal state.
    void ResetHover();
    // Measures the largest on-screen sizes of the objects over the slide's key frames, once; a
    // re-measure measures again and has the texts whose on-screen size changed render anew.
    void Preload(bool remeasure);

    // Where the slide lies on the output.
    void SetCentre(const TFloatPoint& centre);
    // The slide is laid out in design units; this factor (output pixels per design unit) takes
    // it and every object on it to the output, once, whatever its key frames scale.
    void SetOutputScale(const TFloatPoint& factor) { FOutputScale = factor; }
    TFloatPoint OutputScale() override { return FOutputScale; }
    void SetTiming(double start, double end, double inLength, double outLength);
    // The background keys of the section, else the show's default from "Main".
    void ReadBackground(TIniSection* main, TIniSection* section);
    // The transition into the slide; nil for none.
    void SetTransition(TRef<TVrxFilter> transition) { FTransition = std::move(transition); }
    TVrxFilter* Transition() const { return FTransition.get(); }
    void SetEffectSlide(bool value) { FEffectSlide = value; }
    // The producer that made the slide, held so that it lives as long as its slides.
    void SetProducer(TRefObject* producer) { FProducer = TRef<TRefObject>::Share(producer); }
    TRefObject* Producer() const { return FProducer.get(); }
    // A background drawn over the first one with the mix factor (0 .. 1); used by effect slides.
    void SetSecondBackground(const TSlideBackground& background, float mix);
    const TSlideBackground& SecondBackground() const { return FSecondBackground; }
    float SecondMix() const { return FSecondMix; }
    // The slides whose objects an effect slide shows over its first and second background; nil
    // leaves a source unchanged. Not held: they are set again for every frame and cleared after it.
    void SetSourceSlides(TVrxSlide* first, TVrxSlide* second);
    void ClearSourceSlides() { FSources = {nullptr, nullptr}; }
    TVrxSlide* SourceSlide(int32_t index) const { return FSources[size_t(index)]; }
    double LocalTime() const { return FLocalTime; }
    int32_t LoopIndex() const { return FLoopIndex; }
    bool Preloaded() const { return FPreloaded; }

private:
    // A custom transition makes its effect slide early and prepares it on the drawer.
    void PrepareCustomTransition(TDeviceDrawer* drawer);
    void DrawBackgrounds(TDeviceDrawer* drawer);
    void DrawBackground(TDeviceDrawer* drawer, const TSlideBackground& background, uint8_t alpha);
    // The objects of a source slide, drawn unshifted on an effect slide.
    void DrawSource(TDeviceDrawer* drawer, TVrxSlide* source);
    // The background picture scaled for its drawn size, cached; nil without one.
    TImage* BackgroundImage(const TSlideBackground& background, TFloatPoint& drawnSize);
    // Keeps the picture (nil for one that failed to load) among the last two; gives it back.
    TImage* RememberBackground(const WideString& name, TRef<TImage> image);
    void MeasureTree(TVrxObject* object);
    void ApplyPixelSizes(TVrxObject* object, float cameraZ, bool remeasure);

    TRef<TVrxSlideHost> FHost;
    TRef<TIniSection> FMainCopy, FSectionCopy, FTimesCopy;
    double FLocalTime = 0;
    TDeviceDrawer* FPreparedOn = nullptr;
    bool FPreloaded = false;
    std::deque<std::pair<WideString, TRef<TImage>>> FBackgroundImages; // at most two, nil when failed
    TSlideBackground FBackground;
    TSlideBackground FSecondBackground;
    float FSecondMix = 0;
    std::array<TVrxSlide*, 2> FSources{};
    bool FInsidePreload = false;
    double FSavedTime = 0;
    double FLayoutTime = -1e300;
    float FDepthFactor = kDefaultDepthFactor;
    int32_t FLoopIndex = 0;
    int32_t FSlideIndex = 0;
    TFloatPoint FCentre;
    TFloatPoint FOutputScale{1, 1};
    TFrame3D FCentreFrame;
    double FStart = 0;
    double FEnd = 0;
    double FInLength = 0;
    double FOutLength = 0;
    bool FEffectSlide = false;
    TRef<TVrxFilter> FTransition;
    TRef<TRefObject> FProducer;
};
