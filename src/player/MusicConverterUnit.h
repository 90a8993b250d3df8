// Turns the "Music" object trees of the project text into composite soundtracks: the show's
// music (tracks played in parallel, each a row of items with cross-fades, pauses and slide
// links) and a slide's own sound (its sound comment beside the audio of its video clips).
#pragma once

#include "base/zvIni.h"
#include "media/ChannelList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

struct TExtraMusicItem {
    WideString FileName;
    int32_t Start = 0;     // ms on the slide's timeline
    int32_t FileStart = 0; // ms into the file
    int32_t Duration = 0;
    float Volume = 1.0f;
};
using TExtraMusicItems = std::vector<TExtraMusicItem>;

// The length of a sound file in ms; 0 when it cannot be told.
using TMusicLengthLookup = std::function<int32_t(const WideString& fileName)>;

class TMusicOptionsReader : public TRefObject {
public:
    // Without a project text there are no slide links.
    void Create(TIniFile* project);

    void ReadMusic(TIniList* music, const TExtraMusicItems& extras, bool randomDisabled);
    uint32_t NextRandomKey();

    // Asked for the length of items whose duration is 0 or missing.
    TMusicLengthLookup LengthLookup;

    std::array<uint32_t, 256> RandomKeys{};
    int32_t RandomIndex = 0;
    WideString MainName;
    int32_t MainDuration = 0;
    std::vector<WideString> FileNames;
    bool Repeat = false;
    bool IsRandom = false;
    WideString SlideName;
    int32_t SlideDuration = 0;
    std::vector<int32_t> ItemStart;
    std::vector<int32_t> ItemLimit;
    std::vector<int32_t> SlideStarts{0};
    int32_t SlideCount = 0;
    std::unordered_map<std::u16string, int32_t> LinkedSlides;
    // The longest a sound comment may play, ms; 0 for no limit.
    int32_t SlideItemLimit = 0;

private:
    using TGroup = std::vector<TIniObject*>;
    void ReadLinks(TIniFile* project);
    void Collect(TIniList* list, const TExtraMusicItems& extras, std::vector<TIniObject*>& objects, bool& comment);
    std::vector<TGroup> MakeGroups(const std::vector<TIniObject*>& objects, bool randomDisabled);
    int32_t LinkedStart(TIniObject* item) const;
    // Places one group from time 0; answers where it ends.
    int32_t PlaceGroup(TCompositeParams& params, const TGroup& group);
    void PlaceItem(TCompositeParams& params, size_t index, TIniObject* item, TIniObject* neighbour, int32_t& pos,
                   bool first);
    void BuildComment(TIniObject* comment, const TExtraMusicItems& extras);
    int32_t DurationOf(TIniObject* object, const WideString& fileName) const;
};

// Volume, fade-in and fade-out as one envelope over an item of that duration; none when the
// item plays at full volume without fades.
void AddLevelEnvelope(TCompositeItem& item, int32_t duration, int32_t volume, int32_t fadeIn, int32_t fadeOut);
