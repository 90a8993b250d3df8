/*
 * Turns lines of text into glyph references and finds their outlines in shared per-font caches. A
 * text is either laid out live, which fills the caches glyph by glyph, or read from a stored
 * record, with a callback that lets the caller enter the fonts it names. Both paths end in
 * Resolve, which attaches counted references to the glyphs; outlines and metrics are then served
 * from those without taking the cache lock. InitGlyphCache has to run before a text is created or
 * loaded, since gFontCache is used unchecked.
 */
#include "text/zvGlyphCache.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

TFontCache* gFontCache = nullptr;

// Smallest stored sizes of a glyph, a glyph pointer, a path point and a line.
constexpr int64_t kGlyphRecordSize = 2 + 5 * 4 + 4 + 4;
// Position, size, glyph index and the length of an empty key: 14 bytes, so 30 bytes left admit at
// most two pointers.
constexpr int64_t kPointerRecordSize = 4 + 4 + 2 + 4;
constexpr int64_t kPointRecordSize = 12;
constexpr int64_t kLineRecordSize = 4;

struct EBadRecord : Exception {
    using Exception::Exception;
};

// A stored count, refused when negative, above the limit or more than the bytes left can hold.
int32_t ReadCount(TStream* stream, int64_t itemSize, int64_t limit, const char* what) {
    // The product below is formed in 64 bits, so a huge count cannot wrap past the check. With 100
    // bytes left and 30-byte items, 3 passes (90) and 4 is refused (120).
    const int32_t count = stream->ReadInteger();
    if (count < 0 || count > limit || count * itemSize > stream->GetRemaining())
        throw EBadRecord(std::string(what) + " " + std::to_string(count) + " does not fit the record");
    return count;
}

WideString ReadKey(TStream* stream) {
    WideString key(size_t(ReadCount(stream, 2, INT32_MAX, "key length")), u'\0');
    if (!key.empty())
        stream->ReadWideChars(key, 1, int32_t(key.size()));
    return key;
}

void WriteKey(TStream* stream, const WideString& key) {
    stream->WriteInteger(int32_t(key.size()));
    stream->WriteWideString(key);
}

void LogBadRecord(const WideString& what, const std::exception& error) {
    GetLog()->Write(what + u" is damaged and counts as missing: " + UTF8ToWide(error.what()));
}

bool KnownCommand(int32_t command) {
    return command == kPathMove || command == kPathLine || command == kPathQuad || command == kPathCubic ||
           command == kPathClose;
}

TRef<TGlyphData> ReadGlyph(TStream* stream) {
    auto data = MakeRef<TGlyphData>();
    TGlyphInfo& info = data->Info;
    info.ID.Glyph = stream->ReadWord();
    info.A = stream->ReadInteger();
    info.B = stream->ReadInteger();
    info.C = stream->ReadInteger();
    info.Ascent = stream->ReadInteger();
    info.Descent = stream->ReadInteger();
    info.ID.Size = stream->ReadSingle();
    // Summed in 64 bits and clamped, because stored values near the int32 limits would overflow. A
    // = -2, B = 12, C = 1 gives 11.
    info.Advance = int32_t(std::clamp<int64_t>(int64_t(info.A) + info.B + info.C, INT32_MIN, INT32_MAX));
    info.Height = int32_t(std::clamp<int64_t>(int64_t(info.Ascent) + info.Descent, INT32_MIN, INT32_MAX));
    const int32_t count = ReadCount(stream, kPointRecordSize, kMaxGlyphPoints, "point count");
    TPath& path = data->Outline;
    path.Points.resize(size_t(count));
    for (TPathPoint& point : path.Points) {
        point.X = stream->ReadSingle();
        point.Y = stream->ReadSingle();
        point.Command = stream->ReadInteger();
        // One unknown command rejects the whole cache, not just this glyph: the exception ends the
        // loop in LoadFromStream.
        if (!KnownCommand(point.Command))
            throw EBadRecord("unknown path command " + std::to_string(point.Command));
    }
    // Readers of a path go by Count, not by the size of Points, so the two must agree.
    path.Count = count;
    return data;
}

// Outlines are scaled by a quotient of two sizes: 0 would divide by zero or flatten the glyph, and
// NaN would spread into the coordinates. Negative sizes pass.
bool UsableSize(float size) {
    return std::isfinite(size) && size != 0;
}

} // namespace

bool TGlyphCache::LoadFromStream(TStream* stream) {
    Glyphs.clear();
    try {
        const int32_t count = ReadCount(stream, kGlyphRecordSize, INT32_MAX, "glyph count");
        // Read ahead of the glyphs, so that the log line for a damaged glyph can name the font.
        Key = ReadKey(stream);
        for (int32_t i = 0; i < count; ++i) {
            TRef<TGlyphData> data = ReadGlyph(stream);
            // The glyph has been read in full by now, so leaving it out keeps the stream at the
            // start of the next one.
            if (UsableSize(data->Info.ID.Size))
                Glyphs.push_back(std::move(data));
        }
        return true;
    } catch (const std::exception& error) {
        Glyphs.clear();
        LogBadRecord(u"The glyph cache \"" + Key + u"\"", error);
        return false;
    }
}

// Appends without looking for a duplicate; TFontCache::AddGlyph checks that first. The returned
// pointer is borrowed from the cache.
TGlyphData* TGlyphCache::AddGlyph(const TGlyphInfo& info, const TPath& outline, int32_t& index) {
    ZV_ASSERT(info.ID.FontKey == Key);
    auto data = MakeRef<TGlyphData>();
    data->Info = info;
    data->Outline = outline;
    // The caller's path may carry spare points beyond Count; the stored copy drops them.
    data->Outline.Points.resize(size_t(outline.Count));
    index = int32_t(Glyphs.size());
    Glyphs.push_back(std::move(data));
    return Glyphs.back().get();
}

// Searches in order of entry, so the first of two glyphs with the same index wins.
TGlyphData* TGlyphCache::FindGlyph(uint16_t glyph, int32_t& index) const {
    for (size_t i = 0; i < Glyphs.size(); ++i)
        if (uint16_t(Glyphs[i]->Info.ID.Glyph) == glyph) {
            index = int32_t(i);
            return Glyphs[i].get();
        }
    index = -1;
    return nullptr;
}

// The caller must hold FLock, and the pointer returned is borrowed. The mutex is not recursive, so
// the locking methods share this helper instead of calling each other.
TGlyphCache* TFontCache::Find(TGlyphSource source, const WideString& key) {
    for (const TRef<TGlyphCache>& cache : FCaches[int(source)])
        if (cache->Key == key)
            return cache.get();
    return nullptr;
}

TRef<TGlyphCache> TFontCache::FindGlyphCache(TGlyphSource source, const WideString& key) {
    std::lock_guard lock(FLock);
    return TRef<TGlyphCache>::Share(Find(source, key));
}

// Takes no lock here, because AddGlyphCache locks the same mutex.
TRef<TGlyphCache> TFontCache::AddFontCache(TGlyphSource source, const WideString& key) {
    auto cache = MakeRef<TGlyphCache>();
    cache->Key = key;
    return AddGlyphCache(source, std::move(cache));
}

TRef<TGlyphCache> TFontCache::AddGlyphCache(TGlyphSource source, TRef<TGlyphCache> cache) {
    std::lock_guard lock(FLock);
    if (TGlyphCache* existing = Find(source, cache->Key))
        return TRef<TGlyphCache>::Share(existing);
    FCaches[int(source)].push_back(cache);
    return cache;
}

TRef<TGlyphData> TFontCache::FindGlyph(TGlyphSource source, const WideString& key, uint16_t glyph) {
    std::lock_guard lock(FLock);
    TGlyphCache* cache = Find(source, key);
    int32_t index = -1;
    // The reference is taken while the lock is held, so the glyph survives another thread clearing
    // the caches right afterwards.
    return TRef<TGlyphData>::Share(cache ? cache->FindGlyph(glyph, index) : nullptr);
}

void TFontCache::AddGlyph(TGlyphSource source, const TGlyphInfo& info, const TPath& outline) {
    std::lock_guard lock(FLock);
    TGlyphCache* cache = Find(source, info.ID.FontKey);
    if (!cache) {
        FCaches[int(source)].push_back(MakeRef<TGlyphCache>());
        cache = FCaches[int(source)].back().get();
        cache->Key = info.ID.FontKey;
    }
    int32_t index = -1;
    // Checked again under the lock: another thread may have added the glyph since the caller's own
    // lookup missed, and the first copy is kept.
    if (!cache->FindGlyph(uint16_t(info.ID.Glyph), index))
        cache->AddGlyph(info, outline, index);
}

void TFontCache::SetShowId(const WideString& showId) {
    std::lock_guard lock(FLock);
    if (showId == FShowId)
        return;
    // Live caches are emptied along with those of the show. Texts already resolved keep their
    // glyphs through their own references.
    FShowId = showId;
    for (auto& caches : FCaches)
        caches.clear();
}

WideString TFontCache::ShowId() {
    std::lock_guard lock(FLock);
    return FShowId;
}

void TFontCache::Clear() {
    std::lock_guard lock(FLock);
    for (auto& caches : FCaches)
        caches.clear();
}

TFontCache* GlobalFontCache() {
    return gFontCache;
}

// A negative count gives a text without lines; LineCount is taken from the vector so that both
// agree.
TCachedVectorText::TCachedVectorText(int32_t lineCount) : Lines(size_t(std::max(lineCount, 0))) {
    LineCount = int32_t(Lines.size());
}

// The field order must match LoadCachedVectorText. Source and the resolved glyphs are not written:
// the loader is told the source and resolves again.
void TCachedVectorText::SaveToStream(TStream* stream) const {
    stream->WriteInteger(LineCount);
    stream->WriteInteger(Metrics.Ascent);
    stream->WriteInteger(Metrics.Descent);
    for (float value :
         {Metrics.UnderlinePosition, Metrics.UnderlineSize, Metrics.StrikeoutPosition, Metrics.StrikeoutSize})
        stream->WriteDWord(std::bit_cast<uint32_t>(value));
    for (const TGlyphLine& line : Lines) {
        stream->WriteInteger(int32_t(line.Glyphs.size()));
        for (const TGlyphPointer& pointer : line.Glyphs) {
            stream->WriteInteger(pointer.Position);
            stream->WriteDWord(std::bit_cast<uint32_t>(pointer.Size));
            stream->WriteWord(pointer.Glyph);
            WriteKey(stream, pointer.Key);
        }
    }
}

void TCachedVectorText::Resolve() {
    int64_t budget = kMaxTextPoints;
    bool overBudget = false;
    for (TGlyphLine& line : Lines)
        for (TGlyphPointer& pointer : line.Glyphs) {
            pointer.Data = UsableSize(pointer.Size) ? gFontCache->FindGlyph(Source, pointer.Key, pointer.Glyph)
                                                    : TRef<TGlyphData>();
            if (!pointer.Data)
                continue;
            // Each occurrence counts, even of a glyph used before. 64 glyphs of 65536 points use
            // up the budget of 2^22 exactly; the next one with points makes it negative, and since
            // it never rises again, all later glyphs are dropped too.
            budget -= pointer.Data->Outline.Count;
            if (budget < 0) {
                pointer.Data.Reset();
                if (!std::exchange(overBudget, true))
                    GetLog()->Write(u"A text holds more glyph points than can be painted; the rest are left out");
            }
        }
}

TLineMetrics TCachedVectorText::GetLineMetrics(int32_t line) {
    std::vector<TGlyphMetrics> glyphs;
    for (const TGlyphPointer& pointer : Lines[size_t(line)].Glyphs) {
        // A missing glyph has no box to contribute; if all are missing, only the font's ascent and
        // descent are passed on.
        if (!pointer.Data)
            continue;
        const TGlyphInfo& info = pointer.Data->Info;
        TGlyphMetrics& m = glyphs.emplace_back();
        m.A = info.A;
        m.B = info.B;
        m.C = info.C;
        m.Ascent = info.Ascent;
        m.Descent = info.Descent;
        m.Position = pointer.Position;
    }
    return ComputeLineMetrics(glyphs, Metrics.Ascent, Metrics.Descent);
}

int32_t TCachedVectorText::GetGlyphCount(int32_t line) {
    return int32_t(Lines[size_t(line)].Glyphs.size());
}

void TCachedVectorText::GetGlyphOutline(int32_t line, int32_t glyph, TPath& path) {
    ClearPath(path);
    const TGlyphPointer& pointer = Lines[size_t(line)].Glyphs[size_t(glyph)];
    if (!pointer.Data)
        return;
    const TPath& outline = pointer.Data->Outline;
    // A glyph stored at size 48 and used at size 24 gives 0.5, so a point at x = 10 lands at 5.
    // LoadFromStream leaves out glyphs of size 0, which keeps the division defined for stored
    // ones.
    const double factor = double(pointer.Size) / double(pointer.Data->Info.ID.Size);
    path.Points.resize(size_t(outline.Count));
    for (int32_t i = 0; i < outline.Count; ++i) {
        const TPathPoint& from = outline.Points[size_t(i)];
        path.Points[size_t(i)] = {float(from.X * factor), float(from.Y * factor), from.Command};
    }
    path.Count = outline.Count;
}

TGlyphMetrics TCachedVectorText::GetGlyphMetrics(int32_t line, int32_t glyph) {
    const TGlyphPointer& pointer = Lines[size_t(line)].Glyphs[size_t(glyph)];
    // For a missing glyph only the position is known; the other fields keep their defaults.
    if (!pointer.Data) {
        TGlyphMetrics m;
        m.Position = pointer.Position;
        return m;
    }
    return GlyphMetricsOf(pointer.Data->Info, pointer.Position);
}

TRef<TCachedVectorText> CreateCachedVectorText(const TFontParams& font, TStringList* lines) {
    TRef<TVectorizer> vectorizer = CreateVectorizer();
    ZV_ASSERT_MSG(vectorizer, "No vectorizer installed");
    TFontParams used = font;
    // A font without outlines gives way to the default face, with the other parameters kept. This
    // comes before GetFontMetrics so that metrics and glyphs are of the same font.
    if (!vectorizer->IsOutlineFont(used))
        used.Name = DefaultFontParams().Name;
    auto text = MakeRef<TCachedVectorText>(lines->Count());
    text->Source = TGlyphSource::Live;
    text->Metrics = vectorizer->GetFontMetrics(used);
    TPath outline;
    for (int32_t i = 0; i < text->LineCount; ++i) {
        TRef<TTextElementEx> element = vectorizer->CreateTextElement(used, lines->Get(i));
        for (int32_t g = 0; g < element->GetGlyphCount(); ++g) {
            const TGlyphInfo info = element->GetGlyphInfo(g);
            const auto glyph = uint16_t(info.ID.Glyph);
            // The lookup goes by key and index, not by size: a glyph cached at another size is
            // reused, and GetGlyphOutline scales it to the size in the pointer.
            if (!gFontCache->FindGlyph(TGlyphSource::Live, info.ID.FontKey, glyph)) {
                ClearPath(outline);
                // A glyph without an outline is cached with an empty path, so later texts do not
                // ask the vectorizer for it again.
                vectorizer->GetGlyphOutline(info, outline);
                gFontCache->AddGlyph(TGlyphSource::Live, info, outline);
            }
            text->Lines[size_t(i)].Glyphs.push_back({glyph, info.ID.FontKey, info.Position, info.ID.Size, {}});
        }
    }
    text->Resolve();
    return text;
}

TRef<TCachedVectorText> LoadCachedVectorText(TStream* stream, TGlyphSource source, const TFontKeyCallback& callback) {
    try {
        stream->SetPosition(0);
        auto text = MakeRef<TCachedVectorText>(ReadCount(stream, kLineRecordSize, INT32_MAX, "line count"));
        text->Source = source;
        TVectorFontMetrics& m = text->Metrics;
        m.Ascent = stream->ReadInteger();
        m.Descent = stream->ReadInteger();
        m.UnderlinePosition = stream->ReadSingle();
        m.UnderlineSize = stream->ReadSingle();
        m.StrikeoutPosition = stream->ReadSingle();
        m.StrikeoutSize = stream->ReadSingle();
        const WideString* lastKey = nullptr;
        for (TGlyphLine& line : text->Lines) {
            line.Glyphs.resize(size_t(ReadCount(stream, kPointerRecordSize, INT32_MAX, "glyph count")));
            for (TGlyphPointer& pointer : line.Glyphs) {
                pointer.Position = stream->ReadInteger();
                pointer.Size = stream->ReadSingle();
                pointer.Glyph = stream->ReadWord();
                pointer.Key = ReadKey(stream);
                // Only a change of key calls back: keys A, A, B, A give three calls, so the
                // callback must bear repeats. lastKey points into the glyph vectors, which stay
                // valid because each is sized before its pointers are read.
                if (callback && (!lastKey || pointer.Key != *lastKey))
                    callback(pointer.Key);
                lastKey = &pointer.Key;
            }
        }
        // Must follow the loop: a glyph whose cache the callback has not yet entered would be left
        // empty.
        text->Resolve();
        return text;
    } catch (const std::exception& error) {
        LogBadRecord(u"A stored vector text", error);
        return {};
    }
}

void LoadShowGlyphCache(const WideString& key, const TShowEntryOpener& open) {
    if (gFontCache->FindGlyphCache(TGlyphSource::Show, key))
        return;
    // Filled outside the cache lock, so two threads may read the same entry; AddGlyphCache then
    // keeps whichever came first.
    auto cache = MakeRef<TGlyphCache>();
    const WideString entry = u"VectTextCache: " + key;
    if (TRef<TStream> stream = open(entry); !stream)
        GetLog()->Write(u"The show has no glyph cache \"" + entry + u"\"; its glyphs are left out");
    else if (cache->LoadFromStream(stream.get()) && cache->Key != key) {
        GetLog()->Write(u"The glyph cache \"" + entry + u"\" holds the font \"" + cache->Key + u"\"; left out");
        cache->Glyphs.clear();
    }
    // Set in every case, since a failed read can leave the key empty and a mismatched one leaves a
    // foreign key. Even an empty cache is entered, so the next call for this key returns early
    // instead of opening the entry and logging again.
    cache->Key = key;
    (void)gFontCache->AddGlyphCache(TGlyphSource::Show, std::move(cache));
}

void InitGlyphCache() {
    gFontCache = New<TFontCache>();
}

// Resolved texts still hold their glyphs after this, but nothing may be created, loaded or
// resolved any more.
void DoneGlyphCache() {
    FreeAndNil(gFontCache);
}
