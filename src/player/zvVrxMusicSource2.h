// The schedule of sound for one show: the play list of the show's music and, per slide, the
// slide's own sound (its comment and the audio of its clips) with its length.
#pragma once

#include "show/zvVrxSource2.h"

#include <vector>

class TFileAccessor;

struct TMusicItemInfo {
    WideString FileName;
    double Start = 0;  // show time, ms
    double Offset = 0; // into the file, ms
    double Duration = 0;
};

class TPlayList : public TRefObject {
public:
    int32_t Add(const TMusicItemInfo& info);
    // Placed at the current end.
    void Append(const WideString& fileName, double duration);
    // The list repeats end to end: index count + k is item k one list end later.
    TMusicItemInfo GetItem(int32_t index) const;
    int32_t Count() const { return int32_t(Items.size()); }

    std::vector<TMusicItemInfo> Items;
    double End = 0;
    bool Repeat = false;
};

class TSlideMusicInfo : public TRefObject {
public:
    TSlideTiming Timing;
    WideString Comment; // a composite soundtrack name; empty for none
    double CommentOffset = 0;
    double CommentLength = 0;
};

class TVrxMusicSource : public TRefObject {
public:
    void Create(TVrxSource* source);

    int32_t SlideInfoCount() const { return int32_t(SlideInfos.size()); }
    TSlideMusicInfo* SlideInfo(int32_t index) const { return SlideInfos[size_t(index)].get(); }
    double ShowLength() const { return Source->ShowLength(); }

    TRef<TVrxSource> Source;
    TIniFile* ProjectText = nullptr;
    bool Enabled = true;
    bool SyncMode = false;
    bool Repeat = false;
    bool CutAtSlideEnd = true;
    std::vector<TRef<TSlideMusicInfo>> SlideInfos;
    TRef<TPlayList> PlayList = MakeRef<TPlayList>();

private:
    void BuildSlideInfos();
    // Where the sound of slide index may play until.
    double CommentEnd(int32_t index) const;
    int32_t FileLength(const WideString& fileName) const;
};

// A sound file named with the prefix "LoadFromDisk:" is read from disk, any other from the show.
[[nodiscard]] TRef<TStream> OpenMusicStream(TFileAccessor* accessor, const WideString& name);
