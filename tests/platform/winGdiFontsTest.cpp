/*
 * Checks how the GDI layer picks faces, measures them, gives outlines and character placement,
 * reports coverage and draws text. The queries go through a FontContext, which keeps a font made
 * from a Log description selected in a desktop context for as long as it lives. Contours reads the
 * raw outline buffer and reduces it to point counts. The drawing test manages its own context,
 * since it needs a bitmap to draw into. Many expected numbers belong to particular faces, so the
 * results depend on the fonts installed.
 */
#include "platform/winGdiFonts.h"

#include "platform/winGdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win;

namespace {

// A negative height is the size of the em, a positive one the height of the whole cell, and zero
// asks for the default. The face name has to fit lfFaceName with its terminator.
LOGFONTW Log(std::u16string_view face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0) {
    LOGFONTW log;
    log.lfHeight = height;
    log.lfWeight = weight;
    log.lfItalic = italic;
    std::copy(face.begin(), face.end(), log.lfFaceName);
    return log;
}

// A desktop context with a font selected, freed with it.
class FontContext {
public:
    explicit FontContext(const LOGFONTW& log) : FDC(GetDC(nullptr)), FFont(CreateFontIndirectW(&log)) {
        SelectObject(FDC, FFont);
    }
    ~FontContext() {
        // The font is deselected before it is deleted, because a font must not be deleted while a
        // context uses it. The context goes last.
        SelectObject(FDC, HFONT(nullptr));
        DeleteObject(FFont);
        ReleaseDC(nullptr, FDC);
    }
    HDC dc() const { return FDC; }
    HFONT font() const { return FFont; }
    // Gives the face that was really selected, which may differ from the name asked for.
    std::u16string Face() const {
        WCHAR name[64] = {};
        GetTextFaceW(FDC, 64, name);
        return name;
    }
    TEXTMETRICW Metrics() const {
        TEXTMETRICW tm;
        GetTextMetricsW(FDC, &tm);
        return tm;
    }

private:
    HDC FDC;
    HFONT FFont;
};

// Fixed point with 16 fraction bits, so 0x10000 is 1: x is kept and y negated, which makes y grow
// downwards as in a bitmap.
const MAT2 kFlip{0x10000, 0, 0, -0x10000};

// The polygons of a glyph: the point count of each.
std::vector<int> Contours(HDC dc, UINT glyph) {
    GLYPHMETRICS gm;
    // The call without a buffer only asks for the size. A glyph without an outline, such as the
    // space, gives 0, and the second call is then left out.
    const DWORD size = GetGlyphOutlineW(dc, glyph, GGO_BEZIER | GGO_UNHINTED, &gm, 0, nullptr, &kFlip);
    EXPECT_NE(size, GDI_ERROR);
    std::vector<uint8_t> buffer(size);
    if (size)
        GetGlyphOutlineW(dc, glyph, GGO_BEZIER | GGO_UNHINTED, &gm, size, buffer.data(), &kFlip);
    std::vector<int> contours;
    // The buffer holds polygons one after another. The header's cb covers the header and all its
    // curves, so adding it leads to the next polygon.
    for (size_t at = 0; at < buffer.size();) {
        const auto* header = reinterpret_cast<const TTPOLYGONHEADER*>(buffer.data() + at);
        EXPECT_EQ(header->dwType, TT_POLYGON_TYPE);
        // The start point is stored in the header and not in a curve.
        int points = 1;
        for (size_t c = at + sizeof(TTPOLYGONHEADER); c < at + header->cb;) {
            const auto* curve = reinterpret_cast<const TTPOLYCURVE*>(buffer.data() + c);
            points += curve->cpfx;
            // A curve record is only as long as its points. sizeof(TTPOLYCURVE) already includes
            // one point, so the length is taken from the offset of the array.
            c += offsetof(TTPOLYCURVE, apfx) + curve->cpfx * sizeof(POINTFX);
        }
        contours.push_back(points);
        at += header->cb;
    }
    return contours;
}

} // namespace

TEST(GdiFonts, WindowsFaceNamesResolveToMetricCompatibleFaces) {
    EXPECT_EQ(FontContext(Log(u"Arial", -16)).Face(), u"Liberation Sans");
    EXPECT_EQ(FontContext(Log(u"Times New Roman", -16)).Face(), u"Liberation Serif");
    EXPECT_EQ(FontContext(Log(u"Courier New", -16)).Face(), u"Liberation Mono");
    // A face name is a value: ":" and "=" do not turn it into a pattern asking for bold.
    FontContext odd(Log(u"Arial:weight=200", -16));
    EXPECT_FALSE(odd.Face().empty());
    EXPECT_EQ(odd.Metrics().tmWeight, FW_NORMAL);
}

TEST(GdiFonts, MetricsComeFromTheWindowsValuesOfTheFace) {
    // Liberation Sans: 2048 units, Windows ascent 1854 and descent 434.
    const TEXTMETRICW em16 = FontContext(Log(u"Arial", -16)).Metrics();
    // 16 * 1854 / 2048 is 14.48 and 16 * 434 / 2048 is 3.39, each rounded to the nearest pixel.
    // The height is the sum of the rounded values, 14 + 3 = 17.
    EXPECT_EQ(em16.tmAscent, 14);
    EXPECT_EQ(em16.tmDescent, 3);
    EXPECT_EQ(em16.tmHeight, 17);
    // In spite of its name, the fixed pitch bit is set for faces of variable width. Arial has it,
    // and Courier New below does not.
    EXPECT_EQ(em16.tmPitchAndFamily & (TMPF_FIXED_PITCH | TMPF_TRUETYPE), TMPF_FIXED_PITCH | TMPF_TRUETYPE);
    const TEXTMETRICW cell = FontContext(Log(u"Arial", 17)).Metrics();
    EXPECT_EQ(cell.tmHeight, 17);
    EXPECT_EQ(FontContext(Log(u"Arial", 0)).Metrics().tmHeight, 16);
    EXPECT_EQ(FontContext(Log(u"Courier New", -16)).Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH, 0);

    FontContext arial(Log(u"Arial", -16));
    OUTLINETEXTMETRICW otm;
    ASSERT_EQ(GetOutlineTextMetricsW(arial.dc(), sizeof(otm), &otm), sizeof(otm));
    // Positions count upwards from the baseline, so an underline is negative and a strikeout
    // positive.
    EXPECT_LT(otm.otmsUnderscorePosition, 0);
    EXPECT_GE(otm.otmsUnderscoreSize, 1);
    EXPECT_GT(otm.otmsStrikeoutPosition, 0);
}

TEST(GdiFonts, DejaVuOutlinesAndInk) {
    FontContext dejavu(Log(u"DejaVu Sans", -32));
    // The O has an outer and an inner polygon; the space has none.
    EXPECT_EQ(Contours(dejavu.dc(), u'O').size(), 2u);
    EXPECT_EQ(Contours(dejavu.dc(), u' ').size(), 0u);
    WORD glyph = 0;
    ASSERT_EQ(GetGlyphIndicesW(dejavu.dc(), u"O", 1, &glyph, 0), 1u);
    GLYPHMETRICS gm;
    // The same glyph, reached by index and by character, has to need a buffer of the same size.
    EXPECT_EQ(
        GetGlyphOutlineW(dejavu.dc(), glyph, GGO_GLYPH_INDEX | GGO_BEZIER | GGO_UNHINTED, &gm, 0, nullptr, &kFlip),
        GetGlyphOutlineW(dejavu.dc(), u'O', GGO_BEZIER | GGO_UNHINTED, &gm, 0, nullptr, &kFlip));
    for (WCHAR c : std::u16string_view(u"HgjW")) {
        SCOPED_TRACE(char(c));
        ABC abc;
        ASSERT_TRUE(GetCharABCWidthsW(dejavu.dc(), c, c, &abc));
        GLYPHMETRICS m;
        GetGlyphOutlineW(dejavu.dc(), c, GGO_METRICS, &m, 0, nullptr, &kFlip);
        EXPECT_EQ(m.gmptGlyphOrigin.x, abc.abcA);
        // abcB is unsigned. The cast keeps the sum signed when abcA or abcC is negative, as it can
        // be for a letter that overhangs its cell.
        EXPECT_EQ(m.gmCellIncX, abc.abcA + int32_t(abc.abcB) + abc.abcC);
    }
}

TEST(GdiFonts, PlacementGivesGlyphsInVisualOrder) {
    FontContext dejavu(Log(u"DejaVu Sans", -16));
    UINT order[8];
    int32_t dx[16];
    WCHAR glyphs[16];
    char classes[8];
    GCP_RESULTSW r;
    r.lpOrder = order;
    r.lpDx = dx;
    r.lpGlyphs = glyphs;
    r.lpClass = classes;
    // Before the call this is the room in the arrays, afterwards the number of glyphs made. It
    // therefore has to be set again for every call that needs more room.
    r.nGlyphs = 16;
    const DWORD size = GetCharacterPlacementW(dejavu.dc(), u"Hello", 5, 0, &r, GCP_REORDER | GCP_GLYPHSHAPE);
    ASSERT_NE(size, 0u);
    EXPECT_EQ(r.nGlyphs, 5u);
    SIZE extent;
    GetTextExtentPoint32W(dejavu.dc(), u"Hello", 5, &extent);
    // The low word of the result is the width of the text.
    EXPECT_EQ(LONG(size & 0xFFFF), extent.cx);
    EXPECT_EQ(dx[0] + dx[1] + dx[2] + dx[3] + dx[4], extent.cx);
    for (UINT i = 0; i < 5; ++i)
        EXPECT_EQ(order[i], i);

    r.nGlyphs = 16;
    // The order gives the visual place of each character. Three Hebrew letters between a and b
    // give 0, 3, 2, 1, 4.
    ASSERT_NE(GetCharacterPlacementW(dejavu.dc(), u"a\u05E9\u05DC\u05D5b", 5, 0, &r, GCP_REORDER), 0u);
    EXPECT_EQ(order[0], 0u);
    EXPECT_EQ(order[1], 3u); // the Hebrew run reads right to left
    EXPECT_EQ(order[3], 1u);
    EXPECT_EQ(order[4], 4u);
    EXPECT_EQ(classes[1], char(GCPCLASS_HEBREW));
    EXPECT_EQ(classes[0], char(GCPCLASS_LATIN));

    r.nGlyphs = 2;
    EXPECT_EQ(GetCharacterPlacementW(dejavu.dc(), u"Hello", 5, 0, &r, 0), 0u); // no room for the glyphs
}

TEST(GdiFonts, LigatureTakesOneGlyphForTwoCharacters) {
    FontContext dejavu(Log(u"DejaVu Serif", -16));
    UINT order[2];
    WCHAR glyphs[4];
    GCP_RESULTSW r;
    r.lpOrder = order;
    r.lpGlyphs = glyphs;
    r.nGlyphs = 4;
    ASSERT_NE(GetCharacterPlacementW(dejavu.dc(), u"fi", 2, 0, &r, GCP_LIGATE), 0u);
    EXPECT_EQ(r.nGlyphs, 1u);
    EXPECT_EQ(order[0], 0u);
    // Both characters point to the place of the one glyph they share.
    EXPECT_EQ(order[1], 0u);
}

TEST(GdiFonts, CoverageIsAscendingDisjointRanges) {
    FontContext arial(Log(u"Arial", -16));
    const DWORD size = GetFontUnicodeRanges(arial.dc(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> buffer(size);
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    ASSERT_EQ(GetFontUnicodeRanges(arial.dc(), set), size);
    bool hasA = false;
    bool hasDevanagari = false;
    uint32_t end = 0;
    for (DWORD i = 0; i < set->cRanges; ++i) {
        const WCRANGE& range = set->ranges[i];
        if (i > 0) {
            EXPECT_GT(uint32_t(range.wcLow), end) << i; // adjacent ranges would have been one
        }
        // One past the last character of the range: 26 characters from 0x41 end at 0x5B. With 32
        // bits a range that includes 0xFFFF can end at 0x10000.
        end = uint32_t(range.wcLow) + range.cGlyphs;
        hasA |= range.wcLow <= u'A' && u'A' < end;
        hasDevanagari |= range.wcLow <= 0x915 && 0x915 < end;
    }
    EXPECT_TRUE(hasA);
    EXPECT_FALSE(hasDevanagari);
    WORD glyphs[2];
    // The flag turns a missing character into 0xFFFF, so this answer can be compared with the
    // ranges above.
    GetGlyphIndicesW(arial.dc(), u"A\u0915", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    EXPECT_NE(glyphs[0], 0xFFFF);
    EXPECT_EQ(glyphs[1], 0xFFFF);
}

TEST(GdiFonts, TextDrawsIntoTheSelectedBitmap) {
    BITMAPINFO info{};
    // The negative height puts the top row first in memory, and at 32 bits a row of 40 pixels
    // needs no padding. The index y * 40 + x below relies on both.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap);
    SelectObject(dc, bitmap);
    LOGFONTW log = Log(u"DejaVu Sans", -16);
    log.lfUnderline = 1;
    HFONT font = CreateFontIndirectW(&log);
    SelectObject(dc, font);
    // Red is the lowest byte of a colour value, but the third byte of a bitmap pixel, after blue
    // and green. That is why ink is looked for in p[2].
    SetTextColor(dc, 0x0000FF); // red
    SetBkMode(dc, TRANSPARENT);
    const RECT clip{0, 0, 20, 20};
    ASSERT_TRUE(ExtTextOutW(dc, 2, 0, ETO_CLIPPED, &clip, u"HH", 2, nullptr));
    auto* pixels = static_cast<const uint8_t*>(bits);
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p = pixels + (y * 40 + x) * 4;
            EXPECT_EQ(p[3], 0);
            EXPECT_EQ(p[0], 0);
            if (p[2] > 0) {
                ++inked;
                EXPECT_LT(x, 20) << "clipped";
            }
        }
    EXPECT_GT(inked, 20);
    // Font and bitmap are deselected before they are deleted, and the context goes after them.
    SelectObject(dc, HFONT(nullptr));
    DeleteObject(font);
    SelectObject(dc, HBITMAP(nullptr));
    DeleteObject(bitmap);
    DeleteDC(dc);
}
