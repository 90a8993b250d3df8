// The playback model of one opened show, built from its project text: the options playback
// needs, the slide timing table (the show repeats endlessly in time: index n x count + k is
// slide k of pass n), the pool of transitions for random choices and the transition of each
// slide, and each slide's end action and program to run. Times are ms in doubles.
#pragma once

#include "base/SysObj2.h"
#include "base/zvIni.h"
#include "imaging/zvColors.h"
#include "show/VrxEffManager.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideRandom.h"
#include "show/zvVrxTypes2.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr uint8_t kRepeatShow = 0;
inline constexpr uint8_t kCloseAtEnd = 1;
inline constexpr uint8_t kStopAtEnd = 2;

// The times of one slide.
struct TSlideTiming {
    double Start = 0;
    double End = 0;
    double TransitionIn = 0;   // the transition into the slide
    double NextTransition = 0; // the transition out of it
    double VisibleUntil = 0;   // End + NextTransition
};

struct TSlideInfo : TSlideTiming {
    WideString SlideId;
};
using TSlideInfoList = std::vector<TSlideInfo>;

// End - start - transition-in.
double SlideStillDuration(const TSlideTiming& info);
inline void AddTimeOffset(double& field, double offset) {
    field += offset;
}

// The process's pseudo-random generator: 0..range - 1 (0 for a range below 1).
int32_t Random(int32_t range);
// Reseeds from the clock, or from the seed fixed for tests.
void Randomize();
// Tests: every reseed uses this seed; nullopt returns to the clock.
void SetFixedRandomSeed(std::optional<uint32_t> seed);
// Random(4096) x 4096 + Random(4096).
int32_t RandomSeed24();
// Reseeds, then swaps item i with item Random(count - i) for i from 0 to count - 2.
void ShuffleIntegers(std::span<int32_t> items, int32_t count);
// Reseeds, gives each pair the sort key Random(1000000) and sorts the pairs by it.
void ShufflePairs(std::span<TSlideRandomPair> pairs, int32_t count);

class TVrxSource : public TRefObject {
public:
    // Set by the engine: a slide's transition then depends only on its index (and the seed).
    bool RepeatableChoice = false;
    int32_t ChoiceSeed = 0;

    // Holds references on both; reads the options, builds the pool and the timing table. The
    // in-memory "Main" gets the screen-saver options and the design size keys.
    void Create(TFileAccessor* accessor, TIniFile* project);

    TFileAccessor* Accessor() const { return FAccessor.get(); }
    TIniFile* Project() const { return FProject.get(); }
    TVRXEffectManager* Catalogue() const { return FCatalogue.get(); }
    int32_t SlideCount() const { return FSlideCount; }
    uint8_t RepeatMode() const { return FRepeatMode; }
    double ShowLength() const { return FShowLength; }
    TFColor HiderColor() const { return FHiderColor; }
    float UnsharpAmount() const { return FUnsharpAmount; }
    double ProjectTransitionTime() const { return FProjectTransitionTime; }
    bool ScreenSaver() const { return FScreenSaver; }
    bool PauseWhenInactive() const { return FPauseWhenInactive; }
    const TSlideInfoList& Slides() const { return FSlides; }
    const std::vector<TRef<TVrxEffect>>& Pool() const { return FPool; }

    // The times of any index (-1 the empty slide before the show); answers the pass number.
    int32_t GetSlideTiming(int32_t index, TSlideTiming& timing) const;
    // The first index whose start <= t <= end, from -1 upward.
    int32_t SlideIndexAtTime(double t) const;
    // The length of the transition into slide index.
    double GetEffectTime(int32_t index);
    // The transition of slide index with its time and smoothness; nil for a cut.
    [[nodiscard]] TRef<TVrxEffect> GetSlideEffect(int32_t index, double& time, float& smoothness);
    // True for a pause or a loop at the slide's end; a loop gives the slide's still length.
    bool GetSlideEndAction(int32_t index, double& loopLength) const;
    bool GetSlideRunApp(int32_t index, WideString& fileName) const;

    void BuildEffectPool();
    [[nodiscard]] TRef<TVrxEffect> PickPoolEffect(int32_t slideIndex);
    [[nodiscard]] TRef<TVrxEffect> MakeEffectFromProp(const TEffectProp* definition, int32_t slideIndex);

private:
    void ReadOptions();
    void BuildSlideTimes();
    WideString SlideIdOf(int32_t index) const;
    // By kind code: 0 and 1 a pool choice, 3 none, 2 and 4..13 the kind's reader, any other the
    // first allowed variant of a custom definition.
    [[nodiscard]] TRef<TVrxEffect> EffectForCode(int32_t code, const TEffectProp* prop, int32_t slideIndex);
    // The kind-12 effect of the first allowed variant, or nil.
    [[nodiscard]] TRef<TVrxEffect> MakeCustomEffect(const TEffectProp* prop, int32_t variant) const;
    [[nodiscard]] TRef<TVrxEffect> FirstCustomEffect(const TEffectProp* prop) const;
    int32_t ChooseVariant(int32_t slideIndex, int32_t variantCount);

    TRef<TVRXEffectManager> FCatalogue;
    TRef<TIniFile> FProject;
    TRef<TFileAccessor> FAccessor;
    TIniSection* FMain = nullptr;
    TSlideInfoList FSlides;
    int32_t FSlideCount = 0;
    uint8_t FRepeatMode = kRepeatShow;
    double FShowLength = 0;
    bool FDirectionParity = false;
    int32_t FPoolCounter = 0;
    TFColor FHiderColor;
    float FUnsharpAmount = 0;
    double FProjectTransitionTime = 0;
    std::vector<TRef<TVrxEffect>> FPool;
    std::vector<int32_t> FPoolOrder;
    bool FScreenSaver = false;
    bool FPauseWhenInactive = true;
    bool FManualShow = false;
};
