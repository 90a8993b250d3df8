/*
 * Plays a soundtrack made of several sound files as one 16-bit stereo stream, from a name that
 * holds the whole description. LoadFromName turns the name into items and volume envelopes, Open
 * prepares the envelopes, and each Convert call mixes one block. Items normally move from Waiting
 * through Starting and Playing to Finished, and SetPosition sorts them anew. FPosition counts
 * bytes on the soundtrack's time line, while an item's envelopes count from the item's start.
 */
#include "media/ChannelList.h"

#include "base/zpStringUtils.h"
#include "base/zpTypes.h"
#include "base/zvByteString.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MusicClasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxFadeCount = 1000000;
constexpr int32_t kDefaultFadeMs = 10;

TCompositeNameTest gPreviousNameTest = nullptr;
TCompositeMediaInfoHook gPreviousMediaInfoHook = nullptr;
TCompositeConverterFactory gPreviousConverterFactory = nullptr;

bool IsUnity(double gain) {
    return gain > 0.99 && gain < 1.01;
}

WideString VolumeSection(const WideString& owner, int32_t envelope, int32_t point) {
    return u"Vol_" + owner + u"_" + IntToStr(envelope) + u"_" + IntToStr(point);
}

// The envelopes of one owner ("0", "1", ... or "MainVolume"): points until a missing or
// negative volume.
void ReadEnvelopes(const TIniFile& document, const WideString& owner, int32_t count, TVolumeParamsList& into) {
    for (int32_t e = 0; e < count; ++e) {
        // Added before its points are known; one left without points is dropped later by
        // TVolumeParamsList::Prepare.
        TVolumeParams* envelope = into.Add();
        for (int32_t p = 0;; ++p) {
            const WideString section = VolumeSection(owner, e, p);
            const int32_t volume = document.ReadInteger(section, u"1", -1);
            if (volume < 0)
                break;
            envelope->AddPoint(document.ReadInteger(section, u"0", 0), volume);
        }
    }
}

void WriteEnvelopes(TIniFile& document, const WideString& owner, const TVolumeParamsList& envelopes) {
    int32_t e = 0;
    for (const auto& envelope : envelopes.Envelopes) {
        // Prepare rebuilds the automatic fade, so it is not saved. Skipping it without raising e
        // keeps the numbers unbroken and in step with SavedEnvelopeCount, as ReadEnvelopes needs.
        if (envelope->AutoFade)
            continue;
        for (int32_t p = 0; p < envelope->GetCount(); ++p) {
            const WideString section = VolumeSection(owner, e, p);
            document.WriteInteger(section, u"0", envelope->Points[size_t(p)].Time);
            document.WriteInteger(section, u"1", envelope->Points[size_t(p)].Volume);
        }
        ++e;
    }
}

int32_t SavedEnvelopeCount(const TVolumeParamsList& envelopes) {
    return int32_t(std::count_if(envelopes.Envelopes.begin(), envelopes.Envelopes.end(),
                                 [](const auto& envelope) { return !envelope->AutoFade; }));
}

// Spaces are dropped, and parsing stops at the first character that cannot continue the number: "4
// 410" gives 4410 and "12x" gives 12. Text without a leading number, or with one too large for 64
// bits, gives 0.
int64_t ParseNumber(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text)
        if (c != u' ')
            ascii += char(c < 128 ? c : '?');
    int64_t value = 0;
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return value;
}

} // namespace

// 44.1 kHz 16-bit stereo takes 176400 bytes a second. Dividing before the last multiplication cuts
// to whole frames of 4 bytes, so a position never splits a frame: 1 ms is 44.1 frames, cut to 44,
// hence 176 bytes, and 10 ms is 1764.
int64_t BytesAt(int64_t ms) {
    return ms * 176400 / 4000 * 4;
}

// ---- envelopes ----

void TVolumeParams::SetGain(double gain) {
    CurrentGain = gain;
    Unity = IsUnity(gain);
}

// Builds Segments from Points: each segment ends at its point's byte position and carries the gain
// reached there and the gain step per frame leading to it. Points stays unchanged, so this can run
// again with another end.
void TVolumeParams::Prepare(int32_t endMs) {
    std::vector<TVolumeItem> points = Points;
    if (!points.empty())
        points.push_back({endMs, points.back().Volume});
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.Time < b.Time; });
    // Of points with equal times the last stays.
    std::vector<TVolumeItem> unique;
    for (const TVolumeItem& point : points) {
        if (!unique.empty() && unique.back().Time == point.Time)
            unique.back() = point;
        else
            unique.push_back(point);
    }
    Segments.clear();
    int64_t previousPosition = 0;
    int32_t previousVolume = unique.empty() ? 1000 : unique.front().Volume;
    for (size_t i = 0; i < unique.size(); ++i) {
        TVolumeItem2 segment;
        segment.Position = BytesAt(unique[i].Time);
        // A first point at time 0 ends where it begins; the slope would divide by zero.
        if (segment.Position == previousPosition) {
            segment.Slope = 0;
            segment.Flat = true;
        } else {
            // Volume is in thousandths and a frame has 4 bytes, hence 250 = 1000 / 4. A rise from
            // 0 to 1000 over 10 ms gives 1000 / (1764 * 250), which is 1/441 for each of 441
            // frames.
            segment.Slope =
                double(unique[i].Volume - previousVolume) / (double(segment.Position - previousPosition) * 250.0);
            segment.Flat = unique[i].Volume == previousVolume;
        }
        segment.Gain = unique[i].Volume / 1000.0;
        segment.Last = i + 1 == unique.size();
        Segments.push_back(segment);
        previousPosition = segment.Position;
        previousVolume = unique[i].Volume;
    }
    Cursor = 0;
}

// Works back from the end of the segment holding the position: in a 10 ms rise from 0 to 1, byte
// 880 lies 221 frames before the end, so the gain is 1 - 221/441, about 0.5. At or past the last
// segment's end the gain is 0.
void TVolumeParams::SeekGain(int64_t position) {
    double gain = 0;
    for (size_t i = 0; i < Segments.size(); ++i) {
        if (Segments[i].Position > position) {
            gain = Segments[i].Gain - double(Segments[i].Position - position) * Segments[i].Slope / 4;
            Cursor = i;
            break;
        }
    }
    SetGain(gain);
}

double TVolumeParams::SlopeAt(int64_t position, bool& last, bool& flat) {
    last = false;
    flat = false;
    if (Segments.empty() || position >= Segments.back().Position) {
        last = true;
        return 0;
    }
    if (position < 0) {
        SetGain(Segments.front().Gain);
        flat = true;
        return 0;
    }
    auto holds = [&](size_t i) {
        return position < Segments[i].Position && (i == 0 || position >= Segments[i - 1].Position);
    };
    // Tries the current segment, then the next, which suits forward playback. Otherwise it scans
    // from the start; the scan ends because the position was checked to lie before the last
    // segment's end.
    if (!(Cursor < Segments.size() && holds(Cursor)) && !(Cursor + 1 < Segments.size() && holds(++Cursor))) {
        Cursor = 0;
        while (!holds(Cursor))
            ++Cursor;
    }
    flat = Segments[Cursor].Flat;
    return Segments[Cursor].Slope;
}

TVolumeParams* TVolumeParamsList::Add() {
    Envelopes.push_back(std::make_unique<TVolumeParams>());
    return Envelopes.back().get();
}

void TVolumeParamsList::Prepare(int32_t endMs) {
    // An envelope without points shapes nothing: it is left out rather than silencing its owner.
    std::erase_if(Envelopes, [](const auto& envelope) { return envelope->AutoFade || envelope->Points.empty(); });
    for (const auto& envelope : Envelopes)
        envelope->Prepare(endMs);
    // Made anew on each call, the old one having just been removed, so repeated calls do not stack
    // fades. For an end of 5000 ms the points are 0:0, 10:1000, 4990:1000 and 5000:0.
    if (DefaultFade) {
        TVolumeParams* fade = Add();
        fade->AutoFade = true;
        for (TVolumeItem point : {TVolumeItem{0, 0}, TVolumeItem{kDefaultFadeMs, 1000},
                                  TVolumeItem{endMs - kDefaultFadeMs, 1000}, TVolumeItem{endMs, 0}})
            fade->AddPoint(point.Time, point.Volume);
        fade->Prepare(endMs);
    }
}

void TVolumeParamsList::Seek(int64_t position) {
    for (const auto& envelope : Envelopes)
        envelope->SeekGain(position);
}

// Moves each envelope one frame on, so the first frame after a Seek already has one step: 1/441
// rather than 0 in a 10 ms rise from silence. True means that every envelope is past its end,
// which an empty list also yields.
bool TVolumeParamsList::Advance(int64_t position) {
    bool allEnded = true;
    for (const auto& envelope : Envelopes) {
        bool last = false, flat = false;
        double slope = envelope->SlopeAt(position + 1, last, flat);
        if (!flat)
            envelope->SetGain(envelope->CurrentGain + slope);
        allEnded = allEnded && last;
    }
    return allEnded;
}

// Multiplies the gains, so 0.5 and 0.8 give 0.4. Envelopes near 1 are left out; when that covers
// all of them, the caller can use the samples unscaled.
double TVolumeParamsList::CombinedGain(bool& allUnity) const {
    double gain = 1;
    allUnity = true;
    for (const auto& envelope : Envelopes) {
        if (envelope->Unity)
            continue;
        gain *= envelope->CurrentGain;
        allUnity = false;
    }
    return gain;
}

// ---- items and the description ----

void TCompositeItem::ParseVolumeParams(std::u16string_view text, int32_t offset) {
    // Reads pairs such as "44100:32768", the time in frames at 44.1 kHz and the volume with 65536
    // as full. With offset 200 that pair becomes 1000 - 200 = 800 ms and volume 500 of 1000.
    TVolumeParams* envelope = AddVolumeParams();
    int32_t previousTime = -1;
    bool havePrevious = false;
    TVolumeItem previous{0, 0};
    while (!text.empty()) {
        const size_t comma = text.find(u',');
        const std::u16string_view pair = text.substr(0, comma);
        text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
        const size_t colon = pair.find(u':');
        if (colon == std::u16string_view::npos)
            continue;
        int32_t time = int32_t(std::nearbyint(double(ParseNumber(pair.substr(0, colon))) / 44100.0 * 1000.0));
        // Keeps times strictly rising: rounding to ms can make neighbours equal, and Prepare would
        // merge them.
        if (havePrevious && time <= previousTime)
            time = previousTime + 1;
        previousTime = time;
        TVolumeItem point{time - offset,
                          int32_t(std::nearbyint(double(ParseNumber(pair.substr(colon + 1))) / 65536.0 * 1000.0))};
        // The first point at or past the item's end is replaced by one exactly there, interpolated
        // from the previous point: with Duration 1000, 900:1000 followed by 1100:0 gives 1000:500.
        // Later pairs are ignored. With Duration 0 nothing is cut.
        if (Duration > 0 && point.Time >= Duration) {
            int32_t volume = point.Volume;
            if (havePrevious && point.Time != previous.Time)
                volume = int32_t(std::nearbyint(previous.Volume + double(point.Volume - previous.Volume) *
                                                                      (Duration - previous.Time) /
                                                                      (point.Time - previous.Time)));
            envelope->AddPoint(Duration, volume);
            return;
        }
        envelope->AddPoint(point.Time, point.Volume);
        previous = point;
        havePrevious = true;
    }
}

std::unique_ptr<TCompositeItem> TCompositeParams::NewItem() const {
    return std::make_unique<TCompositeItem>();
}

TCompositeItem* TCompositeParams::AddItem(const WideString& fileName, int32_t timeLine) {
    Items.push_back(NewItem());
    Items.back()->FileName = fileName;
    Items.back()->TimeLine = timeLine;
    return Items.back().get();
}

TVolumeParams* TCompositeParams::AddMainVolume() {
    if (!MainVolume)
        MainVolume = std::make_unique<TVolumeParamsList>(false);
    return MainVolume->Add();
}

void TCompositeParams::RemoveItem(TCompositeItem* item) {
    std::erase_if(Items, [item](const auto& held) { return held.get() == item; });
}

// A name may join several descriptions, each led by kCompositeGuid, which play one after another.
// Item times are shifted by the durations read so far: after a first description of 3000 ms, an
// item at 500 in the second starts at 3500. An unreadable description adds no time.
bool TCompositeParams::LoadFromName(std::u16string_view name) {
    Items.clear();
    MainVolume.reset();
    int32_t total = 0;
    while (name.starts_with(kCompositeGuid)) {
        name.remove_prefix(kCompositeGuid.size());
        const size_t next = name.find(kCompositeGuid);
        const std::u16string_view part = name.substr(0, next);
        name = next == std::u16string_view::npos ? std::u16string_view() : name.substr(next);
        TRef<TIniFile> document = MakeRef<TIniFile>();
        if (!document->LoadFromValue(TByteString(WideToUTF8(part)))) {
            GetLog()->Write(u"A composite soundtrack description that cannot be read");
            continue;
        }
        for (int32_t i = 0;; ++i) {
            const WideString section = IntToStr(i);
            // An item without a file (a sound comment whose file was lost) keeps its place as silence.
            if (!document->FindSection(section))
                break;
            const WideString fileName = document->ReadString(section, u"FileName", u"");
            const int32_t fadeCount = document->ReadInteger(section, u"FadeCount", 0);
            if (fadeCount < 0 || fadeCount > kMaxFadeCount)
                break;
            TCompositeItem* item = AddItem(fileName, document->ReadInteger(section, u"TimeLine", 0) + total);
            item->BeginTime = document->ReadInteger(section, u"BeginTime", 0);
            item->Duration = document->ReadInteger(section, u"Duration", 0);
            ReadEnvelopes(*document, section, fadeCount, item->Envelopes);
        }
        total += document->ReadInteger(u"Main", u"Duration", 0);
        if (document->FindSection(u"MainVolume")) {
            MainVolume = std::make_unique<TVolumeParamsList>(false);
            ReadEnvelopes(*document, u"MainVolume", document->ReadInteger(u"MainVolume", u"FadeCount", 0), *MainVolume);
        }
    }
    Duration = total;
    return Duration > 0 && !Items.empty();
}

// Writes all items as one description with the shifted times, even if the loaded name held
// several. Sections are numbered without gaps because loading stops at the first missing number.
// The name is empty when the document cannot be saved.
WideString TCompositeParams::SaveToName() {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    document->WriteInteger(u"Main", u"Duration", Duration);
    for (size_t i = 0; i < Items.size(); ++i) {
        const TCompositeItem& item = *Items[i];
        const WideString section = IntToStr(int32_t(i));
        document->WriteString(section, u"FileName", item.FileName);
        document->WriteInteger(section, u"TimeLine", item.TimeLine);
        document->WriteInteger(section, u"BeginTime", item.BeginTime);
        document->WriteInteger(section, u"Duration", item.Duration);
        document->WriteInteger(section, u"FadeCount", SavedEnvelopeCount(item.Envelopes));
        WriteEnvelopes(*document, section, item.Envelopes);
    }
    if (MainVolume) {
        document->WriteInteger(u"MainVolume", u"FadeCount", SavedEnvelopeCount(*MainVolume));
        WriteEnvelopes(*document, u"MainVolume", *MainVolume);
    }
    TByteString bytes;
    if (!document->SaveToValue(bytes))
        return {};
    return WideString(kCompositeGuid) + UTF8ToWide(bytes.View());
}

std::unique_ptr<TCompositeItem> TCompositeParams2::NewItem() const {
    return std::make_unique<TCompositeItem2>();
}

TCompositeItem2::~TCompositeItem2() {
    Close();
}

// Without a Duration the end is the file's length plus 10 s of slack: TimeLine 2000 and a file of
// 30000 ms give 42000.
int64_t TCompositeItem2::End() const {
    return int64_t(TimeLine) + (Duration ? Duration : int64_t(MediaInfo.Duration) + 10000);
}

// An open item keeps its stream and converter, so seeking does not reopen files. A failure at any
// step ends in the log line and Close, which undoes the steps done, and a later call starts
// afresh.
bool TCompositeItem2::OpenItem() {
    StartOffset = -1;
    if (Opened)
        return true;
    const TOpenStreamHook hook = Player ? Player->GetOpenStreamHook() : TOpenStreamHook{};
    Stream = StreamWrapper()->Open(nullptr, StripStreamSuffix(FileName), hook);
    if (Stream) {
        Opened = true;
        if (ExtractMediaInfo(Stream, ExtractFileExt(FileName), MediaInfo) && MediaInfo.Kind != mkNone) {
            StreamWrapper()->Seek(Stream, win::kStreamSeekSet, 0);
            Converter = WavConverterFactory(Stream, FileName, MediaInfo);
            if (Converter) {
                Converter->Stream = Stream;
                if (Converter->Open(MediaInfo)) {
                    Converter->SetOutputFormat(kDefaultWaveFormat);
                    return true;
                }
            }
        }
    }
    GetLog()->Write(u"A soundtrack item cannot be played: " + FileName);
    Close();
    return false;
}

// Drops the converter first, as it points at the stream about to be released. The destructor comes
// here too, so Player, when set, has to outlive an item with an open stream.
void TCompositeItem2::Close() {
    Converter.Reset();
    if (Stream)
        StreamWrapper()->Release(nullptr, Stream, Player ? Player->GetReleaseStreamHook() : TReleaseStreamHook{});
    Stream = nullptr;
    Opened = false;
}

// ---- the converter ----

void TCompositeConverter::Create(TMusicPlayer* player, const WideString& name) {
    FPlayer = player;
    FCompositeName = name;
}

bool TCompositeConverter::Open(const TMediaInfo& info) {
    FMixBuffer->Format = kDefaultWaveFormat;
    FMixBuffer->Grow(kBlockBytes);
    if (!FParams.LoadFromName(FCompositeName))
        return false;
    for (const auto& held : FParams.Items) {
        // The cast needs each item to be a TCompositeItem2, the kind TCompositeParams2::NewItem
        // makes.
        auto* item = static_cast<TCompositeItem2*>(held.get());
        item->Player = FPlayer;
        // Envelopes run out with the soundtrack at the latest: in one of 10000 ms, an item at 7000
        // with Duration 5000 gets envelopes of 3000 ms.
        const int32_t room = FParams.Duration - item->TimeLine;
        // Duration 0 runs to the file's end, at most to the soundtrack's.
        item->Envelopes.Prepare(item->Duration > 0 ? std::min(item->Duration, room) : room);
        Waiting.push_back(item);
    }
    FMainEnvelopes = FParams.MainVolume.get();
    if (FMainEnvelopes)
        FMainEnvelopes->Prepare(FParams.Duration);
    TMediaInfo composite = info;
    composite.Format = kDefaultWaveFormat;
    return TWavConverter::Open(composite);
}

bool TCompositeConverter::Prepare(TCompositeItem2& item, int32_t fileMs) {
    if (!item.OpenItem())
        return false;
    item.Converter->SetPosition(fileMs);
    return true;
}

// Rebuilds the lists for the new position: all items go back to Waiting, then those already over
// move to Finished, those under way to Playing and those about to start to Starting.
void TCompositeConverter::SetPosition(int32_t ms) {
    ClearBuffers();
    FPositioned = true;
    for (TChannelList* list : {&Starting, &Playing, &Finished}) {
        for (TCompositeItem2* item : *list) {
            item->StartOffset = -1;
            Waiting.push_back(item);
        }
        list->clear();
    }
    // The break below and the one in LookAhead rely on this order.
    std::stable_sort(Waiting.begin(), Waiting.end(), [](auto* a, auto* b) { return a->TimeLine < b->TimeLine; });
    FPosition = BytesAt(ms);
    for (size_t i = 0; i < Waiting.size();) {
        TCompositeItem2& item = *Waiting[i];
        if (item.End() <= ms) {
            Finished.push_back(&item);
            Waiting.erase(Waiting.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (item.TimeLine - kLookAhead > ms)
            break;
        item.Envelopes.Seek(BytesAt(ms - item.TimeLine));
        const bool begun = ms > item.TimeLine;
        // An item already under way is entered midway: TimeLine 2000, BeginTime 500 and a seek to
        // 3000 read its file from 1500. One that cannot be opened stays in Waiting, where
        // LookAhead retries it or drops it once its start has passed.
        if (!Prepare(item, item.BeginTime + (begun ? ms - item.TimeLine : 0))) {
            ++i;
            continue;
        }
        (begun ? Playing : Starting).push_back(&item);
        Waiting.erase(Waiting.begin() + std::ptrdiff_t(i));
    }
    TimeMs = ms;
}

// Adds one block of the item to sums, which are 32-bit and unclipped so that loud items can
// overlap. ended is set when FillOutput returns false or all envelopes are over.
void TCompositeConverter::MixItem(TCompositeItem2& item, int32_t* sums, bool& ended) {
    int32_t bytes = kBlockBytes;
    int32_t first = 0;
    int64_t origin = BytesAt(item.TimeLine);
    // The item's first block: it begins StartOffset bytes in, so an offset of 400 leaves the first
    // 100 frames alone. Setting origin to FPosition starts the envelopes at 0; later blocks count
    // from the item's place on the time line.
    if (item.StartOffset >= 0) {
        bytes = kBlockBytes - int32_t(item.StartOffset);
        first = (kBlockBytes - bytes) / 4;
        origin = FPosition;
        item.StartOffset = -1;
    }
    const int32_t frames = bytes / 4;
    ended = !item.Converter->FillOutput(bytes);
    const uint8_t* samples = item.Converter->OutputBuffer->DataStart();
    TVolumeParamsList& envelopes = item.Envelopes;
    // Recomputing the gain for each block keeps rounding errors of the per-frame additions from
    // building up across blocks.
    envelopes.Seek(FPosition - origin);
    for (int32_t f = 0; f < frames; ++f) {
        if (envelopes.Advance(FPosition - origin + 4 * f)) {
            ended = true;
            break;
        }
        bool allUnity = false;
        double gain = envelopes.CombinedGain(allUnity);
        if (gain > 10) {
            envelopes.Seek(FPosition - origin);
            envelopes.Advance(FPosition - origin);
            gain = envelopes.CombinedGain(allUnity);
        }
        for (int c = 0; c < 2; ++c) {
            int16_t sample;
            std::memcpy(&sample, samples + 4 * f + 2 * c, 2);
            int32_t& sum = sums[2 * (first + f) + c];
            if (allUnity || (gain >= 0.99 && gain < 1.01))
                sum += sample;
            else if (gain > 0.00001)
                sum += int32_t(std::nearbyint(gain * sample));
        }
    }
    item.Converter->OutputBuffer->Consume(std::min(bytes, item.Converter->OutputBuffer->Used));
}

void TCompositeConverter::ApplyMainEnvelopes(int32_t* sums) {
    // Works on the finished sum at the soundtrack's own positions, so no origin is subtracted.
    FMainEnvelopes->Seek(FPosition);
    for (int32_t f = 0; f < kBlockBytes / 4; ++f) {
        FMainEnvelopes->Advance(FPosition + 4 * f);
        bool allUnity = false;
        const double gain = FMainEnvelopes->CombinedGain(allUnity);
        if (allUnity || gain == 0.001 || (gain >= 0.99 && gain < 1.01))
            continue;
        for (int c = 0; c < 2; ++c) {
            int32_t& sum = sums[2 * f + c];
            sum = gain < 0.001 ? 0 : int32_t(std::nearbyint(gain * sum));
        }
    }
}

// Items that start within the look-ahead are opened and positioned at their begin time. An
// item whose start has passed without it being opened is skipped, so that one missing file
// does not keep the later ones from being opened.
void TCompositeConverter::LookAhead() {
    for (size_t i = 0; i < Waiting.size();) {
        TCompositeItem2& item = *Waiting[i];
        const int64_t start = BytesAt(item.TimeLine);
        if (start > FPosition + BytesAt(kLookAhead))
            break;
        if (start < FPosition) {
            Finished.push_back(&item);
            Waiting.erase(Waiting.begin() + std::ptrdiff_t(i));
        } else if (Prepare(item, item.BeginTime)) {
            Starting.push_back(&item);
            Waiting.erase(Waiting.begin() + std::ptrdiff_t(i));
        } else {
            // Stays in Waiting and is tried again after the next block.
            ++i;
        }
    }
}

// Mixes the block at FPosition: items that begin in it join Playing, the playing items are summed,
// the main envelopes applied and the result clipped. LookAhead comes after FPosition has moved, to
// open what the next blocks need.
bool TCompositeConverter::MixBlock() {
    if (!FPositioned)
        SetPosition(0);
    std::fill(FAccumulator.begin(), FAccumulator.end(), 0);
    for (size_t i = 0; i < Starting.size();) {
        TCompositeItem2* item = Starting[i];
        const int64_t start = BytesAt(item->TimeLine);
        // A start exactly at the block's end is taken too; its offset leaves no room for frames in
        // this block.
        if (start >= FPosition && start <= FPosition + kBlockBytes) {
            item->StartOffset = start - FPosition;
            Playing.push_back(item);
            Starting.erase(Starting.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < Playing.size();) {
        bool ended = false;
        MixItem(*Playing[i], FAccumulator.data(), ended);
        if (ended) {
            Finished.push_back(Playing[i]);
            Playing.erase(Playing.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    if (FMainEnvelopes)
        ApplyMainEnvelopes(FAccumulator.data());
    FMixBuffer->Clear();
    for (int32_t sum : FAccumulator) {
        // Clipping comes last: 30000 + 10000 becomes 32767, while a main gain of 0.5 applied
        // before gives 20000 undistorted.
        const int16_t sample = int16_t(std::clamp(sum, -32768, 32767));
        FMixBuffer->Append(&sample, 2);
    }
    FPosition += kBlockBytes;
    LookAhead();
    return FPosition < BytesAt(FParams.Duration);
}

// The buffer passed in is ignored; the mixed block is what the base class converts.
bool TCompositeConverter::Convert(TLocalBuffer&) {
    if (!MixBlock())
        return false;
    return TWavConverter::Convert(*FMixBuffer);
}

// ---- the hooks ----

bool IsCompositeName(const WideString& name) {
    return !name.empty() && std::u16string_view(name).starts_with(kCompositeGuid);
}

// Parses the name without opening the items' files; info stays untouched unless true is returned.
bool CompositeMediaInfo(const WideString& name, TMediaInfo& info) {
    if (!IsCompositeName(name))
        return false;
    TCompositeParams params;
    if (!params.LoadFromName(name))
        return false;
    info = TMediaInfo();
    info.Kind = mkComposite;
    info.Duration = uint32_t(params.Duration);
    info.Format = kDefaultWaveFormat;
    return true;
}

TRef<TWavConverter> CreateCompositeConverter(TMusicPlayer* player, const WideString& name, const TMediaInfo&) {
    return TRef<TWavConverter>(New<TCompositeConverter>(player, name));
}

// Keeps the hooks found, for DoneChannelList to put back. Units that hook in later have to be
// undone first, or their restoring would bring these hooks back.
void InitChannelList() {
    gPreviousNameTest = std::exchange(CompositeNameTest, IsCompositeName);
    gPreviousMediaInfoHook = std::exchange(CompositeMediaInfoHook, CompositeMediaInfo);
    gPreviousConverterFactory = std::exchange(CompositeConverterFactory, CreateCompositeConverter);
}

void DoneChannelList() {
    CompositeNameTest = gPreviousNameTest;
    CompositeMediaInfoHook = gPreviousMediaInfoHook;
    CompositeConverterFactory = gPreviousConverterFactory;
}
