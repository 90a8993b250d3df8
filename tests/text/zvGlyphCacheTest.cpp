/*
 * Covers stored text and glyph caches: reading them from records, looking glyphs up, and writing
 * text back. A text holds pointers to glyphs by font key and index, and the outlines come from a
 * cache that is entered in the global font cache on first use. That global cache is shared state,
 * so tests that count openings clear it first. Caches from the show and caches from live fonts are
 * kept apart, and damaged records must fail to load without leaving glyphs behind. The last tests
 * make text from a fake vectorizer instead of stored records.
 */
#include "text/zvGlyphCache.h"
#include "tests/text/FakeVectorizer.h"
#include "tests/text/StoredTextFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using GlyphCache = StoredText;

TRef<TStream> Share(TMemoryStream* stream) {
    return TRef<TStream>::Share(stream);
}

// Copies all but the last drop bytes. Writing leaves the position at the end, so the copy is
// rewound for its reader.
TRef<TMemoryStream> Truncated(TMemoryStream* record, int32_t drop) {
    auto copy = MakeRef<TMemoryStream>();
    copy->WriteData(record->Memory(), int32_t(record->GetSize()) - drop);
    copy->SetPosition(0);
    return copy;
}

} // namespace

TEST_F(GlyphCache, HalfSizePointerHalvesTheStoredOutline) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0}, 36)}));
    TPath path;
    text->GetGlyphOutline(0, 0, path);
    ASSERT_EQ(path.Count, 4);
    // The outline is scaled to the size in the pointer, so the corner of the stored square at 4
    // above the baseline comes out at 2.
    EXPECT_EQ(path.Points[0].Y, -2);
    EXPECT_EQ(path.Points[1].X, 2);
    EXPECT_EQ(path.Points[1].Command, 1);
    // The metrics are not halved along with the outline: the advance is 5 here, just as it is for
    // the square in the next test.
    const TGlyphMetrics m = text->GetGlyphMetrics(0, 0);
    EXPECT_EQ(m.Advance, 5);
    EXPECT_EQ(m.Height, 8);
}

TEST_F(GlyphCache, MissingGlyphsAreSkippedAndEmpty) {
    TStoredText stored = Text({Squares({0})});
    // The first added pointer names a glyph that its font's cache lacks, the second a font with no
    // glyphs at all. Both still count as glyphs of the line and keep their position, but have no
    // outline and no advance, so the line is as wide as its one real square.
    stored.Lines[0].push_back({5, 72, 11, u"Arial:"});
    stored.Lines[0].push_back({9, 72, kSquare, u"Unknown:Bold"});
    TRef<TCachedVectorText> text = Load(stored);
    ASSERT_EQ(text->GetGlyphCount(0), 3);
    TPath path;
    text->GetGlyphOutline(0, 1, path);
    EXPECT_EQ(path.Count, 0);
    EXPECT_EQ(text->GetGlyphMetrics(0, 2).Position, 9);
    EXPECT_EQ(text->GetGlyphMetrics(0, 2).Advance, 0);
    EXPECT_EQ(text->GetLineMetrics(0).Advance, 5);
}

TEST_F(GlyphCache, FindsGlyphIndicesOnSixteenBits) {
    // Index 40000 doesn't fit a signed 16-bit number, so it would turn negative if the lookup
    // compared signed values.
    TStoredGlyph high{40000, 0, 4, 0, 6, 2, 72, SquareOutline(4)};
    auto cache = MakeRef<TGlyphCache>();
    TRef<TMemoryStream> record = GlyphCacheRecord(u"Arial:Bold", {high});
    ASSERT_TRUE(cache->LoadFromStream(record.get()));
    int32_t index = -1;
    EXPECT_TRUE(cache->FindGlyph(40000, index));
    EXPECT_EQ(index, 0);
    // 40000 - 32768 is 7232, the same index without its top bit, and it must not match. The miss
    // also has to put index back to -1, as it still holds 0 from the hit above.
    EXPECT_FALSE(cache->FindGlyph(40000 - 32768, index));
    EXPECT_EQ(index, -1);
}

TEST_F(GlyphCache, UnusableSizesMakeTheGlyphMissing) {
    auto cache = MakeRef<TGlyphCache>();
    std::vector<TStoredGlyph> glyphs;
    // Each glyph takes its place in the list as its index, so the sizes zero, infinity,
    // not-a-number and 12 belong to glyphs 0 to 3. The bad sizes don't fail the record; only glyph
    // 3 is left in the cache.
    for (float size : {0.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 12.0f})
        glyphs.push_back({uint16_t(glyphs.size()), 0, 1, 0, 1, 1, size, SquareOutline(1)});
    TRef<TMemoryStream> record = GlyphCacheRecord(u"Arial:", glyphs);
    ASSERT_TRUE(cache->LoadFromStream(record.get()));
    ASSERT_EQ(cache->Glyphs.size(), 1u);
    EXPECT_EQ(cache->Glyphs[0]->Info.ID.Glyph, 3);
}

TEST_F(GlyphCache, DamagedRecordsCountAsMissing) {
    TStoredGlyph square{1, 0, 4, 1, 6, 2, 72, SquareOutline(4)};
    TRef<TMemoryStream> good = GlyphCacheRecord(u"Arial:", {square, square});
    struct Case {
        const char* Name;
        TRef<TMemoryStream> Record;
    };
    auto huge = GlyphCacheRecord(u"Arial:", {square});
    // A new record stands at its start, so this overwrites the first integer. A loader that
    // reserved memory for the count before checking it would run out here.
    huge->WriteInteger(0x7FFFFFFF); // the glyph count
    auto hugePoints = GlyphCacheRecord(u"Arial:", {square});
    // Steps over the glyph count (4 bytes), key length (4), six UTF-16 characters of the key (12),
    // glyph index (2), five metric values (20) and size (4), which leads to the point count at
    // byte 46.
    hugePoints->SetPosition(4 + 4 + 12 + 2 + 20 + 4);
    hugePoints->WriteInteger(0x10000000);
    auto negativeKey = GlyphCacheRecord(u"Arial:", {square});
    negativeKey->SetPosition(4);
    negativeKey->WriteInteger(-3);
    // The damaged glyph comes second in its record, after a good one, so the check for an empty
    // cache below shows that nothing read before the error is kept.
    TStoredGlyph unknown = square;
    unknown.Points[1].Command = 7;
    Case cases[] = {{"truncated", Truncated(good.get(), 5)},
                    {"unknown path command", GlyphCacheRecord(u"Arial:", {square, unknown})},
                    {"huge glyph count", huge},
                    {"huge point count", hugePoints},
                    {"negative key length", negativeKey}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The edits above leave the position in the middle of the record.
        c.Record->SetPosition(0);
        auto cache = MakeRef<TGlyphCache>();
        EXPECT_FALSE(cache->LoadFromStream(c.Record.get()));
        EXPECT_TRUE(cache->Glyphs.empty());
    }
    TRef<TMemoryStream> text = VectorTextRecord(Text({Squares({0, 5})}));
    // Losing a single byte is enough to make the text unreadable; no partly filled text comes
    // back.
    EXPECT_FALSE(LoadCachedVectorText(Truncated(text.get(), 1).get(), TGlyphSource::Show, {}));
    text->SetPosition(0);
    text->WriteInteger(0x40000000); // the line count
    EXPECT_FALSE(LoadCachedVectorText(text.get(), TGlyphSource::Show, {}));
}

TEST_F(GlyphCache, ShowCacheIsOpenedOnceForTwoTexts) {
    GlobalFontCache()->Clear();
    TStoredGlyph square{kSquare, 0, 4, 1, 6, 2, 72, SquareOutline(4)};
    TRef<TMemoryStream> cacheRecord = GlyphCacheRecord(u"Arial:", {square});
    int opens = 0;
    // Loading a text reports the font keys it needs, and this callback answers by loading the
    // cache for the key. The opener in it runs only when the cache isn't entered yet, so the
    // counter shows real openings.
    const TFontKeyCallback callback = [&](const WideString& key) {
        LoadShowGlyphCache(key, [&](const WideString& name) {
            ++opens;
            EXPECT_EQ(name, u"VectTextCache: Arial:");
            return Share(cacheRecord.get());
        });
    };
    for (int i = 0; i < 2; ++i) {
        TRef<TMemoryStream> record = VectorTextRecord(Text({Squares({0, 5})}));
        TRef<TCachedVectorText> text = LoadCachedVectorText(record.get(), TGlyphSource::Show, callback);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->GetLineMetrics(0).Advance, 10);
    }
    EXPECT_EQ(opens, 1);
}

TEST_F(GlyphCache, CacheStoredUnderAnotherKeyIsEnteredEmptyOnce) {
    GlobalFontCache()->Clear();
    TStoredGlyph square{kSquare, 0, 4, 1, 6, 2, 72, SquareOutline(4)};
    // The record says Times but is opened as Arial. Its glyphs are refused, and an empty cache is
    // entered under the key that was asked for, so the second round finds that one and doesn't
    // open the stream again.
    TRef<TMemoryStream> wrong = GlyphCacheRecord(u"Times:", {square});
    int opens = 0;
    for (int i = 0; i < 2; ++i)
        LoadShowGlyphCache(u"Arial:", [&](const WideString&) {
            ++opens;
            return Share(wrong.get());
        });
    EXPECT_EQ(opens, 1);
    TRef<TGlyphCache> entered = GlobalFontCache()->FindGlyphCache(TGlyphSource::Show, u"Arial:");
    ASSERT_TRUE(entered);
    EXPECT_TRUE(entered->Glyphs.empty());
    EXPECT_FALSE(GlobalFontCache()->FindGlyphCache(TGlyphSource::Show, u"Times:"));
}

TEST_F(GlyphCache, SameShowIdKeepsTheCachesAnotherClearsThem) {
    TFontCache* cache = GlobalFontCache();
    cache->SetShowId(u"{show-1}");
    // A null stream enters a cache too, which is all this test needs to see whether the caches
    // survive.
    LoadShowGlyphCache(u"Arial:", [](const WideString&) { return TRef<TStream>(); });
    cache->SetShowId(u"{show-1}");
    EXPECT_TRUE(cache->FindGlyphCache(TGlyphSource::Show, u"Arial:"));
    cache->SetShowId(u"{show-2}");
    EXPECT_FALSE(cache->FindGlyphCache(TGlyphSource::Show, u"Arial:"));
    EXPECT_EQ(cache->ShowId(), u"{show-2}");
}

TEST_F(GlyphCache, ShowAndLiveCachesDoNotMix) {
    TGlyphInfo info;
    info.ID = {u"Arial:", kSquare, 72};
    // The live glyph gets an empty outline, so the four points found below can only come from the
    // show's cache.
    GlobalFontCache()->AddGlyph(TGlyphSource::Live, info, TPath{});
    EXPECT_TRUE(GlobalFontCache()->FindGlyph(TGlyphSource::Live, u"Arial:", kSquare));
    TRef<TGlyphData> shown = GlobalFontCache()->FindGlyph(TGlyphSource::Show, u"Arial:", kSquare);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Outline.Count, 4);
}

TEST_F(GlyphCache, TextPointsBeyondTheBudgetAreLeftOut) {
    std::vector<TPathPoint> many(size_t(kMaxGlyphPoints), TPathPoint{0, 0, 1});
    many[0].Command = 0;
    TRef<TMemoryStream> record = GlyphCacheRecord(u"Big:", {{1, 0, 1, 0, 1, 1, 72, many}});
    LoadShowGlyphCache(u"Big:", [&](const WideString&) { return Share(record.get()); });
    // One pointer more than the budget can hold. Each use of a glyph counts against it, even
    // though they all share one outline: with a budget of 10 and glyphs of 4 points, 10 / 4 + 1 =
    // 3 pointers would need 12. The earlier glyphs stay whole and the last is left empty.
    std::vector<TStoredPointer> line(size_t(kMaxTextPoints / kMaxGlyphPoints) + 1, {0, 72, 1, u"Big:"});
    TRef<TCachedVectorText> text = Load(Text({line}));
    TPath path;
    text->GetGlyphOutline(0, 0, path);
    EXPECT_EQ(path.Count, kMaxGlyphPoints);
    text->GetGlyphOutline(0, int32_t(line.size()) - 1, path);
    EXPECT_EQ(path.Count, 0);
}

TEST_F(GlyphCache, SavedTextReadsBackTheSame) {
    // An empty line and a pointer of another size are included, so that both have to survive the
    // round trip byte for byte.
    TStoredText stored = Text({Squares({0, 5}), {}, Squares({3}, 36)});
    TRef<TCachedVectorText> text = Load(stored);
    auto saved = MakeRef<TMemoryStream>();
    text->SaveToStream(saved.get());
    TRef<TMemoryStream> original = VectorTextRecord(stored);
    ASSERT_EQ(saved->GetSize(), original->GetSize());
    EXPECT_EQ(std::memcmp(saved->Memory(), original->Memory(), size_t(saved->GetSize())), 0);
}

TEST_F(GlyphCache, LiveTextTakesEachOutlineOnceIntoTheLiveCaches) {
    FakeVectorizerScope fake;
    TRef<TStringList> lines(New<TStringList>());
    lines->Add(u"abca");
    lines->Add(u"");
    TRef<TCachedVectorText> text = CreateCachedVectorText(DefaultFontParams(), lines.get());
    // Four characters but three different glyphs: the second a reuses the outline of the first.
    EXPECT_EQ(FakeVectorizer::Outlines, 3);
    EXPECT_EQ(text->Source, TGlyphSource::Live);
    EXPECT_EQ(text->Metrics.Ascent, 9);
    ASSERT_EQ(text->LineCount, 2);
    EXPECT_EQ(text->GetLineMetrics(0).Advance, 40);
    // A line without glyphs takes its height from the font's metrics, so it still has room in the
    // text.
    EXPECT_EQ(text->GetLineMetrics(1).Ascent, 9);
    EXPECT_TRUE(GlobalFontCache()->FindGlyph(TGlyphSource::Live, u"Arial:", 'c'));
    EXPECT_FALSE(GlobalFontCache()->FindGlyph(TGlyphSource::Show, u"Arial:", 'c'));

    // Written and read back, as a text missing from the show is made.
    auto saved = MakeRef<TMemoryStream>();
    text->SaveToStream(saved.get());
    TRef<TCachedVectorText> again = LoadCachedVectorText(saved.get(), TGlyphSource::Live, {});
    ASSERT_TRUE(again);
    TPath path;
    again->GetGlyphOutline(0, 3, path);
    EXPECT_EQ(path.Count, 4);
    // Glyph 3 is the repeated a, after three glyphs of 10 each.
    EXPECT_EQ(again->GetGlyphMetrics(0, 3).Position, 30);
}

TEST_F(GlyphCache, FontsWithoutOutlinesFallBackToArial) {
    FakeVectorizerScope fake;
    FakeVectorizer::Outline = false;
    TRef<TStringList> lines(New<TStringList>());
    lines->Add(u"a");
    TFontParams font = DefaultFontParams();
    font.Name = u"Fixedsys";
    TRef<TCachedVectorText> text = CreateCachedVectorText(font, lines.get());
    // The key names the font that was really used, not the Fixedsys that was asked for.
    EXPECT_EQ(text->Lines[0].Glyphs[0].Key, u"Arial:");
}
