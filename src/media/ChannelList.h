// The composite soundtrack: a timeline of sound files, each placed at a time, cut from a begin
// time and shaped by volume envelopes, under an optional main envelope. It travels as a pseudo
// file name (a fixed GUID text followed by an ini document in its escaped one-line form) and is
// decoded by a converter that opens, positions and decodes each item on its own and mixes them
// into 44100 Hz stereo 16-bit PCM.
#pragma once

#include "base/zvIni.h"
#include "media/MusicChannel.h"
#include "media/WavConverter.h"

#include <memory>
#include <vector>

class TMusicPlayer;

constexpr std::u16string_view kCompositeGuid = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// Bytes of the default format up to ms: (ms x 176400 div 4000) x 4.
int64_t BytesAt(int64_t ms);

struct TVolumeItem {
    int32_t Time;   // ms
    int32_t Volume; // 0..1000, 1000 = unity
};

// A prepared envelope point.
struct TVolumeItem2 {
    int64_t Position; // bytes
    double Slope;     // gain change per frame on the way to this point
    bool Last;
    double Gain;
    bool Flat; // the way to this point changes nothing
};

class TVolumeParams {
public:
    void AddPoint(int32_t time, int32_t volume) { Points.push_back({time, volume}); }
    int32_t GetCount() const { return int32_t(Points.size()); }
    // The points and one more at the end time with the last volume, sorted, made into segments.
    void Prepare(int32_t endMs);
    void SeekGain(int64_t position);
    // The slope of the segment holding the position; past the last point last is set.
    double SlopeAt(int64_t position, bool& last, bool& flat);
    void SetGain(double gain);

    std::vector<TVolumeItem> Points;
    std::vector<TVolumeItem2> Segments;
    double CurrentGain = 1.0;
    bool AutoFade = false;
    size_t Cursor = 0;
    bool Unity = false;
};

class TVolumeParamsList {
public:
    explicit TVolumeParamsList(bool defaultFade) : DefaultFade(defaultFade) {}
    TVolumeParams* Add();
    // Drops the envelopes of the default fade, prepares the others and, with DefaultFade, adds
    // a 10 ms fade-in and fade-out.
    void Prepare(int32_t endMs);
    void Seek(int64_t position);
    // One frame on: true when every envelope is past its end.
    bool Advance(int64_t position);
    // The product of the gains that are not unity; allUnity when every one is.
    double CombinedGain(bool& allUnity) const;

    std::vector<std::unique_ptr<TVolumeParams>> Envelopes;
    bool DefaultFade;
};

class TCompositeItem {
public:
    virtual ~TCompositeItem() = default;
    TVolumeParams* AddVolumeParams() { return Envelopes.Add(); }
    // Pairs "samples at 44100 Hz:volume in 16.16" separated by commas, as one new envelope;
    // times less offset ms, cut at the item's duration.
    void ParseVolumeParams(std::u16string_view text, int32_t offset);

    WideString FileName;
    int32_t TimeLine = 0;
    int32_t BeginTime = 0;
    int32_t Duration = 0; // 0: to the file's end
    TVolumeParamsList Envelopes{true};
};

class TCompositeParams {
public:
    virtual ~TCompositeParams() = default;
    // One or more descriptions one after another; false when it holds no item or no duration.
    bool LoadFromName(std::u16string_view name);
    // The GUID and the document; empty when it cannot be written.
    WideString SaveToName();
    TCompositeItem* AddItem(const WideString& fileName, int32_t timeLine);
    TVolumeParams* AddMainVolume();
    void RemoveItem(TCompositeItem* item);

    std::vector<std::unique_ptr<TCompositeItem>> Items;
    int32_t Duration = 0;
    std::unique_ptr<TVolumeParamsList> MainVolume;

protected:
    [[nodiscard]] virtual std::unique_ptr<TCompositeItem> NewItem() const;
};

// An item with its decoding state.
class TCompositeItem2 : public TCompositeItem {
public:
    ~TCompositeItem2() override;
    // Opens the file (once) and makes its converter; false, and closed, on any failure.
    bool OpenItem();
    void Close();
    // Where the item ends on the soundtrack, ms.
    int64_t End() const;

    TMusicPlayer* Player = nullptr;
    TRef<TWavConverter> Converter;
    TMediaInfo MediaInfo;
    bool Opened = false;
    TStream* Stream = nullptr;
    int64_t StartOffset = -1;
};

class TCompositeParams2 : public TCompositeParams {
protected:
    [[nodiscard]] std::unique_ptr<TCompositeItem> NewItem() const override;
};

using TChannelList = std::vector<TCompositeItem2*>;

class TCompositeConverter : public TWavConverter {
public:
    static constexpr int32_t kBlockBytes = 10000;
    static constexpr int32_t kLookAhead = 5000; // ms

    void Create(TMusicPlayer* player, const WideString& name);
    bool Open(const TMediaInfo& info) override;
    void SetPosition(int32_t ms) override;
    // One block mixed into the output; false once the soundtrack's end is reached.
    bool Convert(TLocalBuffer& input) override;
    bool ReadData() override { return true; }

    TChannelList Waiting, Starting, Playing, Finished;

private:
    bool MixBlock();
    void MixItem(TCompositeItem2& item, int32_t* sums, bool& ended);
    void ApplyMainEnvelopes(int32_t* sums);
    // Opens the item and positions it ms into its file; false when it cannot be opened.
    bool Prepare(TCompositeItem2& item, int32_t fileMs);
    void LookAhead();

    WideString FCompositeName;
    TCompositeParams2 FParams;
    TMusicPlayer* FPlayer = nullptr;
    TRef<TLocalBuffer> FMixBuffer = MakeRef<TLocalBuffer>();
    int64_t FPosition = 0;
    std::vector<int32_t> FAccumulator = std::vector<int32_t>(kBlockBytes / 2);
    bool FPositioned = false;
    TVolumeParamsList* FMainEnvelopes = nullptr;
};

bool IsCompositeName(const WideString& name);
bool CompositeMediaInfo(const WideString& name, TMediaInfo& info);
[[nodiscard]] TRef<TWavConverter> CreateCompositeConverter(TMusicPlayer* player, const WideString& name,
                                                           const TMediaInfo& info);

void InitChannelList();
void DoneChannelList();
