// A slide used as a transition: the filter of a custom transition holds an effect slide made from
// the transition's section, whose pictures show the outgoing and the incoming slide while its own
// animation runs over the transition. The creator is installed into the transition factory at start.
#pragma once

#include "render/zvDrawFilter.h"
#include "show/zvVrxSlide.h"

class TIniSection;
class TSlideProducer;

// Background modes of "CustomEffBg": the effect slide takes the background of the outgoing slide,
// of the incoming slide, or both.
constexpr int32_t kEffectBgOutgoing = 1;
constexpr int32_t kEffectBgIncoming = 2;
constexpr int32_t kEffectBgBoth = 3;

class TRealSlideFilter : public TSlideEffFilter {
public:
    // Reads "TransparentBg" and "CustomEffBg" from the section; holds the effect slide.
    void Create(TIniSection* section, TRef<TVrxSlide> slide);
    void Dispose() override;

    TDrawItem* EffectSlide() override { return FSlide.get(); }
    void AfterDraw(TDeviceDrawer* drawer) override;
    // Every picture of the effect slide that shows the outgoing (role 1) or the incoming slide
    // (role 2) gets slide target A or B in its picture's tag list.
    void BindEffectImages(TDrawerEffecter* executor) override;
    // Takes one device texture out of every picture's tag list and forgets the source slides.
    void UnbindEffectImages() override;
    void PrepareDevice(TDeviceDrawer* drawer) override;
    void SetProgress(float progress) override;
    // Copies the backgrounds and source slides that the background mode asks for.
    void SetSlides(TDrawItem* outgoing, TDrawItem* incoming) override;

    TVrxSlide* Slide() const { return FSlide.get(); }
    int32_t BackgroundMode = 0;
    float LastProgress = 0;

private:
    TRef<TVrxSlide> FSlide;
};

// The custom-effect creator: the item must be a slide made by a slide producer; without a section
// the transition is a crossfade.
[[nodiscard]] TRef<TDrawFilter> CreateSlideEffect(TDrawItem* item, TIniSection* section, bool fixedSize);
// The producer that makes the effect slides; nil before the first one.
TSlideProducer* SharedEffectProducer();

// Installs the creator; the finalization takes it out and frees the shared producer.
void InitSlideEffect();
void DoneSlideEffect();
