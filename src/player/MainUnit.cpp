#include "player/MainUnit.h"

#include "base/zpStringUtils.h"
#include "base/zvCommandLine.h"
#include "base/zvFileUtils.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSource2.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kPrevSlideGuard = 500; // ms
constexpr int32_t kEndless = 2147483646; // the last index of a repeating show

int32_t RoundMs(double value) {
    return int32_t(std::nearbyint(value));
}

TSlideTiming TimingOf(const TVrxSource* source, int32_t index) {
    TSlideTiming timing;
    source->GetSlideTiming(index, timing);
    return timing;
}

// The slide's start behind its transition-in.
int32_t ShownFrom(const TVrxSource* source, int32_t index) {
    const TSlideTiming timing = TimingOf(source, index);
    return RoundMs(timing.Start + timing.TransitionIn);
}

} // namespace

bool HasRawArgument(TStringList* words, std::u16string_view text) {
    for (int32_t i = 0; words && i < words->Count(); ++i)
        if (words->Get(i) == text)
            return true;
    return false;
}

bool GetSwitchValue(TCommandsStorage* store, std::u16string_view name, int32_t index, WideString& value) {
    TCommand* command = store ? store->FindCommand(LowerCase(name)) : nullptr;
    TCommandItem* item = command ? command->GetItem(index) : nullptr;
    if (!item)
        return false;
    value = item->Text;
    return true;
}

bool GetCommandLineValue(std::u16string_view name, int32_t index, WideString& value) {
    return GetSwitchValue(Commands(), name, index, value);
}

int32_t GetStartPosition(TCommandsStorage* store, bool& isTime) {
    isTime = false;
    WideString text;
    if (!GetSwitchValue(store, u"slide", 0, text)) {
        if (!GetSwitchValue(store, u"time", 0, text))
            return 0;
        isTime = true;
    }
    const int32_t value = StrToIntDef(text, 0);
    return value > 0 ? value - 1 : 0;
}

bool SameFileName(std::u16string_view a, std::u16string_view b) {
    return LowerCase(a) == LowerCase(b);
}

WideString NormalizePathDelimiters(const WideString& path) {
    WideString result = path;
    std::replace(result.begin(), result.end(), u'\\', u'/');
    return result;
}

WideString ResolveShowPath(const WideString& file) {
    const TReplacePair& pair = ReplacePair();
    if (SameFileName(file, pair.ExeFileName) && !pair.ProjectPath.empty())
        return file;
    const WideString extension = LowerCase(ExtractFileExt(file));
    if (extension != u".app")
        return file;
    const WideString stored = CombinePath(CombinePath(CombinePath(file, u"Contents"), u"Resources"), u"slideshow.dat");
    return FileExists(stored) ? stored : ChangeFileExt(file, u".vxshow");
}

WideString EnsurePrefix(std::initializer_list<std::u16string_view> prefixes, const WideString& text) {
    const WideString lowered = LowerCase(text);
    for (std::u16string_view prefix : prefixes)
        if (std::u16string_view(lowered).starts_with(LowerCase(prefix)))
            return text;
    return WideString(*prefixes.begin()) + text;
}

bool IsEndIndex(const TVrxSource* source, int32_t index) {
    return source->RepeatMode() != kRepeatShow && index == source->SlideCount();
}

int32_t SlideStartTime(const TVrxSource* source, int32_t index) {
    index = std::max(index, 0);
    const TSlideTiming timing = TimingOf(source, index);
    const int32_t start = RoundMs(timing.Start);
    return timing.TransitionIn == 0 && !IsEndIndex(source, index) ? start + 1 : start;
}

int32_t FindSlideByName(const TVrxSource* source, const WideString& name) {
    const TSlideInfoList& slides = source->Slides();
    for (size_t i = 0; i < slides.size(); ++i)
        if (slides[i].SlideId == name)
            return int32_t(i);
    return -1;
}

int32_t NextSlideTime(const TVrxSource* source, double t, bool paused) {
    const int32_t last = source->RepeatMode() != kRepeatShow ? source->SlideCount() - 1 : kEndless;
    int32_t index = std::min(source->SlideIndexAtTime(t), last);
    TSlideTiming timing;
    int32_t start = 0;
    do {
        ++index;
        timing = TimingOf(source, index);
        start = RoundMs(timing.Start);
    } while (start <= t && index < last);
    if (timing.TransitionIn == 0 && !IsEndIndex(source, index))
        return start + 1;
    return paused ? start + RoundMs(timing.TransitionIn) : start;
}

int32_t PrevSlideTime(const TVrxSource* source, double t) {
    int32_t index = source->SlideIndexAtTime(t);
    if (t < TimingOf(source, index).End && --index <= 0)
        return 0;
    const int32_t shown = ShownFrom(source, index);
    if (t - shown >= kPrevSlideGuard)
        return shown;
    if (--index <= 0)
        return 0;
    return ShownFrom(source, index);
}
