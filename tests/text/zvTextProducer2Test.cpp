/*
 * Checks the pictures made from vector text, along with the size, bounds and line metrics behind
 * them. Most tests load stored lines of square glyphs, render them through Produce and compare
 * alpha rows or single pixels. At scale 1 a line box is 8 high, 6 above the baseline and 2 below,
 * and the picture adds a margin of one pixel on every side. The last test takes its glyphs from a
 * fake vectorizer instead.
 */
#include "text/zvTextProducer2.h"
#include "base/zvPictureLimits.h"
#include "tests/text/FakeVectorizer.h"
#include "tests/text/StoredTextFixture.h"

#include <string>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
// Alpha is 0 but RGB is white, so uncovered pixels are expected to read (255, 255, 255, 0), not
// all zeros.
constexpr uint32_t kClearWhite = 0x00FFFFFF;

class TextProducer : public StoredText {
protected:
    TRef<TTextProducer> FProducer{New<TTextProducer>()};
    TRef<TImage> FImage;

    // SetText has to come before ProduceEx, which draws that text. FImage holds the new image
    // while the caller reads the bare bitmap pointer, so the pointer should not be used after the
    // next Produce. The static_cast relies on asking for the TDirectBitmap class.
    TDirectBitmap* Produce(TVectorText* text, double scale = 1, bool underline = false, uint32_t back = kClearWhite) {
        FProducer->SetText(text, false);
        FImage = FProducer->ProduceEx(kWhite, back, scale, underline, false, {0, 0}, u"txt");
        return static_cast<TDirectBitmap*>(FImage->Store->GetLevelBitmap(0, nullptr, &TDirectBitmap::ClassInfo));
    }
    // Rows of the picture's alpha: '#' opaque, '.' clear, '+' partly covered.
    static std::vector<std::string> AlphaRows(TDirectBitmap* direct) {
        std::vector<std::string> rows;
        for (const TFColorALine& row : direct->Rows32) {
            std::string text;
            for (const TFColorA& p : row)
                text += p.A == 255 ? '#' : p.A == 0 ? '.' : '+';
            rows.push_back(text);
        }
        return rows;
    }
};

} // namespace

TEST_F(TextProducer, TwoStoredSquaresGiveAnExactPicture) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0, 5})}));
    TDirectBitmap* bitmap = Produce(text.get());
    // The line is 10 wide and 8 high, so the margin makes it 12 x 10. The baseline is at 1 + 6 =
    // 7, and the 4-pixel squares stand on it in rows 3 to 6, starting at columns 1 and 1 + 5.
    const std::vector<std::string> expected = {
        "............", "............", "............", ".####.####..", ".####.####..",
        ".####.####..", ".####.####..", "............", "............", "............",
    };
    EXPECT_EQ(AlphaRows(bitmap), expected);
    EXPECT_EQ(bitmap->Rows32[3][1], (TFColorA{255, 255, 255, 255}));
    EXPECT_EQ(bitmap->Rows32[0][0], (TFColorA{255, 255, 255, 0}));
    ASSERT_EQ(FProducer->LineRects.Count, 1);
    EXPECT_EQ(FProducer->LineRects.Items[0], (TRect{1, 1, 11, 9}));
}

TEST_F(TextProducer, AnEmptyFirstLineKeepsTheFontsHeight) {
    TRef<TCachedVectorText> text = Load(Text({{}, Squares({0})}));
    const TLineMetrics first = text->GetLineMetrics(0);
    EXPECT_EQ(first.Advance, 0);
    EXPECT_EQ(first.Ascent, 6);
    EXPECT_EQ(first.Descent, 2);
    // The second line box starts at row 1 + 8 = 9 and its baseline is at 15, which puts the square
    // in rows 11 to 14.
    const std::vector<std::string> rows = AlphaRows(Produce(text.get()));
    ASSERT_EQ(rows.size(), 18u);    // two line boxes of 8 and the margin
    EXPECT_EQ(rows[10], "......."); // the empty line's box
    EXPECT_EQ(rows[11], ".####..");
    EXPECT_EQ(rows[14], ".####..");
    EXPECT_EQ(rows[15], ".......");
}

TEST_F(TextProducer, OneEmptyLineIsTwoPixelsWideAndOneBoxHigh) {
    TRef<TCachedVectorText> text = Load(Text({{}}));
    TDirectBitmap* bitmap = Produce(text.get());
    // An empty line has no advance, so only the two margin columns remain; the height is 8 + 2.
    EXPECT_EQ(bitmap->Width, 2);
    EXPECT_EQ(bitmap->Height, 10);
    EXPECT_EQ(AlphaRows(bitmap), std::vector<std::string>(10, ".."));
}

TEST_F(TextProducer, LineSpacingAddsAShareOfTheLineHeight) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0}), Squares({0})}));
    struct Case {
        float Spacing;
        float Height;
    };
    // Two lines of 8 give 16. A spacing of 100 adds 4, half a line height, and -100 takes the same
    // away. Doubling the scale doubles the spacing as well.
    for (const Case& c : {Case{0, 16}, Case{100, 20}, Case{-100, 12}}) {
        SCOPED_TRACE(c.Spacing);
        EXPECT_EQ(GetVectorTextSize(text.get(), 1, c.Spacing).Y, c.Height);
        EXPECT_EQ(GetVectorTextSize(text.get(), 2, c.Spacing).Y, 2 * c.Height);
    }
    EXPECT_EQ(GetVectorTextLineHeight(text.get(), 1.5), 12);
}

TEST_F(TextProducer, CentredShortLineMovesByHalfTheDifference) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0, 5}), Squares({0})}));
    // The lines are 10 and 5 wide, so the second one moves by (10 - 5) / 2 = 2.5. Its square then
    // covers 3.5 to 7.5: columns 4 to 6 fully, 3 and 7 by half. Half coverage gives (255 x 128)
    // shr 8 = 127.
    FProducer->Alignment = 1;
    TDirectBitmap* bitmap = Produce(text.get());
    ASSERT_EQ(FProducer->LineRects.Count, 2);
    EXPECT_EQ(FProducer->LineRects.Items[0].Left, 1);
    // The short line's pen starts 2.5 pixels further right: half-covered columns at 3 and 7.
    EXPECT_EQ(FProducer->LineRects.Items[1].Left, 4);
    const TFColorALine& row = bitmap->Rows32[12];
    EXPECT_EQ(row[2].A, 0);
    EXPECT_EQ(row[3].A, 127);
    EXPECT_EQ(row[4].A, 255);
    EXPECT_EQ(row[7].A, 127);
    EXPECT_EQ(row[8].A, 0);
}

TEST_F(TextProducer, UnderlineSpansTheLineBelowTheBaseline) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0, 5})}));
    const std::vector<std::string> rows = AlphaRows(Produce(text.get(), 1, true));
    // One pixel below the baseline, from the pen start to B + C.
    EXPECT_EQ(rows[7], "............");
    // The bar also fills the gap between the squares and the column after the second one: columns
    // 1 to 10, the full line width.
    EXPECT_EQ(rows[8], ".##########.");
    EXPECT_EQ(rows[9], "............");
}

TEST_F(TextProducer, BackgroundReplacesOnlyUncoveredAndBlendsPartlyCovered) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0, 5})}));
    FProducer->Alignment = 1;
    // At this scale a square is 4.5 pixels wide, so its edges cover some pixels only partly. Over
    // an opaque background those must come out opaque too.
    TDirectBitmap* bitmap = Produce(text.get(), 1.125, false, 0xFF000080);
    for (const TFColorALine& row : bitmap->Rows32)
        for (const TFColorA& p : row)
            ASSERT_EQ(p.A, 255);
    // TFColorA lists blue first, so the background 0xFF000080 reads as {0x80, 0, 0, 255}.
    EXPECT_EQ(bitmap->Rows32[0][0], (TFColorA{0x80, 0, 0, 255}));
}

TEST_F(TextProducer, AbortStopsAfterTheFirstLine) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0}), Squares({0})}));
    // The flag is honoured once the first line is drawn. The picture still has room for both
    // lines, so row 11, where the second square would begin, exists but stays clear.
    FProducer->OnProgress = [](TTextProducer*, bool& abort) { abort = true; };
    const std::vector<std::string> rows = AlphaRows(Produce(text.get()));
    EXPECT_EQ(rows[3], ".####..");
    EXPECT_EQ(rows[11], ".......");
}

TEST_F(TextProducer, SizeAndBoundsNeverFallBelowOnePixel) {
    TRef<TCachedVectorText> text = Load(Text({{}}));
    // With no advance and no height, both dimensions would come out as 0; they are raised to 1
    // instead.
    text->Metrics.Ascent = text->Metrics.Descent = 0;
    const TFloatPoint size = GetVectorTextSize(text.get(), 1, 0);
    EXPECT_EQ(size.X, 1);
    EXPECT_EQ(size.Y, 1);
    const TFloatRect bounds = GetVectorTextBounds(text.get(), 1, 0);
    EXPECT_EQ(bounds.Right - bounds.Left, 1);
    EXPECT_EQ(bounds.Bottom - bounds.Top, 1);
}

TEST_F(TextProducer, PictureSizeIsHeldToTheCap) {
    TRef<TCachedVectorText> text = Load(Text({Squares({0})}));
    // An ascent of 1048576 would ask for more than a million rows, so the height has to be limited
    // before the bitmap is made.
    text->Metrics.Ascent = 1 << 20;
    TDirectBitmap* bitmap = Produce(text.get());
    EXPECT_LE(bitmap->Height, kMaxPictureSide);
}

TEST_F(TextProducer, SimpleVectorTextTakesGlyphsFromTheVectorizer) {
    // The fake must be in place before the text is created, because that is where the glyphs come
    // from.
    FakeVectorizerScope fake;
    TRef<TStringList> lines(New<TStringList>());
    lines->Add(u"ab");
    TRef<TSimpleVectorText> text = CreateSimpleVectorText(DefaultFontParams(), lines.get());
    const TLineMetrics m = text->GetLineMetrics(0);
    // Two glyphs advance 10 each, so the second sits at 10 and the line is 20 wide. With the
    // margin the picture is 22 wide, and the fake font's height of 12 gives 14 rows.
    EXPECT_EQ(m.A, 0);
    EXPECT_EQ(m.B, 20);
    EXPECT_EQ(m.Advance, 20);
    EXPECT_EQ(text->GetGlyphMetrics(0, 1).Position, 10);
    TDirectBitmap* bitmap = Produce(text.get());
    EXPECT_EQ(bitmap->Width, 22);
    EXPECT_EQ(bitmap->Height, 14);
    EXPECT_EQ(bitmap->Rows32[5][2].A, 255); // glyph a's ink starts at A = 1 after the margin
    EXPECT_EQ(bitmap->Rows32[5][1].A, 0);
}
