// The show time, the slide producer and the slide cache. The slide loader thread owns the
// producer and the cache: every update builds at most one missing slide container around the
// current show time, the slide under the time first, and the engine draws the containers.
#pragma once

#include "show/zvVrxSlide.h"
#include "show/zvVrxSource2.h"

#include <atomic>
#include <functional>
#include <utility>

// The current show time: written by the engine, read by every thread without a lock.
class TTiming : public TRefObject {
public:
    double GetTime() const { return Time.load(std::memory_order_relaxed); }

    std::atomic<double> Time{0};     // ms
    std::atomic<double> NextTime{0}; // ms
};

// One produced slide with its timing, loop offset and transition, as the engine receives it.
class TDrawContainer : public TRefObject {
public:
    void Dispose() override;
    // The slide at t minus the loop offset, the transition at t minus the container's start.
    void SetTime(double t);

    TRef<TTiming> Timing;
    TRef<TVrxSlide> Slide; // nil when building the slide failed
    TSlideTiming SlideTiming;
    double LoopOffset = 0;
    TVrxFilter* Transition = nullptr; // the slide's
    int32_t SlideIndex = 0;
};

// A dialog slide: drawn over the show with its own fade.
class TVrxDialog : public TVrxSlide {
public:
    void Draw(TDeviceDrawer* drawer) override;
    double GetOpacityScale() override { return Fade; }

    WideString DialogName;
    float Fade = 0;
    bool Pause = true;
};

class TSlideProducer : public TRefObject {
public:
    // Without a host the producer makes and owns one over the source's accessor.
    void Create(TVrxSource* source, TVrxSlideHost::TEffectResourceProc effectResource, TVrxSlideHost* host);
    void Dispose() override;

    void Configure(const TSize& window, bool cover, float hScale, float vScale);
    void SetWindowSize(const TSize& window);
    void SetShowSize(const TSize& size);
    bool IsCoverMode() const { return FScaleMode == 1; }
    // What Configure and SetWindowSize gave.
    TSize WindowSize() const { return FWindow; }
    float HScale() const { return FHScale; }
    float VScale() const { return FVScale; }
    TSize ShowSize() const { return FDesignSize; }
    // The slide centred in the window, clipped to it; false (and an empty rectangle) when nothing is left.
    bool GetSlideRect(TRect& rect) const;
    TSize GetSlideSize() const;
    TSize SlideSize() const { return FSlideSize; }
    void GetCamera(TViewRecord& view) const;
    TIniSection* FindSection(const WideString& name) const;
    void GetTiming(int32_t index, TSlideTiming& timing) const;
    // The slide under t and the one whose transition is running into it (the same when none).
    std::pair<int32_t, int32_t> FindSlidesAt(double t);

    [[nodiscard]] TRef<TVrxSlide> MakeSlide(int32_t index, int32_t loopCount);
    [[nodiscard]] TRef<TDrawContainer> MakeContainer(int32_t index);
    [[nodiscard]] TRef<TVrxDialog> MakeDialog(const WideString& name);
    [[nodiscard]] TRef<TVrxSlide> MakeCustomSlide(TIniSection* section);

    TVrxSlideHost* Host() const { return FHost.get(); }
    TVrxSource* Source() const { return FSource.get(); }
    TRef<TTiming> CurrentTiming;

private:
    void UpdateSlideSize();
    // A slide is laid out in design units, so every object keeps its share of the slide at any
    // output size; its output scale (output / design, applied once by its matrix) takes it to
    // pixels. A design side of 0 lays out in the pixels of the slide at the producer's scale.
    TFloatPoint SlideUnits() const;
    // The slide's size in design units and its centre in the window.
    void Place(TVrxSlide* slide);
    // The output scale that maps the slide's design units onto its pixels.
    void ApplyDesignScale(TVrxSlide* slide);
    TIniSection* Main() const { return FindSection(u"Main"); }
    TIniSection* DialogSection(const WideString& name) const;

    TRef<TVrxSource> FSource;
    TSize FWindow;
    float FHScale = 100;
    float FVScale = 100;
    double FAspect = 16.0 / 9;
    int32_t FScaleMode = 0;
    TFloatPoint FCentre;
    TSize FSlideSize;
    TSize FDesignSize{1920, 1080};
    bool FFixedSize = false;
    int32_t FIndex = 0;
    TRef<TVrxSlideHost> FHost;
};

class TSlideCache : public TRefObject {
public:
    using TAddedProc = std::function<void(TSlideCache* cache, TDrawContainer* container)>;
    using TChangedProc = std::function<void(TSlideCache* cache)>;

    void Create(TSlideProducer* producer, int32_t windowSize);
    void Dispose() override;

    // Drops the containers outside the window from the slide under t and builds the lowest
    // missing one; true when one was built.
    bool Update(double t);
    void Clear();

    int32_t Count() const { return int32_t(FContainers.size()); }
    TDrawContainer* Container(int32_t i) const { return FContainers[size_t(i)].get(); }
    TSlideProducer* Producer() const { return FProducer.get(); }

    TAddedProc OnAdded;
    TChangedProc OnChanged;

private:
    TRef<TSlideProducer> FProducer;
    int32_t FWindowSize = 3;
    std::vector<TRef<TDrawContainer>> FContainers; // by ascending slide index, at most three
};
