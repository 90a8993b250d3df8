/*
 * Follows a text from its key to finished pixels, both with the vector data a show carries and
 * with installed fonts. Carry puts a text record and a glyph cache into an in-memory source, Store
 * builds the bitmap store on top of it, and AlphaRows turns a level into lines of characters that
 * can be compared by eye. The glyph cache is global, so the fixture empties it around each test. A
 * test calls Carry before Store, because the stored data is looked up during construction.
 */
#include "show/zvTextBitmapStore.h"

#include "tests/common/GlyphRecordWriter.h"
#include "text/zvTextParams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr const char16_t* kTwoSquares = u"Text: Arial:1:0:0::1:1:0:\"ab\"";

// Show entries by name, counting the opens of each.
class TEntrySource : public TFileSource {
public:
    std::map<WideString, TRef<TMemoryStream>> Entries;
    // Counts attempts and not successes: OpenFile adds to it before the lookup. A name absent from
    // this map was never asked for.
    std::map<WideString, int> Opens;

protected:
    TRef<TStream> OpenFile(const WideString& name) override {
        ++Opens[name];
        const auto entry = Entries.find(name);
        if (entry == Entries.end())
            return {};
        // Each open gets its own copy, rewound to 0. Readers cannot disturb one another, and the
        // position in which the stored entry was left does not matter.
        auto copy = MakeRef<TMemoryStream>();
        copy->WriteData(entry->second->Memory(), int32_t(entry->second->GetSize()));
        copy->SetPosition(0);
        return copy;
    }
};

TStoredGlyph Square() {
    return {10, 0, 4, 1, 6, 2, 72, SquareOutline(4)};
}

// The two glyph entries begin with 0 and 5, and the rendered squares start 5 pixels apart, at
// columns 1 and 6.
TStoredText TwoSquares() {
    return {6, 2, {-1, 1, 3, 1}, {{{0, 72, 10, u"Arial:"}, {5, 72, 10, u"Arial:"}}}};
}

class TextBitmapStore : public testing::Test {
protected:
    TRef<TEntrySource> FSource = MakeRef<TEntrySource>();
    TRef<TFileAccessor> FAccessor;

    void SetUp() override {
        // Glyphs or a show id left by an earlier test would change the open counts and the choice
        // of source here.
        GlobalFontCache()->Clear();
        FAccessor = MakeRef<TFileAccessor>(FSource.get());
    }
    void TearDown() override { GlobalFontCache()->Clear(); }

    // The show carries the text's vector record and the font's glyph cache.
    void Carry(const WideString& textKey) {
        FSource->Entries[MakeVectTextKey(textKey)] = VectorTextRecord(TwoSquares());
        FSource->Entries[u"VectTextCache: Arial:"] = GlyphCacheRecord(u"Arial:", {Square()});
    }
    TRef<TTextBitmapStore> Store(const WideString& key) {
        return MakeRef<TTextBitmapStore>(key, FAccessor.get(), nullptr, nullptr, PixelFormatA8R8G8B8);
    }
    // Fully opaque pixels become '#', fully transparent ones '.', and anything between '+', so a
    // blurred edge cannot pass for a sharp one.
    static std::vector<std::string> AlphaRows(TBitmap* bitmap) {
        std::vector<std::string> rows;
        std::vector<TFColorA> row(size_t(bitmap->Width));
        for (int32_t y = 0; y < bitmap->Height; ++y) {
            bitmap->GetPixels32(row, 0, 0, y, bitmap->Width);
            std::string text;
            for (const TFColorA& p : row)
                text += p.A == 255 ? '#' : p.A == 0 ? '.' : '+';
            rows.push_back(text);
        }
        return rows;
    }
};

} // namespace

TEST_F(TextBitmapStore, StoredTextRendersExactly) {
    Carry(kTwoSquares);
    TRef<TTextBitmapStore> store = Store(kTwoSquares);
    EXPECT_EQ(store->Params.Width, 10);
    EXPECT_EQ(store->Params.Height, 8);
    TBitmap* level = store->GetLevelBitmap(0);
    ASSERT_TRUE(level);
    // The level is 12 x 10 for a text of 10 x 8, because one empty pixel surrounds it on every
    // side. The 4 x 4 squares fill rows 3 to 6.
    const std::vector<std::string> expected = {
        "............", "............", "............", ".####.####..", ".####.####..",
        ".####.####..", ".####.####..", "............", "............", "............",
    };
    EXPECT_EQ(AlphaRows(level), expected);
    std::vector<TFColorA> row(12);
    level->GetPixels32(row, 0, 0, 3, 12);
    EXPECT_EQ(row[1], (TFColorA{255, 255, 255, 255}));
    int32_t index = -1;
    ASSERT_TRUE(store->GetTags()->FindByClass<TRectListWrapper>(index));
    const auto* rects = static_cast<TRectListWrapper*>(store->GetTags()->Get(index));
    ASSERT_EQ(rects->List.Count, 1);
    // The tagged rectangle is the text without that edge: 1 to 11 across and 1 to 9 down, again 10
    // x 8.
    EXPECT_EQ(rects->List.Items[0], (TRect{1, 1, 11, 9}));
    EXPECT_EQ(store->GetLineHeight(), 8);
}

TEST_F(TextBitmapStore, TwiceTheScaleIsTwiceTheSize) {
    const WideString doubled = u"Text: Arial:2:0:0::1:1:0:\"ab\"";
    Carry(doubled);
    // The number after the font name is the scale, so the width of 10 becomes 20 and the height of
    // 8 becomes 16.
    EXPECT_EQ(Store(doubled)->Params.Width, 20);
    EXPECT_EQ(Store(doubled)->Params.Height, 16);
    const WideString odd = u"Text: Arial:1.05:0:0::1:1:0:\"ab\"";
    Carry(odd);
    EXPECT_EQ(Store(odd)->Params.Width, 11); // 10.5 rounded up
}

TEST_F(TextBitmapStore, UnderlineIsDrawnIntoTheLevel) {
    const WideString underlined = u"Text: Arial:1:0:0:Underline:1:1:0:\"ab\"";
    Carry(underlined);
    const std::vector<std::string> rows = AlphaRows(Store(underlined)->GetLevelBitmap(0));
    // Row 8 is the last row of the text area. The line covers columns 1 to 10, the full text
    // width, and so also closes the gap between the squares.
    EXPECT_EQ(rows[8], ".##########.");
}

TEST_F(TextBitmapStore, GlyphCacheIsOpenedOnceForTwoTexts) {
    Carry(kTwoSquares);
    const WideString other = u"Text: Arial:3:0:0::1:1:0:\"ab\"";
    Carry(other);
    // Both stores are dropped at once, so the second text can find the glyphs only in the global
    // cache. The scales differ, 1 and 3, yet the font's cache entry is shared.
    Store(kTwoSquares);
    Store(other);
    EXPECT_EQ(FSource->Opens[u"VectTextCache: Arial:"], 1);
}

TEST_F(TextBitmapStore, TextTheShowLacksComesFromInstalledFonts) {
    // Nothing was carried for this text, so its glyphs come from the system. Their exact shape
    // depends on the installed font, which is why only lower bounds are checked.
    TRef<TTextBitmapStore> store = Store(u"Text: Arial:0.5:0:0::1:1:0:\"Hi\"");
    EXPECT_EQ(store->Text->Source, TGlyphSource::Live);
    EXPECT_GT(store->Params.Width, 20);
    EXPECT_GT(store->Params.Height, 20);
    const std::vector<std::string> rows = AlphaRows(store->GetLevelBitmap(0));
    const size_t inked = size_t(
        std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.find('#') != row.npos; }));
    EXPECT_GT(inked, 10u);
    EXPECT_EQ(FSource->Opens.count(u"VectTextCache: Arial:"), 0u); // live glyphs never meet the show's caches
}

TEST_F(TextBitmapStore, DamagedStoredTextIsLaidOutAgain) {
    Carry(kTwoSquares);
    // A reference to the map's entry, so that the shortening applies to what the source will hand
    // out.
    TRef<TMemoryStream>& record = FSource->Entries[MakeVectTextKey(kTwoSquares)];
    // Losing its last 3 bytes makes the text record unreadable while the glyph cache stays whole.
    // The store must then switch to live glyphs instead of failing.
    record->SetSize(record->GetSize() - 3);
    TRef<TTextBitmapStore> store = Store(kTwoSquares);
    EXPECT_EQ(store->Text->Source, TGlyphSource::Live);
}

TEST_F(TextBitmapStore, ShowIdComesFromExeGuidElseThePath) {
    // No ExeGUID entry exists yet, so the path is used. The second call passes the same path,
    // which shows that the entry takes precedence once it is there.
    SetGlyphCacheShow(FAccessor.get(), u"/shows/a.exe");
    EXPECT_EQ(GlobalFontCache()->ShowId(), u"/shows/a.exe");
    auto guid = MakeRef<TMemoryStream>();
    guid->WriteInteger(6);
    guid->WriteWideString(u"{1234}");
    FSource->Entries[u"ExeGUID"] = guid;
    SetGlyphCacheShow(FAccessor.get(), u"/shows/a.exe");
    EXPECT_EQ(GlobalFontCache()->ShowId(), u"{1234}");
}
