/*
 * Tests the Windows font helpers: converting points to LOGFONT heights and back, turning text
 * drawn on a key colour into alpha, measuring ranges of characters and rendering them to an image.
 * The measuring, rendering and coverage tests work on real device contexts with Arial, so their
 * results depend on the font that GDI supplies under that name. Most checks there compare sizes
 * and counts or set one call against another instead of fixing pixel values.
 */
#include "text/winFontUtils.h"

#include "base/zpExceptions.h"
#include "imaging/zvBitmap.h"
#include "text/winTextAPI.h"
#include "text/zvTextProducer2.h"

#include <gtest/gtest.h>

namespace {

// Starts from the defaults, so the fields not set here have values too.
TFontParams Font(const WideString& name, float size, bool transparent = true) {
    TFontParams font = DefaultFontParams();
    font.Name = name;
    font.Size = size;
    font.Color = MakeFColor(255, 0, 0);
    SetFontParamsTransparent(font, transparent);
    return font;
}

} // namespace

TEST(WinFontUtils, PointsAndPixelHeights) {
    // A negative lfHeight asks for a character height in pixels: 9 x 96 / 72 = 12, and 8.25 points
    // give 11.
    EXPECT_EQ(MakeLogFont(u"Arial", 96, 0, 9).lfHeight, -12);
    EXPECT_EQ(MakeLogFont(u"Arial", 96, 0, 8.25f).lfHeight, -11);
    const win::LOGFONTW bold = MakeLogFont(u"Arial", 96, kFontBold | kFontUnderline, 10);
    EXPECT_EQ(bold.lfWeight, win::FW_BOLD);
    EXPECT_EQ(bold.lfUnderline, 1);
    EXPECT_EQ(bold.lfQuality, win::PROOF_QUALITY);
    // A longer face name is cut to 31 characters, as GDI keeps it, instead of failing the text.
    const win::LOGFONTW longName = MakeLogFont(WideString(40, u'x'), 96, 0, 10);
    EXPECT_EQ(WideString(longName.lfFaceName), WideString(31, u'x'));

    TFontParams font;
    win::LOGFONTW log = MakeLogFont(u"Arial", 96, kFontBold | kFontItalic, 12);
    // Set by hand so that the way back is tested on its own: 16 x 72 / 96 = 12 points.
    log.lfHeight = -16;
    LogFontToFontParams(log, 96, font);
    EXPECT_EQ(font.Name, u"Arial");
    EXPECT_EQ(font.Size, 12);
    EXPECT_EQ(font.Style, kFontBold | kFontItalic);
}

TEST(WinFontUtils, AlphaAgainstAKeyColour) {
    struct Case {
        const char* Name;
        uint32_t Pixel, Key, Text, Expected;
    };
    // Alpha is the pixel's distance from the key as a share of the text's distance: for the light
    // key (255 - 127) / 255 gives 0x80. The colour returned is the text's, except that a pixel
    // equal to the key keeps its own. The key's top byte does not count, as the second case shows.
    const Case cases[] = {
        {"halfway between black and white", 0x808080, 0x000000, 0xFFFFFF, 0x80FFFFFF},
        {"the key is clear", 0x123456, 0xFF123456, 0xFFFFFF, 0x00123456},
        {"the text colour is opaque", 0xFF0000, 0x000000, 0xFF0000, 0xFFFF0000},
        {"below a light key", 0x7F7F7F, 0xFFFFFF, 0x000000, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AlphaAgainstKey(c.Pixel, c.Key, c.Text), c.Expected);
    }
    // White text on a transparent white background is keyed against black.
    TFontParams white = Font(u"Arial", 10);
    white.Color = white.BkColor = MakeFColor(255, 255, 255);
    EXPECT_EQ(TextKeyColor(white), 0xFF000000u);
    TFontParams apart = Font(u"Arial", 10);
    apart.Color = MakeFColor(200, 0, 0);
    apart.BkColor = MakeFColor(0, 200, 200);
    apart.Transparent = 1;
    // With 1 the background itself is the key, 200 being 0xC8; with 2 the same background gives a
    // key whose channels of 200 have gone to 255.
    EXPECT_EQ(TextKeyColor(apart), 0xFF00C8C8u);
    apart.Transparent = 2;
    EXPECT_EQ(TextKeyColor(apart), 0xFF00FFFFu);
}

TEST(WinFontUtils, EmptyRangesMeasureNothing) {
    const TFontDC dc(Font(u"Arial", 12));
    // Start at 7, so the zeros below prove that the call writes them even for an empty range.
    int32_t a = 7;
    int32_t c = 7;
    EXPECT_EQ(MeasureTextABC(dc.DC(), u"abc", 4, 2, a, c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(MeasureTextABC(dc.DC(), u"abc", 0, 2, a, c), 0);
    // A range that starts inside the text but runs past its end is still measured.
    EXPECT_GT(MeasureTextABC(dc.DC(), u"abc", 2, 5, a, c), 0);
    TPoint offset{3, 3};
    EXPECT_FALSE(FontUtils()->RenderText(Font(u"Arial", 12), u"abc", 2, 0, offset));
    // An empty range gives no image and also resets the offset from 3,3.
    EXPECT_EQ(offset, (TPoint{0, 0}));
}

TEST(WinFontUtils, RenderTextGivesTheTextWithStraightAlpha) {
    TPoint offset;
    TRef<TImage> image = FontUtils()->RenderText(Font(u"Arial", 20), u"Hi", 1, 2, offset);
    ASSERT_TRUE(image);
    TBitmap* bitmap = image->GetBitmap();
    std::vector<TFColorA> row(size_t(bitmap->Width));
    int opaque = 0;
    int clear = 0;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        bitmap->GetPixels32(row, 0, 0, y, bitmap->Width);
        for (const TFColorA& p : row) {
            // Fully opaque pixels must have the exact text colour; red is 0,0,255,255 because the
            // channels run B, G, R, A. Partly covered edge pixels are counted in neither total.
            if (p.A == 255) {
                ++opaque;
                EXPECT_EQ(p, (TFColorA{0, 0, 255, 255}));
            }
            clear += p.A == 0;
        }
    }
    EXPECT_GT(opaque, 10);
    EXPECT_GT(clear, opaque);
    // The image is as high as the font's line, not just as high as the letters drawn.
    EXPECT_EQ(bitmap->Height, GetFontTextMetrics(Font(u"Arial", 20)).Height);
}

TEST(WinTextAPI, CoverageAndGlyphWidths) {
    auto set = MakeRef<TBitSet>();
    GetFontCoverage(Font(u"Arial", 10), set.get());
    ASSERT_EQ(set->Count(), 65536);
    EXPECT_TRUE(set->GetBit('A'));
    EXPECT_FALSE(set->GetBit(0x0915));

    const TFontDC dc(Font(u"Arial", 10));
    std::vector<uint16_t> glyphs(3);
    win::GetGlyphIndicesW(dc.DC(), u"abc", 3, glyphs.data(), 0);
    std::vector<win::ABC> widths;
    // The first index counts from 0 here, so 1 and 2 select the glyphs of b and c, and widths[0]
    // must match b.
    ASSERT_TRUE(GetGlyphABCWidths(dc.DC(), glyphs, 1, 2, widths));
    ASSERT_EQ(widths.size(), 2u);
    const win::ABC b = GetCharABCW(dc.DC(), u'b');
    EXPECT_EQ(widths[0].abcA, b.abcA);
    EXPECT_EQ(widths[0].abcB, b.abcB);
    EXPECT_EQ(widths[0].abcC, b.abcC);
    // Two glyphs from index 2 would need a fourth, so the call throws instead of reading past the
    // three given.
    EXPECT_THROW(GetGlyphABCWidths(dc.DC(), glyphs, 2, 2, widths), ERangeError);
    EXPECT_THROW(GetGlyphABCWidths(dc.DC(), glyphs, -1, 1, widths), ERangeError);
}
