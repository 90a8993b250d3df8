/*
 * Walks the object tree of one slide section and adds an item for each video object whose sound is
 * to be heard. A video that names a clip of the Tracks section takes its values from that clip,
 * whose start is counted from the start of the show and is moved here onto the slide's timeline;
 * any other video carries its own values and is cut to the slide's span. That span is worked out
 * once, before the walk.
 */
#include "player/MusicConverterUtils.h"

#include "base/zvCaseFolding.h"
#include "base/zvFileUtils.h"
#include "show/VrxEffManager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <set>

namespace {

struct TSlideSpan {
    double Start = 0;
    double Length = 0;
};

// The number n of a section named "Slide<n>"; 0 when it is not a positive number.
int32_t SlideNumber(const TIniSection* slide) {
    const std::string_view text = slide->Name().View();
    // Slide12 gives 12, while Slide, Slide0 and Slide12a give 0, as does a number too large for
    // int32_t.
    if (text.size() <= 5 || !SameTextFolded(TByteString(text.substr(0, 5)).ToWide(), u"Slide"))
        return 0;
    int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data() + 5, text.data() + text.size(), n);
    return error == std::errc() && end == text.data() + text.size() && n > 0 ? n : 0;
}

double SynchPos(const TIniFile* project, int32_t index, double defaultValue) {
    return project->ReadFloat(u"Times", u"opt_synchpos" + IntToStr(index), defaultValue);
}

TSlideSpan SlideSpan(TIniFile* project, TVRXEffectManager* effects, const TIniSection* slide) {
    const int32_t n = SlideNumber(slide);
    if (n <= 0)
        return {};
    TSlideSpan span;
    span.Start = n == 1 ? 0 : SynchPos(project, n - 1, 0);
    double transition = 0;
    // n counts from 1 but the effects count from 0, so effect n belongs to the next slide, and its
    // time is added to this one. With positions 5000 and 9000 and a transition of 1500 the length
    // is 5500. The last slide uses the first slide's transition if the show repeats.
    if (n < effects->GetSlideCount())
        transition = effects->GetSlideEffectTime(n);
    else if (SameTextFolded(project->ReadString(u"Main", u"opt_repeat", WideString()), u"repeat"))
        transition = effects->GetSlideEffectTime(0);
    span.Length = SynchPos(project, n, INT_MAX) - span.Start + transition;
    return span;
}

struct TClipValues {
    WideString FileName;
    double Start = 0; // on the slide's timeline
    int32_t FileStart = 0;
    int32_t Duration = 0;
    bool LoadFromDisk = false;
    bool Mute = false;
    double Speed = 1;
};

TClipValues ReadClipValues(const TIniList* block, double start) {
    TClipValues values;
    values.FileName = TIniItem::GetString(block->FindItem(u"FileName"));
    values.Start = start;
    values.FileStart = TIniItem::GetInteger(block->FindItem(u"StartVideoTime"), 0);
    values.Duration = TIniItem::GetInteger(block->FindItem(u"Duration"), 0);
    values.LoadFromDisk = TIniItem::GetBoolean(block->FindItem(u"LoadFromDisk"), false);
    values.Mute = TIniItem::GetBoolean(block->FindItem(u"Mute"), false);
    values.Speed = TIniItem::GetFloat(block->FindItem(u"FPSMultiplier"), 1);
    return values;
}

double ClipStartTime(const TIniFile* project, const TIniList* clip) {
    const int32_t slideIndex = TIniItem::GetInteger(clip->FindItem(u"StartSlideIdx"), 0);
    // The first slide has no position of its own to read; it starts at 0, as in SlideSpan.
    return slideIndex == 0 ? 0 : SynchPos(project, slideIndex, 0);
}

class TClipCollector {
public:
    TClipCollector(TIniFile* project, const TSlideSpan& span, TExtraMusicItems& extras)
        : FProject(project), FTracks(project->FindSection(u"Tracks")), FSpan(span), FExtras(extras) {}

    void Walk(const TIniList* list) {
        for (TIniObject* child = list->FirstObject(); child; child = list->NextObject(child)) {
            const WideString kind = child->Value().ToWide();
            if (SameTextFolded(kind, u"KeyPoint"))
                continue;
            if (SameTextFolded(kind, u"Video"))
                Video(child);
            Walk(child);
        }
    }

private:
    void Video(const TIniObject* video) {
        const WideString guid = TIniItem::GetString(video->FindItem(u"ClipGUID"));
        const TIniObject* clip = guid.empty() || !FTracks ? nullptr : FindVideoClip(FTracks, guid);
        if (clip) {
            const TClipValues values = ReadClipValues(clip, ClipStartTime(FProject, clip) - FSpan.Start);
            // A clip that began on an earlier slide has a negative start here and is left out.
            // Taking each GUID once keeps a clip that several objects show from sounding twice on
            // the slide.
            if (values.Start >= 0 && FTaken.insert(LowerCaseGuid(guid)).second)
                Take(values);
            return;
        }
        TClipValues values = ReadClipValues(video, TIniItem::GetFloat(video->FindItem(u"StartVRXTime"), 0));
        // With a slide length of 5500 a video of 10000 that starts at 4000 is cut to 1500; one
        // that starts after the end gets 0.
        values.Duration =
            int32_t(std::clamp(std::min(double(values.Duration), FSpan.Length - values.Start), 0.0, double(INT_MAX)));
        Take(values);
    }

    void Take(const TClipValues& values) {
        if (values.Mute || values.Speed != 1 || SameTextFolded(ExtractFileExt(values.FileName), u".gif"))
            return;
        TExtraMusicItem extra;
        extra.FileName = values.LoadFromDisk ? WideString(kLoadFromDiskPrefix) + values.FileName : values.FileName;
        extra.Start = int32_t(std::clamp(values.Start, 0.0, double(INT_MAX)));
        extra.FileStart = values.FileStart;
        extra.Duration = values.Duration;
        FExtras.push_back(extra);
    }

    // Folds only A to Z, which covers the letters of a GUID, so spellings that differ in case
    // count as one clip.
    static WideString LowerCaseGuid(const WideString& guid) {
        WideString lower = guid;
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
        return lower;
    }

    TIniFile* FProject;
    const TIniSection* FTracks;
    TSlideSpan FSpan;
    TExtraMusicItems& FExtras;
    std::set<WideString> FTaken;
};

} // namespace

void CollectClipAudio(TIniFile* project, TVRXEffectManager* effects, TIniSection* slide, TExtraMusicItems& extras) {
    if (!project || !slide)
        return;
    TClipCollector collector(project, SlideSpan(project, effects, slide), extras);
    collector.Walk(slide);
}
