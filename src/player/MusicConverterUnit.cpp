/*
 * Flattens a music tree into groups of items, lays each group out on a timeline from 0 and saves
 * the result as a named composite; the slide's own sound goes into a second one. Create comes
 * first, since it reads the slide starts and the links that tie an item to a slide. ReadMusic then
 * collects, groups, shuffles where asked, and places the items. ItemStart and ItemLimit run on
 * across the groups, so an item's index is its group's first index plus its place in the group.
 */
#include "player/MusicConverterUnit.h"

#include "base/zvCaseFolding.h"
#include "base/zvLog.h"
#include "show/zvVrxSlideRandom.h"
#include "show/zvVrxSource2.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool IsKind(const TIniObject* object, std::u16string_view kind) {
    return SameTextFolded(object->Value().ToWide(), kind);
}

int32_t Key(const TIniList* object, std::u16string_view name, int32_t defaultValue = 0) {
    return TIniItem::GetInteger(object->FindItem(name), defaultValue);
}

WideString Text(const TIniList* object, std::u16string_view name) {
    return TIniItem::GetString(object->FindItem(name));
}

struct TItemKeys {
    WideString FileName;
    int32_t StartTime, Duration, CrossMode, Cross, Pause, FadeIn, FadeOut, Volume;
    WideString VolumeParams;
};

// Volume is a percentage in the text and a part of 1000 here: 80 becomes 800, and a missing key
// counts as 100 and gives 1000, full volume.
TItemKeys ReadKeys(const TIniObject* item) {
    return {Text(item, u"FileName"),    Key(item, u"StartTime"), Key(item, u"Duration"),
            Key(item, u"CrossMode"),    Key(item, u"Cross"),     Key(item, u"Pause"),
            Key(item, u"FadeIn"),       Key(item, u"FadeOut"),   Key(item, u"Volume", 100) * 10,
            Text(item, u"VolumeParams")};
}

// The timeline position of an item after the cross-fade or pause that leads into it.
int32_t BeginAfterLeadIn(int32_t pos, int32_t crossMode, int32_t cross, int32_t pause) {
    // At position 10000 a cross of 1500 in mode 0 gives 8500, and a pause of 2000 in mode 1 gives
    // 12000. Negative values count as 0, and other modes leave the position alone.
    if (crossMode == 0)
        return pos - std::max(cross, 0);
    if (crossMode == 1)
        return pos + std::max(pause, 0);
    return pos;
}

} // namespace

void AddLevelEnvelope(TCompositeItem& item, int32_t duration, int32_t volume, int32_t fadeIn, int32_t fadeOut) {
    if (fadeIn <= 0 && fadeOut <= 0 && volume == 1000)
        return;
    TVolumeParams* envelope = item.AddVolumeParams();
    if (fadeIn > 0) {
        envelope->AddPoint(0, 0);
        envelope->AddPoint(fadeIn, volume);
    }
    if (fadeOut > 0) {
        // With a duration of 10000, a fade-out of 3000 and volume 800 the level is still 800 at
        // 7000 and reaches 0 at 10000.
        envelope->AddPoint(duration - fadeOut, volume);
        envelope->AddPoint(duration, 0);
    }
    if (fadeIn <= 0 && fadeOut <= 0) {
        envelope->AddPoint(0, volume);
        envelope->AddPoint(duration, volume);
    }
}

void TMusicOptionsReader::Create(TIniFile* project) {
    if (project)
        ReadLinks(project);
}

void TMusicOptionsReader::ReadLinks(TIniFile* project) {
    SlideCount = ProjectSlideCount(project);
    SlideStarts.assign(size_t(std::max(SlideCount, 1)), 0);
    for (int32_t i = 1; i < SlideCount; ++i) {
        const double pos = project->ReadFloat(u"Times", u"opt_synchpos" + IntToStr(i), 0);
        // Starts never run backwards: stored positions of 5000 and then 3000 give 5000 twice. The
        // clamp keeps the conversion to int32_t in range.
        SlideStarts[size_t(i)] = std::max(SlideStarts[size_t(i - 1)], int32_t(std::clamp(pos, 0.0, double(INT_MAX))));
    }
    for (int32_t n = 1; n <= SlideCount; ++n) {
        const TIniSection* section = GetSlideSection(project, n - 1);
        if (!section)
            continue;
        const WideString links = Text(section, u"LinkedAudio");
        size_t at = 0;
        // The links stand as {...}{...}, and the braces stay part of the key by which LinkedStart
        // looks up an item's GUID. When two slides name the same item, the later slide wins.
        while (at < links.size() && links[at] == u'{') {
            const size_t close = links.find(u'}', at);
            if (close == WideString::npos)
                break;
            LinkedSlides[links.substr(at, close - at + 1)] = n - 1;
            at = close + 1;
        }
    }
}

uint32_t TMusicOptionsReader::NextRandomKey() {
    uint32_t& key = RandomKeys[size_t(RandomIndex) % RandomKeys.size()];
    // The + 1 moves a draw of 0 off the value that marks an unused slot.
    if (key == 0)
        key = uint32_t(Random(16776960)) + 1;
    ++RandomIndex;
    return key;
}

void TMusicOptionsReader::ReadMusic(TIniList* music, const TExtraMusicItems& extras, bool randomDisabled) {
    // Starting again at slot 0 reuses the keys drawn earlier, so a second read of the same list
    // shuffles it into the same order, whatever Randomize does.
    RandomIndex = 0;
    FileNames.clear();
    ItemStart.clear();
    ItemLimit.clear();
    SlideName.clear();
    SlideDuration = 0;
    IsRandom = false;
    std::vector<TIniObject*> objects;
    bool comment = false;
    if (music)
        Collect(music, extras, objects, comment);
    // Video clips can have sound on a slide without a sound comment, so the slide's composite is
    // built either way.
    if (!comment)
        BuildComment(nullptr, extras);

    TCompositeParams params;
    // Groups play in parallel, so the longest one sets the length: 180000 and 200000 give 200000.
    for (const TGroup& group : MakeGroups(objects, randomDisabled))
        params.Duration = std::max(params.Duration, PlaceGroup(params, group));
    MainName = params.SaveToName();
    MainDuration = params.Duration;
}

// Tracks stand in the list as group markers before their items.
void TMusicOptionsReader::Collect(TIniList* list, const TExtraMusicItems& extras, std::vector<TIniObject*>& objects,
                                  bool& comment) {
    for (TIniObject* child = list->FirstObject(); child; child = list->NextObject(child)) {
        if (IsKind(child, u"TMusicTrack")) {
            if (TIniItem::GetBoolean(child->FindItem(u"IsMute"), false))
                continue;
            objects.push_back(child);
            Collect(child, extras, objects, comment);
        } else if (IsKind(child, u"TMusicItem")) {
            objects.push_back(child);
        } else if (IsKind(child, u"TMusicOptions")) {
            Repeat = TIniItem::GetBoolean(child->FindItem(u"IsRepeat"), false);
        } else if (IsKind(child, u"TSoundComment")) {
            BuildComment(child, extras);
            comment = true;
        }
    }
}

std::vector<TMusicOptionsReader::TGroup> TMusicOptionsReader::MakeGroups(const std::vector<TIniObject*>& objects,
                                                                         bool randomDisabled) {
    Randomize();
    std::vector<TGroup> groups(1);
    bool shuffle = false;
    auto finishGroup = [&] {
        if (!shuffle)
            return;
        std::vector<std::pair<uint32_t, TIniObject*>> keyed;
        for (TIniObject* item : groups.back())
            keyed.emplace_back(NextRandomKey(), item);
        // Beyond 256 items the keys repeat, and the stable sort leaves items with equal keys in
        // list order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            groups.back()[i] = keyed[i].second;
    };
    for (TIniObject* object : objects) {
        if (!IsKind(object, u"TMusicTrack")) {
            groups.back().push_back(object);
            continue;
        }
        // Must run before the flag below changes, since it shuffles the finished group by that
        // group's own setting.
        finishGroup();
        IsRandom = TIniItem::GetBoolean(object->FindItem(u"IsRandom"), false);
        shuffle = IsRandom && !randomDisabled;
        if (!groups.back().empty())
            groups.emplace_back();
    }
    finishGroup();
    return groups;
}

int32_t TMusicOptionsReader::LinkedStart(TIniObject* item) const {
    const auto link = LinkedSlides.find(Text(item, u"GUID"));
    if (link == LinkedSlides.end() || link->second < 0 || size_t(link->second) >= SlideStarts.size())
        return -1;
    const int32_t s = SlideStarts[size_t(link->second)];
    const int32_t start = BeginAfterLeadIn(s, Key(item, u"CrossMode"), Key(item, u"Cross"), Key(item, u"Pause"));
    // Held at 0 because a negative answer means no link: a slide at 300 with a cross of 1000
    // starts its item at 0, not at -700.
    return std::max(start, 0);
}

int32_t TMusicOptionsReader::PlaceGroup(TCompositeParams& params, const TGroup& group) {
    const size_t first = ItemStart.size();
    // Starts and limits are settled for the whole group before an item is placed, because an item
    // is cut by linked items that come after it.
    for (size_t i = 0; i < group.size(); ++i) {
        ItemLimit.push_back(INT_MAX);
        ItemStart.push_back(LinkedStart(group[i]));
        if (ItemStart.back() < 0)
            continue;
        // With B linked to 30000 and C to 50000, an unlinked A before them gets the limit 30000, B
        // gets 50000 and C keeps INT_MAX.
        for (size_t j = first; j + 1 < ItemStart.size(); ++j)
            ItemLimit[j] = std::min(ItemLimit[j], ItemStart.back());
    }
    int32_t pos = 0;
    for (size_t i = 0; i < group.size(); ++i) {
        TIniObject* neighbour = i + 1 < group.size() ? group[i + 1] : nullptr;
        PlaceItem(params, first + i, group[i], neighbour, pos, i == 0);
    }
    return pos;
}

void TMusicOptionsReader::PlaceItem(TCompositeParams& params, size_t index, TIniObject* item, TIniObject* neighbour,
                                    int32_t& pos, bool first) {
    TItemKeys keys = ReadKeys(item);
    FileNames.push_back(keys.FileName);
    if (ItemStart[index] >= 0) {
        pos = ItemStart[index];
        // LinkedStart has already counted the lead-in, so the keys are cleared to keep it from
        // being applied twice.
        keys.CrossMode = keys.Cross = keys.Pause = 0;
    }
    int32_t duration = DurationOf(item, keys.FileName);
    const int32_t begin = BeginAfterLeadIn(pos, keys.CrossMode, keys.Cross, keys.Pause);
    // A limit of 30000 cuts an item of 10000 that begins at 25000 down to 5000. The sum is taken
    // in 64 bits, as it may pass INT_MAX.
    if (int64_t(ItemLimit[index]) < int64_t(duration) + begin)
        duration = std::max(ItemLimit[index] - begin, 0);
    if (keys.CrossMode == 1 && keys.Pause > 0)
        pos += keys.Pause;

    TCompositeItem* placed = params.AddItem(keys.FileName, pos);
    placed->BeginTime = keys.StartTime;
    placed->Duration = duration;
    AddLevelEnvelope(*placed, duration, keys.Volume, keys.FadeIn, keys.FadeOut);
    TVolumeParams* crossFade = nullptr;
    if (keys.CrossMode == 0 && keys.Cross > 0) {
        crossFade = placed->AddVolumeParams();
        crossFade->AddPoint(0, 0);
        crossFade->AddPoint(keys.Cross, 1000);
        // Later items are drawn back over the tail of the one before: at 10000 with a cross of
        // 2000 the item starts at 8000. The first has nothing to overlap and just fades in.
        if (!first) {
            pos -= keys.Cross;
            placed->TimeLine = std::max(placed->TimeLine - keys.Cross, 0);
        }
    }
    const int32_t nextCross = neighbour ? Key(neighbour, u"Cross") : 0;
    // A linked neighbour takes its start from its slide, so the tail fades only for an unlinked
    // one. With a duration of 30000 and a cross of 2000 the level is 1000 at 28000 and 0 at 30000.
    if (neighbour && index + 1 < ItemStart.size() && ItemStart[index + 1] < 0 && Key(neighbour, u"CrossMode") == 0 &&
        nextCross > 0) {
        if (!crossFade)
            crossFade = placed->AddVolumeParams();
        crossFade->AddPoint(duration - nextCross, 1000);
        crossFade->AddPoint(duration, 0);
    }
    placed->ParseVolumeParams(keys.VolumeParams, keys.StartTime);
    // A silent item still moves the position on, so the items behind it keep their times although
    // it is removed.
    pos += duration;
    // Nothing to hear: a silent item, or one that a slide link cut away entirely.
    if (keys.Volume == 0 || duration == 0)
        params.RemoveItem(placed);
}

int32_t TMusicOptionsReader::DurationOf(TIniObject* object, const WideString& fileName) const {
    const int32_t duration = Key(object, u"Duration");
    if (duration > 0 || fileName.empty() || !LengthLookup)
        return std::max(duration, 0);
    const int32_t length = LengthLookup(fileName);
    if (length <= 0)
        GetLog()->Write(u"Music length unknown: " + fileName);
    // A file of 200000 entered at 15000 leaves 185000. An unknown length gives 0, and PlaceItem
    // then drops the item.
    return std::max(length - std::max(Key(object, u"StartTime"), 0), 0);
}

void TMusicOptionsReader::BuildComment(TIniObject* comment, const TExtraMusicItems& extras) {
    TCompositeParams params;
    int32_t length = 0;
    if (comment) {
        TItemKeys keys = ReadKeys(comment);
        if (SameTextFolded(keys.FileName, u"error"))
            keys.FileName.clear();
        const int32_t pause = std::max(keys.Pause, 0);
        length = DurationOf(comment, keys.FileName) + pause;
        if (SlideItemLimit > 0 && SlideItemLimit < length)
            length = SlideItemLimit;
        TCompositeItem* item = params.AddItem(keys.FileName, pause);
        item->BeginTime = keys.StartTime;
        item->Duration = length;
        AddLevelEnvelope(*item, length, keys.Volume, keys.FadeIn, keys.FadeOut);
        item->ParseVolumeParams(keys.VolumeParams, keys.StartTime);
    }
    for (const TExtraMusicItem& extra : extras) {
        TCompositeItem* item = params.AddItem(extra.FileName, extra.Start);
        item->BeginTime = extra.FileStart;
        item->Duration = extra.Duration;
        if (extra.Volume != 1.0f) {
            const int32_t volume = int32_t(std::lround(extra.Volume * 1000));
            AddLevelEnvelope(*item, extra.Duration, volume, 0, 0);
        }
        // Clips are not held to SlideItemLimit and may extend the slide's sound: one of 6000
        // starting at 2000 raises a length of 5000 to 8000.
        length = std::max(length, extra.Duration + extra.Start);
    }
    params.Duration = length;
    SlideName = params.SaveToName();
    SlideDuration = length;
}
