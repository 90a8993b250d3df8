/*
 * Builds the sound schedule of a show from its project text, all in one go from Create. The main
 * music becomes at most one entry of the play list, and each slide gets an info with its timing
 * and, where it has sound, a soundtrack name and length. The options reader does the parsing and
 * asks back for file lengths, which are measured by opening the sounds through the show's
 * accessor.
 */
#include "player/zvVrxMusicSource2.h"

#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "media/MediaInfoExtractor3.h"
#include "player/MusicConverterUnit.h"
#include "player/MusicConverterUtils.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideRandom.h"

#include <cmath>

namespace {

bool HasSoundComment(const TIniSection* slide) {
    const TIniObject* music = slide ? slide->FindObject(u"Music") : nullptr;
    if (!music)
        return false;
    // An entry without a file name does not count, so it does not end an earlier slide's sound in
    // CommentEnd.
    for (TIniObject* child = music->FirstObject(); child; child = music->NextObject(child))
        if (child->Value().CompareWideNoCase(u"TSoundComment") == 0 &&
            !TIniItem::GetString(child->FindItem(u"FileName")).empty())
            return true;
    return false;
}

} // namespace

TRef<TStream> OpenMusicStream(TFileAccessor* accessor, const WideString& name) {
    if (name.starts_with(kLoadFromDiskPrefix))
        return TRef<TStream>(accessor->OpenDiskFile(name.substr(kLoadFromDiskPrefix.size())));
    return accessor->OpenStream(name);
}

int32_t TPlayList::Add(const TMusicItemInfo& info) {
    Items.push_back(info);
    // An item may finish before an earlier one: with End at 9000, an item at 2000 lasting 3000
    // leaves it at 9000.
    End = std::max(End, info.Start + info.Duration);
    return Count() - 1;
}

void TPlayList::Append(const WideString& fileName, double duration) {
    Add({fileName, End, 0, duration});
}

TMusicItemInfo TPlayList::GetItem(int32_t index) const {
    if (Items.empty() || index < 0)
        return {};
    TMusicItemInfo info = Items[size_t(index % Count())];
    // With 3 items and an End of 90000, index 7 is item 1 moved by 2 * 90000 = 180000 ms. Repeat
    // is not consulted here; a caller that plays the list once has to stop at Count().
    info.Start += double(index / Count()) * End;
    return info;
}

void TVrxMusicSource::Create(TVrxSource* source) {
    Source = TRef<TVrxSource>::Share(source);
    ProjectText = source->Project();
    const TIniSection* main = ProjectText->FindSection(u"Main");
    TIniObject* music = main ? main->FindObject(u"Music") : nullptr;
    // Leaves the slide infos empty as well, so the slides' own sounds go with the main music.
    if (music && TIniItem::GetBoolean(music->FindItem(u"music_disable"), false)) {
        Enabled = false;
        return;
    }
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(ProjectText);
    reader->LengthLookup = [this](const WideString& fileName) { return FileLength(fileName); };
    reader->ReadMusic(music, {}, true);
    if (reader->MainDuration > 0)
        PlayList->Append(reader->MainName, reader->MainDuration);
    Repeat = PlayList->Repeat = reader->Repeat;
    SyncMode = ProjectText->ReadBool(u"Main", u"opt_syncmode", false);
    CutAtSlideEnd = !ProjectText->ReadBool(u"Main", u"opt_fullyplaysound", false);
    BuildSlideInfos();
    // For a show of 60000 ms, a list ending at 59850 gives 60050 and plays once, while one ending
    // at 59800 still repeats.
    if (SyncMode && Repeat && PlayList->End + 200 > ShowLength())
        Repeat = PlayList->Repeat = false;
}

void TVrxMusicSource::BuildSlideInfos() {
    TRef<TMusicOptionsReader> reader = MakeRef<TMusicOptionsReader>(nullptr);
    reader->LengthLookup = [this](const WideString& fileName) { return FileLength(fileName); };
    for (int32_t i = 0; i < Source->SlideCount(); ++i) {
        TRef<TSlideMusicInfo> info = MakeRef<TSlideMusicInfo>();
        Source->GetSlideTiming(i, info->Timing);
        // Stored before any check can skip the slide, so index i stays slide i.
        SlideInfos.push_back(info);
        TIniSection* slide = GetSlideSection(ProjectText, i);
        if (!slide) {
            GetLog()->Write(u"Slide not Found: " + IntToStr(i + 1));
            continue;
        }
        TIniObject* music = slide->FindObject(u"Music");
        TExtraMusicItems clips;
        CollectClipAudio(ProjectText, Source->Catalogue(), slide, clips);
        if (!music && clips.empty())
            continue;
        reader->SlideItemLimit = int32_t(std::nearbyint(CommentEnd(i) - info->Timing.Start));
        reader->ReadMusic(music, clips, false);
        if (reader->SlideDuration > 0) {
            info->Comment = reader->SlideName;
            info->CommentLength = reader->SlideDuration;
        }
    }
}

double TVrxMusicSource::CommentEnd(int32_t index) const {
    const int32_t count = Source->SlideCount();
    TSlideTiming timing;
    if (CutAtSlideEnd) {
        Source->GetSlideTiming(index, timing);
        return timing.End;
    }
    // Without the cut a sound runs on over silent slides: if slides 3 and 4 have no comment and 5
    // has one, the sound of slide 2 may last until the end of 4. Clip audio does not stop it.
    int32_t next = index + 1;
    while (next < count && !HasSoundComment(GetSlideSection(ProjectText, next)))
        ++next;
    Source->GetSlideTiming(next - 1, timing);
    return timing.End;
}

int32_t TVrxMusicSource::FileLength(const WideString& fileName) const {
    TRef<TStream> stream = OpenMusicStream(Source->Accessor(), fileName);
    TMediaInfo info;
    if (!stream || !ExtractMediaInfo(stream.get(), ExtractFileExt(fileName), info))
        return 0;
    // Clamped so that a huge unsigned length cannot turn negative.
    return int32_t(std::min<uint32_t>(info.Duration, INT32_MAX));
}
