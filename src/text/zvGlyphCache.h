// Glyph caches: the outlines of each font held once in one global font cache, and texts described
// as lines of glyph references (TCachedVectorText). Two stored records belong here: the glyph cache
// of one font (show entry "VectTextCache: " + font key) and the cached vector text of one text
// (show entry under its "VectTxt2: " key).
//
// Caches read from the show and caches built live from installed fonts live apart: glyph indices
// of different fonts never mix. Every count of a record is checked against the bytes left before
// anything is allocated; a damaged record counts as missing.
#pragma once

#include "base/zvStream.h"
#include "text/zvTextProducer2.h"

#include <functional>
#include <mutex>
#include <vector>

// The most points one glyph and one text may bring to the rasterizer.
constexpr int32_t kMaxGlyphPoints = 1 << 16;
constexpr int64_t kMaxTextPoints = int64_t(1) << 22;

enum class TGlyphSource { Show, Live };

class TGlyphData : public TRefObject {
public:
    TGlyphInfo Info; // FontKey empty; Advance and Height computed on load
    TPath Outline;
};

class TGlyphCache : public TRefObject {
public:
    std::vector<TRef<TGlyphData>> Glyphs;
    WideString Key;

    // Empties the cache, then reads a record; false (cache empty, a log line written) when it is
    // damaged. Glyphs with a size of 0 or not finite are left out.
    bool LoadFromStream(TStream* stream);
    // Asserts that the info's FontKey is the cache's Key.
    TGlyphData* AddGlyph(const TGlyphInfo& info, const TPath& outline, int32_t& index);
    // Compares all 16 bits of the index; nullptr and index -1 when absent.
    TGlyphData* FindGlyph(uint16_t glyph, int32_t& index) const;
};

// The process's glyph caches by source and key, under one lock (reached from the loader, engine and
// GUI threads).
class TFontCache : public TRefObject {
public:
    // Exact, case-sensitive comparison of the key.
    [[nodiscard]] TRef<TGlyphCache> FindGlyphCache(TGlyphSource source, const WideString& key);
    // A new empty cache of that key; the one already entered when there is one.
    [[nodiscard]] TRef<TGlyphCache> AddFontCache(TGlyphSource source, const WideString& key);
    // Enters a cache made by the caller; when another of its key came first, that one is kept and returned.
    [[nodiscard]] TRef<TGlyphCache> AddGlyphCache(TGlyphSource source, TRef<TGlyphCache> cache);
    [[nodiscard]] TRef<TGlyphData> FindGlyph(TGlyphSource source, const WideString& key, uint16_t glyph);
    // Adds the glyph to the cache of the info's FontKey (made when missing) unless it is there already.
    void AddGlyph(TGlyphSource source, const TGlyphInfo& info, const TPath& outline);
    // Another id than the current one frees every glyph cache.
    void SetShowId(const WideString& showId);
    WideString ShowId();
    void Clear();

private:
    TGlyphCache* Find(TGlyphSource source, const WideString& key);

    std::mutex FLock;
    std::vector<TRef<TGlyphCache>> FCaches[2];
    WideString FShowId;
};

TFontCache* GlobalFontCache();

struct TGlyphPointer {
    uint16_t Glyph = 0;
    WideString Key;
    int32_t Position = 0;
    float Size = 0;
    TRef<TGlyphData> Data; // found when the text is resolved; empty for a missing glyph
};

struct TGlyphLine {
    std::vector<TGlyphPointer> Glyphs;
};

class TCachedVectorText : public TVectorText {
public:
    TGlyphSource Source = TGlyphSource::Show;
    std::vector<TGlyphLine> Lines;

    explicit TCachedVectorText(int32_t lineCount);
    void SaveToStream(TStream* stream) const;
    // Finds every pointer's glyph in the global font cache, within the text's point budget.
    void Resolve();

    TLineMetrics GetLineMetrics(int32_t line) override;
    int32_t GetGlyphCount(int32_t line) override;
    // Scaled by the pointer's size over the stored size; empty for a missing glyph.
    void GetGlyphOutline(int32_t line, int32_t glyph, TPath& path) override;
    TGlyphMetrics GetGlyphMetrics(int32_t line, int32_t glyph) override;
};

// Lays the lines out with the installed vectorizer and adds missing glyphs to the live caches.
[[nodiscard]] TRef<TCachedVectorText> CreateCachedVectorText(const TFontParams& font, TStringList* lines);

// Called with each font key a loading text names, so that its glyph cache can be entered first.
using TFontKeyCallback = std::function<void(const WideString& key)>;
// Reads the record from the stream's start and resolves its glyphs; empty (and a log line) when
// the record is damaged.
[[nodiscard]] TRef<TCachedVectorText> LoadCachedVectorText(TStream* stream, TGlyphSource source,
                                                           const TFontKeyCallback& callback);

// Opens a show entry by name; empty when the show lacks it.
using TShowEntryOpener = std::function<TRef<TStream>(const WideString& name)>;
// Enters the show's glyph cache of the key unless it is there: read from "VectTextCache: " + key,
// or empty (its glyphs missing) when the entry is absent, damaged or stored under another key.
void LoadShowGlyphCache(const WideString& key, const TShowEntryOpener& open);

void InitGlyphCache();
void DoneGlyphCache();
