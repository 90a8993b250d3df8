/*
 * Turns a project's sections into a slide timetable and picks the transitions that lead into the
 * slides. Create runs its steps in order: the options first, since they make the catalogue and set
 * the slide count and repeat mode, then the transition pool and the timetable. Time lookups work
 * on one pass of the table and shift it by whole show lengths. Transition lookups go from a
 * slide's catalogue entry to a kind code, which leads to a reader, a custom definition or a draw
 * from the shuffled pool. The draws share one process-wide generator behind a lock, while the pool
 * counter and direction parity belong to the source and have none.
 */
#include "show/zvVrxSource2.h"

#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zpTime.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"
#include "text/zvWideStringUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace {

// The sentinel slides before the show.
constexpr double kBeforeShowStart = -1073741823;
// GetSlideTiming lets index -1 run from kBeforeShowStart to 0, and gives any lower index the span
// between the two sentinels.
constexpr double kLongBeforeShowStart = -2147483647;

// Guards both the generator and the fixed seed. It is not recursive, so no function here may call
// Random or Randomize while holding it.
std::mutex gRandomLock;
std::mt19937 gRandom;
std::optional<uint32_t> gFixedSeed;

double TextToFloat(const WideString& text) {
    return WideToByteString(text).ToFloatDef(0, INT32_MAX, 0);
}

// The boolean ranges whose flags make a transition's variants: an action group and a direction
// group for the kinds with both, else one group.
struct TVariantGroups {
    int32_t First = 0;
    int32_t FirstCount = 0;
    int32_t SecondCount = 0; // directions after the first group; 0 for one group
};

// The counts are lengths of consecutive runs in Booleans: an hourhand has actions at 0 and 1 and
// directions at 2 to 10. Flags past the runs, such as those of a flip after the fourth, take no
// part in the choice and stay as they are.
TVariantGroups VariantGroupsOf(const TVrxEffect& effect) {
    const int32_t size = int32_t(effect.Booleans.size());
    switch (effect.Kind) {
    case kEffectHourhand:
        return {0, 2, 9};
    case kEffectShapes:
        return {0, 2, 3};
    case kEffectCurling:
        return {0, 2, 8};
    case kEffectFlip:
        return {0, std::min(size, 4), 0};
    default:
        return {0, size, 0};
    }
}

// Answers the positions of the set flags in ascending order, not their values. The size test lets
// an effect carry fewer flags than its kind's groups cover.
std::vector<int32_t> SetFlags(const TVrxEffect& effect, int32_t first, int32_t count) {
    std::vector<int32_t> set;
    for (int32_t i = first; i < first + count && size_t(i) < effect.Booleans.size(); ++i)
        if (effect.Booleans[size_t(i)])
            set.push_back(i);
    return set;
}

void ClearFlags(TVrxEffect& effect, int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count && size_t(i) < effect.Booleans.size(); ++i)
        effect.Booleans[size_t(i)] = 0;
}

// Keeps only the flags of variant v: its action and direction, or its one flag.
void ReduceToVariant(TVrxEffect& effect, int32_t v) {
    const TVariantGroups groups = VariantGroupsOf(effect);
    std::vector<int32_t> first = SetFlags(effect, groups.First, groups.FirstCount);
    if (groups.SecondCount == 0) {
        ClearFlags(effect, groups.First, groups.FirstCount);
        if (!first.empty())
            effect.Booleans[size_t(first[size_t(v) % first.size()])] = 1;
    } else {
        const int32_t second = groups.First + groups.FirstCount;
        // Both groups must be read before the clearing below, which wipes the flags the choice is
        // made from.
        std::vector<int32_t> directions = SetFlags(effect, second, groups.SecondCount);
        ClearFlags(effect, groups.First, groups.FirstCount + groups.SecondCount);
        if (!first.empty() && !directions.empty()) {
            // Numbers the action and direction pairs row by row. With actions {0, 1}, directions
            // {2, 5, 7} and v = 4, the pair is 4 of 6, so action 4 / 3 = 1 and direction 4 % 3 = 1
            // keep flags 1 and 5.
            const size_t pair = size_t(v) % (first.size() * directions.size());
            effect.Booleans[size_t(first[pair / directions.size()])] = 1;
            effect.Booleans[size_t(directions[pair % directions.size()])] = 1;
        }
    }
    effect.VariantCount = 1;
}

// The remainder in C++ takes the sign of the value, so -7 % 3 is -1 and is lifted to 2 here. The
// modulus must be positive.
int32_t NonNegativeMod(int64_t value, int32_t modulus) {
    const int64_t r = value % modulus;
    return int32_t(r < 0 ? r + modulus : r);
}

} // namespace

// ---- random choices

int32_t Random(int32_t range) {
    // A distribution whose upper bound lies below its lower one is undefined, so an empty range
    // must be answered before it is built.
    if (range < 1)
        return 0;
    std::lock_guard lock(gRandomLock);
    return std::uniform_int_distribution<int32_t>(0, range - 1)(gRandom);
}

void Randomize() {
    std::lock_guard lock(gRandomLock);
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Folds both halves of the 64-bit tick count into the 32-bit seed, so the high bits count too.
    gRandom.seed(gFixedSeed ? *gFixedSeed : uint32_t(ticks) ^ uint32_t(uint64_t(ticks) >> 32));
}

void SetFixedRandomSeed(std::optional<uint32_t> seed) {
    {
        std::lock_guard lock(gRandomLock);
        gFixedSeed = seed;
    }
    // Randomize takes the same lock, so the block above has to release it first.
    Randomize();
}

int32_t RandomSeed24() {
    // The first draw is stored because the operands of + have no fixed order of evaluation. In one
    // expression, a fixed seed could give different results. Draws of 2 and 5 make 2 * 4096 + 5 =
    // 8197.
    const int32_t high = Random(4096);
    return high * 4096 + Random(4096);
}

void ShuffleIntegers(std::span<int32_t> items, int32_t count) {
    // This restarts the generator for the whole process, not just for this list. Under a fixed
    // seed, two shuffles of the same length make the same swaps if no other thread draws in
    // between.
    Randomize();
    count = std::min(count, int32_t(items.size()));
    for (int32_t i = 0; i < count - 1; ++i)
        std::swap(items[size_t(i)], items[size_t(Random(count - i))]);
}

void ShufflePairs(std::span<TSlideRandomPair> pairs, int32_t count) {
    Randomize();
    count = std::min(count, int32_t(pairs.size()));
    for (int32_t i = 0; i < count; ++i)
        pairs[size_t(i)].SortKey = Random(1000000);
    // A selection sort that moves the largest key of the first k pairs to place k - 1, so the keys
    // end up ascending. Equal keys may change their order, and another sort could settle ties
    // differently and so change the result for a fixed seed.
    for (int32_t k = count; k >= 2; --k) {
        int32_t largest = 0;
        for (int32_t j = k - 1; j >= 1; --j)
            if (pairs[size_t(j)].SortKey > pairs[size_t(largest)].SortKey)
                largest = j;
        std::swap(pairs[size_t(largest)], pairs[size_t(k - 1)]);
    }
}

// A slide from 5000 to 9000 with a transition of 1500 stands still for 2500. In the table the
// result is not negative, because BuildSlideTimes cuts TransitionIn to the slide's length.
double SlideStillDuration(const TSlideTiming& info) {
    return info.End - info.Start - info.TransitionIn;
}

// ---- TVrxSource

void TVrxSource::Create(TFileAccessor* accessor, TIniFile* project) {
    ZV_ASSERT(accessor && project);
    FAccessor = TRef<TFileAccessor>::Share(accessor);
    FProject = TRef<TIniFile>::Share(project);
    ReadOptions();
    BuildEffectPool();
    BuildSlideTimes();
}

void TVrxSource::ReadOptions() {
    FMain = FProject->FindSection(u"Main");
    if (!FMain)
        FMain = FProject->AddSection(u"Main");
    for (const char16_t* key : {u"opt_scr_width", u"opt_scr_height"})
        if (!FMain->FindItem(key))
            FMain->AddItem(key);
    FCatalogue =
        MakeRef<TVRXEffectManager>(FProject.get(), TIniItem::GetInteger(FMain->FindItem(u"opt_scr_width"), 1920),
                                   TIniItem::GetInteger(FMain->FindItem(u"opt_scr_height"), 1080));
    FScreenSaver = LowerCase(ExtractFileExt(ProgramFileName())) == u".scr";
    // The forced values must be written before the reads below, or a screen saver would take its
    // repeat mode from the project.
    if (FScreenSaver) {
        for (const char16_t* key : {u"opt_ssaver", u"opt_hidecursor", u"opt_scr_full"})
            FMain->WriteString(key, u"1");
        FMain->WriteString(u"opt_repeat", u"repeat");
    } else {
        FMain->WriteString(u"opt_ssaver", u"0");
    }
    FPauseWhenInactive = FMain->ReadBool(u"opt_pausewheninactive", true);
    // The order must match kRepeatShow, kCloseAtEnd and kStopAtEnd, since the index found is
    // stored as the mode.
    static constexpr std::u16string_view kRepeatModes[] = {u"repeat", u"close", u"stop"};
    FRepeatMode = uint8_t(TIniItem::GetEnumIndex(FMain->FindItem(u"opt_repeat"), kRepeatModes, kRepeatShow, true));

    FSlideCount = ProjectSlideCount(FProject.get());
    if (FSlideCount == 0)
        GetLog()->Write(u"The show has no slides");

    const uint32_t hider = uint32_t(TIniItem::GetInteger(FMain->FindItem(u"opt_scr_hidercolor"), 0));
    // Splits the number into its three low bytes, highest first: 0x102030 gives 0x10, 0x20 and
    // 0x30. Anything above bit 23 is dropped.
    FHiderColor = TFColor{uint8_t(hider >> 16), uint8_t(hider >> 8), uint8_t(hider)};
    FUnsharpAmount = float(TIniItem::GetFloat(FMain->FindItem(u"opt_scr_unsharpamount"), 0));
    FManualShow = FMain->ReadBool(u"opt_manualshow", false);
}

WideString TVrxSource::SlideIdOf(int32_t index) const {
    const TIniSection* section = GetSlideSection(FProject.get(), index);
    if (!section)
        return WideString();
    const WideString id = section->ReadString(u"slideid", WideString());
    // A slide without an id of its own goes by its picture's file name, without folder and
    // extension.
    return id.empty() ? ChangeFileExt(ExtractLastName(section->ReadString(u"Picture", WideString())), u"") : id;
}

void TVrxSource::BuildSlideTimes() {
    FSlides.assign(size_t(FSlideCount), TSlideInfo());
    const TIniSection* times = FProject->FindSection(u"Times");
    double prev = 0;
    for (int32_t i = 0; i < FSlideCount; ++i) {
        // The items are numbered from 1 and hold the slides' end times. A missing one counts as 0,
        // so after a slide with a later end it is raised to that end below and the slide gets no
        // length.
        double t = TIniItem::GetInteger(times ? times->FindIndexedItem(u"opt_synchpos", i + 1) : nullptr, 0);
        if (t < prev) {
            GetLog()->WriteInt(u"Incorrect time: the end of slide ", i + 1, u" lies before the previous one");
            t = prev;
        }
        TSlideInfo& info = FSlides[size_t(i)];
        info.Start = prev;
        info.End = t;
        // A transition cannot outlast its own slide: with 3000 set for a slide of 1000,
        // TransitionIn is 1000.
        info.TransitionIn = std::min(GetEffectTime(i), t - prev);
        // For the last slide this asks for index FSlideCount, which wraps to the first slide in a
        // repeating show and gives 0 otherwise. The time is not cut to the next slide's length.
        info.NextTransition = GetEffectTime(i + 1);
        info.VisibleUntil = t + info.NextTransition;
        info.SlideId = SlideIdOf(i);
        FShowLength = t;
        prev = t;
    }
}

double TVrxSource::GetEffectTime(int32_t index) {
    if (FSlideCount == 0 || index < 0 || (FRepeatMode != kRepeatShow && index >= FSlideCount))
        return 0;
    return FCatalogue->GetSlideEffectTime(index % FSlideCount);
}

int32_t TVrxSource::GetSlideTiming(int32_t index, TSlideTiming& timing) const {
    if (index == -1) {
        const double first = FSlideCount > 0 ? FSlides[0].TransitionIn : 0;
        // The empty slide ends at 0 but stays visible while the first slide's transition runs.
        timing = {kBeforeShowStart, 0, 0, first, first};
        return -1;
    }
    if (index < -1) {
        timing = {kLongBeforeShowStart, kBeforeShowStart, 0, 0, kBeforeShowStart};
        return -1;
    }
    if (FSlideCount == 0) {
        timing = {};
        return 0;
    }
    // With 3 slides and a show length of 12000, index 7 is slide 1 of pass 2, and its times move
    // by 24000. The two transition lengths are durations and must not be shifted.
    const int32_t loops = index / FSlideCount;
    timing = FSlides[size_t(index % FSlideCount)];
    if (loops > 0) {
        const double offset = loops * FShowLength;
        AddTimeOffset(timing.Start, offset);
        AddTimeOffset(timing.End, offset);
        AddTimeOffset(timing.VisibleUntil, offset);
    }
    return loops;
}

int32_t TVrxSource::SlideIndexAtTime(double t) const {
    // The empty slide before the show holds every time up to 0, and the earliest sentinel any
    // time before it.
    if (!(t > 0))
        return -1;
    // A show of no length holds no later time.
    if (FSlideCount == 0 || FShowLength <= 0)
        return 0;
    // The pass whose slides hold t; at a pass boundary the last slide of the earlier pass.
    const double maxLoops = double(INT32_MAX / FSlideCount);
    int32_t loops = int32_t(std::min(std::floor(t / FShowLength), maxLoops));
    // At t = 12000 with a length of 12000 the quotient is 1, but pass 0 ends exactly there, so
    // this steps back to it. The loop after it corrects a quotient that rounding left too low.
    while (loops > 0 && FSlides.back().End + (loops - 1) * FShowLength >= t)
        --loops;
    while (loops < maxLoops && FSlides.back().End + loops * FShowLength < t)
        ++loops;
    const double offset = loops * FShowLength;
    // Finds the first slide ending at or after t, so a shared boundary belongs to the earlier
    // slide. With ends 5000, 5000 and 9000, time 5000 gives slide 0 and 5001 gives slide 2,
    // passing over the slide of no length.
    const auto slide = std::lower_bound(FSlides.begin(), FSlides.end(), t,
                                        [&](const TSlideInfo& info, double time) { return info.End + offset < time; });
    if (slide == FSlides.end())
        return INT32_MAX;
    return loops * FSlideCount + int32_t(slide - FSlides.begin());
}

// ---- transitions

void TVrxSource::BuildEffectPool() {
    FPool.clear();
    FProjectTransitionTime = TextToFloat(FCatalogue->GetCatalogueTimeText());
    const int32_t count = FCatalogue->CatalogueCount(true);
    for (int32_t i = 0; i < count; ++i) {
        const TEffectProp* entry = FCatalogue->GetCatalogueEntry(i);
        if (entry->CheckState() == kCheckedNone)
            continue;
        if (FoldWideString(entry->GetKindName()) != u"custom") {
            // Index -1 keeps EffectForCode from drawing on the pool while it is being filled.
            // Entries that stand for a random choice give nil and are left out.
            if (TRef<TVrxEffect> effect = MakeEffectFromProp(entry, -1))
                FPool.push_back(std::move(effect));
            continue;
        }
        const int32_t variants = entry->VariantCount();
        for (int32_t v = 0; v < variants; ++v)
            if (entry->IsVariantChecked(v) && entry->GetSlideItem(v))
                FPool.push_back(MakeCustomEffect(entry, v));
    }
    FPoolOrder.resize(FPool.size());
    for (size_t i = 0; i < FPoolOrder.size(); ++i)
        FPoolOrder[i] = int32_t(i);
    ShuffleIntegers(FPoolOrder, int32_t(FPoolOrder.size()));
}

TRef<TVrxEffect> TVrxSource::MakeCustomEffect(const TEffectProp* prop, int32_t variant) const {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectCustom);
    effect->CustomSection = prop->GetCustomSection(variant);
    effect->CustomSectionName = TIniItem::GetName(effect->CustomSection.get());
    effect->VariantCount = 1;
    // One set flag and one variant let ReduceToVariant handle a custom effect like the others.
    effect->Booleans = {1};
    return effect;
}

TRef<TVrxEffect> TVrxSource::FirstCustomEffect(const TEffectProp* prop) const {
    const int32_t variants = prop->VariantCount();
    for (int32_t v = 0; v < variants; ++v)
        if (prop->IsVariantChecked(v))
            return MakeCustomEffect(prop, v);
    return {};
}

TRef<TVrxEffect> TVrxSource::MakeEffectFromProp(const TEffectProp* definition, int32_t slideIndex) {
    return EffectForCode(definition->GetStdIndex(), definition, slideIndex);
}

TRef<TVrxEffect> TVrxSource::EffectForCode(int32_t code, const TEffectProp* prop, int32_t slideIndex) {
    if (code == 0 || code == 1)
        return slideIndex >= 0 ? PickPoolEffect(slideIndex) : TRef<TVrxEffect>();
    if (code == 3)
        return {};
    if (code == 2 || (code >= 4 && code <= 13))
        return ReadStdEffect(code, prop);
    return FirstCustomEffect(prop);
}

// variantCount must be positive, as it is used as a modulus; PickPoolEffect checks this first. A
// single variant always gives 0.
int32_t TVrxSource::ChooseVariant(int32_t slideIndex, int32_t variantCount) {
    int32_t v = 0;
    if (RepeatableChoice) {
        // Uses no generator and leaves the parity alone, so the same index gives the same variant.
        // With index 6, seed 1, 4 variants and parity false, 6 ^ 1 = 7 gives 3; the index is even
        // and 3 is odd, so the result moves on to 0.
        v = NonNegativeMod(int64_t(slideIndex) ^ int64_t(ChoiceSeed), variantCount);
        if (((slideIndex & 1) ^ int32_t(FDirectionParity)) != (v & 1))
            v = (v + 1) % variantCount;
        return v;
    }
    v = Random(variantCount);
    // Parity false wants an odd variant, true an even one, so that choices alternate direction.
    const bool wantsEven = FDirectionParity;
    if (((v & 1) == 0) != wantsEven)
        v = (v + 1) % variantCount;
    FDirectionParity = !FDirectionParity;
    return v;
}

TRef<TVrxEffect> TVrxSource::PickPoolEffect(int32_t slideIndex) {
    const int32_t n = int32_t(FPool.size());
    if (n == 0)
        return {};
    int32_t position = 0;
    if (RepeatableChoice) {
        // Taken from the index, without the counter or a new shuffle, so asking again for a slide
        // finds the same entry while the pool order stands.
        position = NonNegativeMod(slideIndex, n);
    } else {
        // Each run of n draws goes once through the order, and position 0 shuffles it anew for the
        // next run. The counter returns to 0 before it could overflow.
        position = FPoolCounter++ % n;
        if (FPoolCounter == INT32_MAX)
            FPoolCounter = 0;
        if (position == 0)
            ShuffleIntegers(FPoolOrder, n);
    }
    const TVrxEffect& entry = *FPool[size_t(FPoolOrder[size_t(position)])];
    if (entry.VariantCount <= 0) {
        GetLog()->Write(u"A pooled transition has no variant");
        return {};
    }
    // The pool entry must keep all its flags for later draws, so the reduction works on a copy.
    TRef<TVrxEffect> effect = entry.Clone();
    ReduceToVariant(*effect, ChooseVariant(slideIndex, entry.VariantCount));
    return effect;
}

TRef<TVrxEffect> TVrxSource::GetSlideEffect(int32_t index, double& time, float& smoothness) {
    time = 0;
    smoothness = 0;
    if (FSlideCount == 0 || index < 0)
        return {};
    index %= FSlideCount;
    const TEffectProp* prop = FCatalogue->GetSlideEntry(index);
    if (!prop || prop->IsChainBroken())
        return {};
    time = TextToFloat(prop->GetValueText(u"time"));
    smoothness = float(TextToFloat(prop->GetValueText(u"smoothline")));
    // A catalogue child is dispatched by its own kind code (its name may be anything); a name
    // without a child by the built-in and kind names, any other being a cut.
    const TEffectProp* child = prop->Definition();
    const int32_t code = child ? child->GetStdIndex() : StdIndexOfName(prop->GetName());
    // A negative code passes only with a child, where EffectForCode falls through to the first
    // allowed custom variant.
    TRef<TVrxEffect> effect = child || code >= 0 ? EffectForCode(code, prop, index) : TRef<TVrxEffect>();
    if (code == 0 || code == 1) {
        // Code 0 takes the project's transition time, while code 1 keeps the time read from the
        // slide's entry. Both use the smoothness of the effect drawn.
        if (code == 0)
            time = FProjectTransitionTime;
        smoothness = effect ? float(effect->Smoothness) : 0;
    }
    if (!effect) {
        time = 0;
        return {};
    }
    if (effect->Kind == kEffectMosaic)
        effect->Integers.push_back(RepeatableChoice ? (index ^ ChoiceSeed) : RandomSeed24());
    // A transition of no length is a cut. Smoothness is not reset here, so it has no meaning when
    // the result is nil.
    if (time == 0)
        return {};
    return effect;
}

bool TVrxSource::GetSlideEndAction(int32_t index, double& loopLength) const {
    loopLength = 0;
    // Unlike the timing lookups this does not wrap, so an index from a later pass must first be
    // reduced to its slide.
    if (index < 0 || index >= FSlideCount)
        return false;
    const TIniSection* section = GetSlideSection(FProject.get(), index);
    const TIniItem* item = section ? section->FindItem(u"Pers_EndAction") : nullptr;
    // A missing item means no action even in a manual show. Only an item that is present but empty
    // falls back to FManualShow below.
    if (!item)
        return false;
    const WideString action = LowerCase(TIniItem::GetString(item));
    if (action == u"loop") {
        loopLength = SlideStillDuration(FSlides[size_t(index)]);
        return true;
    }
    return action == u"pause" || (action.empty() && FManualShow);
}

// fileName is filled in even when the answer is false, so the result decides whether it applies.
// The switch has to be exactly "1".
bool TVrxSource::GetSlideRunApp(int32_t index, WideString& fileName) const {
    const TIniSection* section = GetSlideSection(FProject.get(), index);
    fileName = section ? section->ReadString(u"RunAppFN", WideString()) : WideString();
    return section && section->ReadString(u"Pers_RunApp", WideString()) == u"1" && !fileName.empty();
}
