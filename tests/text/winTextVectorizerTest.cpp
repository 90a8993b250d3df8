/*
 * Checks how glyph outlines are taken from Windows fonts, step by step and then as a whole.
 * Hand-made outline buffers and paths test the parsing of font keys, the conversion of curve
 * records and the fitting of ink into its box. The later tests go through a real element of an
 * installed font, from the glyph info to the outline and its bounds, and finally to an image
 * rendered from cached text. That last test uses the global glyph cache and clears it before and
 * after.
 */
#include "text/winTextVectorizer.h"

#include "platform/winGdiFonts.h"
#include "text/zvGlyphCache.h"

#include <gtest/gtest.h>

#include <cstring>

// The comparison is exact, without a tolerance, which works because the expected coordinates are
// small numbers that a float holds exactly.
static bool operator==(const TPathPoint& a, const TPathPoint& b) {
    return a.X == b.X && a.Y == b.Y && a.Command == b.Command;
}

namespace {

// Fixed-point numbers here have 16 fraction bits, so 3 becomes 196608 and the smallest step is
// 1/65536.
win::FIXED Fixed(float v) {
    return win::FIXED(v * 65536);
}

// One polygon from a start point and curve records of (type, points).
std::vector<uint8_t> Polygon(win::POINTFX start,
                             const std::vector<std::pair<win::WORD, std::vector<win::POINTFX>>>& curves) {
    // Room for the header comes first, but its contents are written last, because it stores the
    // size of the finished buffer.
    std::vector<uint8_t> out(sizeof(win::TTPOLYGONHEADER));
    for (const auto& [type, points] : curves) {
        const win::WORD count = win::WORD(points.size());
        // An offset is kept instead of a pointer, since the resize below may move the buffer. The
        // 4 extra bytes hold the type and the point count, two bytes each.
        const size_t at = out.size();
        out.resize(at + 4 + points.size() * sizeof(win::POINTFX));
        std::memcpy(out.data() + at, &type, 2);
        std::memcpy(out.data() + at + 2, &count, 2);
        std::memcpy(out.data() + at + 4, points.data(), points.size() * sizeof(win::POINTFX));
    }
    const win::TTPOLYGONHEADER header{win::DWORD(out.size()), win::TT_POLYGON_TYPE, start};
    std::memcpy(out.data(), &header, sizeof(header));
    return out;
}

// Only the first Count entries belong to the path; the vector may be longer, so it can't be
// compared directly.
std::vector<TPathPoint> Points(const TPath& path) {
    return {path.Points.begin(), path.Points.begin() + path.Count};
}

TPath Path(std::initializer_list<TPathPoint> points) {
    TPath path;
    for (const TPathPoint& p : points)
        AddPathPointAt(path, p.X, p.Y, p.Command);
    return path;
}

} // namespace

TEST(WinVectorizer, FontKeysNameFaceAndStyle) {
    struct Case {
        const char16_t* Key;
        const char16_t* Face;
        uint8_t Style;
    };
    // Style names are separated by commas, and a space or tab before a name is skipped. Names are
    // case-sensitive, so "bold" sets nothing, and a key without a colon is all face name. The 12
    // is strikeout and underline together.
    const Case cases[] = {{u"Arial:", u"Arial", 0},
                          {u"Arial:Bold, Italic", u"Arial", kFontBold | kFontItalic},
                          {u"Times New Roman:\tStrikeOut,Underline", u"Times New Roman", 12},
                          {u"Arial:bold", u"Arial", 0},
                          {u"Arial", u"Arial", 0}};
    for (const Case& c : cases) {
        WideString face;
        // No style has this value, so a parser that left the style unset for a key without style
        // names would be caught.
        uint8_t style = 99;
        ParseFontKey(c.Key, face, style);
        EXPECT_EQ(face, c.Face);
        EXPECT_EQ(style, c.Style);
    }
}

TEST(WinVectorizer, QuadraticSplinesGetMidpoints) {
    const std::vector<uint8_t> buffer =
        Polygon({Fixed(0), Fixed(0)},
                {{win::TT_PRIM_QSPLINE, {{Fixed(2), Fixed(0)}, {Fixed(4), Fixed(2)}, {Fixed(4), Fixed(4)}}},
                 {win::TT_PRIM_LINE, {{Fixed(0), Fixed(4)}}},
                 {win::TT_PRIM_CSPLINE, {{Fixed(0), Fixed(3)}, {Fixed(1), Fixed(1)}, {Fixed(0), Fixed(0)}}}});
    TPath path;
    ConvertGlyphOutline(buffer.data(), uint32_t(buffer.size()), path);
    // The two control points (2, 0) and (4, 2) follow each other, so their midpoint (3, 1) is
    // added as the end of the first curve and the start of the second. The y values keep their
    // sign at this step.
    const std::vector<TPathPoint> expected = {{0, 0, 0}, {2, 0, 2}, {3, 1, 2}, {4, 2, 2}, {4, 4, 2},
                                              {0, 4, 1}, {0, 3, 3}, {1, 1, 3}, {0, 0, 3}};
    EXPECT_EQ(Points(path), expected);
}

TEST(WinVectorizer, InkIsFittedIntoTheABCBox) {
    TPath left = Path({{-2, 0, 0}, {4, 0, 1}, {4, -4, 1}});
    // The ink spans -2 to 4 and is as wide as the box from 0 to 6, so it only moves right by 2.
    FitInk(left, 0, 6);
    EXPECT_EQ(left.Points[0].X, 0);
    EXPECT_EQ(left.Points[1].X, 6);
    TPath wide = Path({{0, 0, 0}, {10, 0, 1}, {5, -4, 1}});
    // Ink 10 wide has to shrink to 5, so x is halved and the point at 5 lands on 2.5.
    FitInk(wide, 0, 5);
    EXPECT_EQ(wide.Points[1].X, 5);
    EXPECT_EQ(wide.Points[2].X, 2.5f);
    TPath beyond = Path({{10, 0, 0}, {12, 0, 1}}); // a box that ends before the ink: no mirroring
    FitInk(beyond, 0, 5);
    EXPECT_EQ(beyond.Points[0].X, 10);
    EXPECT_EQ(beyond.Points[1].X, 12);
}

TEST(WinVectorizer, DejaVuGlyphsThroughTheElement) {
    TRef<TVectorizer> vectorizer = CreateVectorizer();
    ASSERT_TRUE(vectorizer);
    TFontParams font = MakeFontParams(u"DejaVu Sans", 0, true, 72, {}, {});
    TRef<TTextElementEx> element = vectorizer->CreateTextElement(font, u"O Hg");
    ASSERT_EQ(element->GetGlyphCount(), 4);
    TPath path;
    const TGlyphInfo o = element->GetGlyphInfo(0);
    vectorizer->GetGlyphOutline(o, path);
    // The letter O has an outer and an inner contour, and each begins with one move.
    EXPECT_EQ(std::count_if(path.Points.begin(), path.Points.begin() + path.Count,
                            [](const TPathPoint& p) { return p.Command == kPathMove; }),
              2);
    // The path still holds the O, so this also shows that a glyph without ink resets the count
    // instead of keeping the old outline.
    vectorizer->GetGlyphOutline(element->GetGlyphInfo(1), path);
    EXPECT_EQ(path.Count, 0);
    for (int32_t g : {0, 2, 3}) {
        const TGlyphInfo info = element->GetGlyphInfo(g);
        vectorizer->GetGlyphOutline(info, path);
        ASSERT_GT(path.Count, 0);
        float minX = 1e9f;
        float maxX = -1e9f;
        float minY = 1e9f;
        for (int32_t i = 0; i < path.Count; ++i) {
            minX = std::min(minX, path.Points[size_t(i)].X);
            maxX = std::max(maxX, path.Points[size_t(i)].X);
            minY = std::min(minY, path.Points[size_t(i)].Y);
        }
        // A is the gap before the ink and B the width of the ink, so the ink must lie between A
        // and A + B. The small margin allows for float rounding.
        EXPECT_GE(minX, float(info.A) - 0.01f) << g;
        EXPECT_LE(maxX, float(info.A + info.B) + 0.01f) << g;
        EXPECT_LT(minY, 0) << "y grows downward: the top of the ink is above the baseline";
    }
    const TVectorFontMetrics metrics = vectorizer->GetFontMetrics(font);
    EXPECT_GT(metrics.Ascent, 50);
    // The underline lies below the baseline and is negative, so this metric counts upward,
    // opposite to the y of the outlines.
    EXPECT_LT(metrics.UnderlinePosition, 0);
    EXPECT_TRUE(vectorizer->IsOutlineFont(font));
}

TEST(WinVectorizer, TextMissingFromTheShowRendersFromInstalledFonts) {
    // Glyphs cached by earlier tests would otherwise hide whether these come from the installed
    // fonts.
    GlobalFontCache()->Clear();
    TRef<TStringList> lines(New<TStringList>());
    lines->Add(u"Hi");
    TRef<TCachedVectorText> text = CreateCachedVectorText(DefaultFontParams(), lines.get());
    ASSERT_EQ(text->GetGlyphCount(0), 2);
    EXPECT_EQ(text->Lines[0].Glyphs[0].Key, u"Arial:");
    auto producer = MakeRef<TTextProducer>();
    producer->SetText(text.get(), false);
    TRef<TImage> image = producer->Produce(0xFFFFFFFF, 0x00FFFFFF, 0.5);
    TBitmap* bitmap = image->GetBitmap();
    std::vector<TFColorA> row(size_t(bitmap->Width));
    int opaque = 0;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        // One row buffer serves the whole image; only fully opaque pixels are counted, so soft
        // edges don't help to reach the limit.
        bitmap->GetPixels32(row, 0, 0, y, bitmap->Width);
        opaque += int(std::count_if(row.begin(), row.end(), [](const TFColorA& p) { return p.A == 255; }));
    }
    EXPECT_GT(opaque, 100);
    GlobalFontCache()->Clear();
}
