/*
 * Lays out short strings in installed fonts and checks the numbers and pixels that come back. The
 * layout tests build an element through one helper, then compare its runs, advances, carets and
 * clusters with each other rather than with fixed widths, so a slightly different font still
 * passes. Drawing is judged by counting pixels on a bitmap that starts out white. The last tests
 * cover the list of font families, a size chosen to fit a height, and the thread that gathers the
 * same list.
 */
#include "text/winTextElement.h"

#include "imaging/winDib.h"
#include "text/winFontUtils.h"
#include "text/zvTextProducer2.h"

#include <gtest/gtest.h>

namespace {

TFontParams Font(const WideString& name, float size, uint8_t style = 0, bool transparent = true) {
    TFontParams font = MakeFontParams(name, style, transparent, size, MakeFColor(0, 0, 0), MakeFColor(255, 255, 255));
    return font;
}

// Character positions count from 1, so the whole text goes in at position 1. The tests read the
// runs, carets and clusters right after this returns, so the insertion must leave them up to date
// without a further call.
TRef<TWinTextElement> Element(const TFontParams& font, std::u16string_view text) {
    auto element = MakeRef<TWinTextElement>(font, 0);
    element->InsertText(1, text, 1, int32_t(text.size()));
    return element;
}

} // namespace

TEST(WinTextElement, LatinLineIsOneRunOfGlyphs) {
    TRef<TWinTextElement> e = Element(Font(u"DejaVu Sans", 12), u"Hello");
    ASSERT_EQ(e->Runs.size(), 1u);
    EXPECT_EQ(e->GetGlyphCount(), 5);
    int32_t sum = 0;
    for (int32_t g = 0; g < 5; ++g) {
        const TGlyphInfo info = e->GetGlyphInfo(g);
        EXPECT_EQ(info.Position, sum);
        EXPECT_EQ(info.ID.FontKey, u"DejaVu Sans:");
        EXPECT_EQ(info.Advance, e->Advances[size_t(g)]);
        sum += e->Advances[size_t(g)];
    }
    EXPECT_EQ(e->GetWidth(), sum);
    // The list ends with -1, which is no width, so a sum over advances has to stop at the glyph
    // count as the loop above does.
    EXPECT_EQ(e->Advances.back(), -1);
    EXPECT_EQ(e->RangeWidth(1, 5), sum);
    // The range starts at character 2 and holds three, "ell". Caret i stands before the character
    // with the 0-based index i, hence carets 1 and 4.
    EXPECT_EQ(e->MeasureRange(2, 3), e->Carets[4] - e->Carets[1]);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_LT(e->Carets[size_t(i)], e->Carets[size_t(i + 1)]);
    // Positions outside the text are clamped: 0 gives an empty range at the first caret, and 99
    // ends at the last one.
    EXPECT_EQ(e->GetCaretRange(0).Left, e->Carets[0]);
    EXPECT_EQ(e->GetCaretRange(0).Right, e->Carets[0]);
    EXPECT_EQ(e->GetCaretRange(99).Right, e->Carets[5]);
}

TEST(WinTextElement, SizeZeroMeasuresAtEightPoints) {
    TRef<TWinTextElement> zero = Element(Font(u"Arial", 0), u"abc");
    TRef<TWinTextElement> eight = Element(Font(u"Arial", 8), u"abc");
    // The element replaces the zero in its own copy of the font, so measuring and metrics both see
    // 8.
    EXPECT_EQ(zero->Font.Size, 8);
    EXPECT_EQ(zero->GetWidth(), eight->GetWidth());
    EXPECT_EQ(zero->GetFontMetrics().Height, eight->GetFontMetrics().Height);
}

TEST(WinTextElement, RightToLeftCharactersGoInVisualOrder) {
    TRef<TWinTextElement> e = Element(Font(u"DejaVu Sans", 12), u"ab \u05E9\u05DC\u05D5");
    ASSERT_EQ(e->GetGlyphCount(), 6);
    // The Hebrew word reads right to left: its first letter takes the last slot.
    EXPECT_EQ(e->Clusters[3], 5);
    // The Hebrew letters have indices 3 to 5 and fill slots 3 to 5 backwards, so index i lands in
    // slot 8 - i.
    EXPECT_EQ(e->Clusters[5], 3);
    EXPECT_GT(e->Carets[3], e->Carets[4]);
}

TEST(WinTextElement, LigatureCharactersShareACluster) {
    TRef<TWinTextElement> e = Element(Font(u"DejaVu Serif", 12), u"fin");
    // The letters f and i share one glyph and n has its own. Character 2 therefore continues the
    // cluster begun by character 1, while character 3 starts a new one.
    EXPECT_EQ(e->GetGlyphCount(), 2);
    EXPECT_TRUE(e->IsClusterContinuation(2));
    EXPECT_FALSE(e->IsClusterContinuation(3));
}

TEST(WinTextElement, UncoveredCharactersFormAnInvisibleRun) {
    // No installed face has Devanagari; the fallback chain's names all resolve to faces without it.
    TRef<TWinTextElement> e = Element(Font(u"Arial", 12), u"a\u0915b");
    // The character without a glyph splits the text, giving one run for a, one for it and one for
    // b.
    ASSERT_EQ(e->Runs.size(), 3u);
    EXPECT_EQ(e->Runs[1].Visible, 0);
    EXPECT_EQ(e->Runs[1].Font.Name, u"Wingdings");
    const TGlyphInfo info = e->GetGlyphInfo(1);
    EXPECT_EQ(info.ID.Glyph, kInvisibleGlyph);
    EXPECT_GT(info.B, 0); // it keeps its advance
    EXPECT_EQ(e->GetGlyphInfo(2).Position, e->Advances[0] + e->Advances[1]);
}

TEST(WinTextElement, CloneRangeLaysOutThePart) {
    TRef<TWinTextElement> e = Element(Font(u"Arial", 12), u"Hello");
    TRef<TTextElement> part = e->CloneRange(2, 3);
    auto* clone = dynamic_cast<TWinTextElement*>(part.get());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Text, u"ell");
    // The part must be exactly as wide as the same three characters measured inside the whole
    // word.
    EXPECT_EQ(clone->GetWidth(), e->MeasureRange(2, 3));
}

namespace {

// Pixels of a 32-bit DIB after drawing an element on white.
std::vector<uint32_t> Drawn(TWinTextElement* element, int32_t w, int32_t h) {
    TRef<TDibBitmap> bitmap(CreateDibBitmap(w, h, 32));
    for (uint8_t* row : bitmap->DIB->Rows)
        std::fill(row, row + size_t(w) * 4, 0xFF);
    DrawWinTextElement(element, {1, 1}, {0, 0, w, h}, bitmap->DIB->MemoryDC);
    std::vector<uint32_t> pixels;
    // Only three bytes of each pixel are packed, the first one lowest. The fourth is left out, so
    // white is 0xFFFFFF whatever drawing does to that byte.
    for (uint8_t* row : bitmap->DIB->Rows)
        for (int32_t x = 0; x < w; ++x)
            pixels.push_back(uint32_t(row[x * 4]) | uint32_t(row[x * 4 + 1]) << 8 | uint32_t(row[x * 4 + 2]) << 16);
    return pixels;
}

size_t NotWhite(const std::vector<uint32_t>& pixels) {
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFF; }));
}

} // namespace

TEST(WinTextElement, DrawingBlanksAndText) {
    EXPECT_EQ(NotWhite(Drawn(Element(Font(u"Arial", 12), u"   ").get(), 40, 20)), 0u);
    TFontParams opaque = Font(u"Arial", 12, 0, false);
    opaque.BkColor = MakeFColor(0, 0, 255);
    const std::vector<uint32_t> blue = Drawn(Element(opaque, u"   ").get(), 40, 20);
    // An opaque background fills the whole 40 x 20 rectangle, not just the box around the three
    // spaces, so all 800 pixels must be blue. Blue is the lowest byte of a packed pixel.
    EXPECT_EQ(size_t(std::count(blue.begin(), blue.end(), 0x0000FFu)), blue.size());
    // Spaces have no ink of their own, so what shows here can only be the underline.
    EXPECT_GT(NotWhite(Drawn(Element(Font(u"Arial", 12, kFontUnderline), u"   ").get(), 40, 20)), 10u);
    EXPECT_GT(NotWhite(Drawn(Element(Font(u"Arial", 12), u"Hi").get(), 40, 20)), 10u);
    // An uncovered character draws nothing in its place.
    EXPECT_EQ(NotWhite(Drawn(Element(Font(u"Arial", 12), u"\u0915\u0915").get(), 40, 20)), 0u);
}

TEST(WinTextElement, FontListHoldsTheInstalledFamilies) {
    TRef<TStringList> fonts(New<TStringList>());
    EnumFontList(fonts.get());
    EXPECT_GE(fonts->IndexOf(u"DejaVu Sans"), 0);
    EXPECT_GE(fonts->IndexOf(u"Liberation Sans"), 0);
    fonts->ClearObjects(true);
    // The size in the font passed in, 9, is not the answer: the size that comes back is tried in a
    // new font, whose height may be less than 22 but not more.
    const float size = FontSizeForHeight(Font(u"Arial", 9), 22);
    EXPECT_LE(GetFontTextMetrics(Font(u"Arial", size)).Height, 22);
}

TEST(WinTextElement, FontThreadListsTheFamilies) {
    auto thread = MakeRef<TWinFontThread>();
    ASSERT_TRUE(thread->StartJob());
    thread->WaitFor();
    // The list is read only after WaitFor, because the job fills it on another thread.
    ASSERT_TRUE(thread->Fonts);
    EXPECT_GE(thread->Fonts->IndexOf(u"DejaVu Sans"), 0);
}
