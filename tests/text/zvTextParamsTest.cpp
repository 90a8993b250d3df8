/*
 * Checks the conversion between text settings and the colon-separated keys that carry them, in
 * both directions. Formatting writes the fields in a fixed order with the quoted text last;
 * parsing fills a settings record and a line list supplied by the caller, so the tests preset
 * fields to see which ones are overwritten. The remaining tests cover style lists, line splitting,
 * case markers, the shorter key for vector text and the replaceable translation hook.
 */
#include "text/zvTextParams.h"
#include "base/zvPictureLimits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The returned reference owns the list. Writing List(...).get() as an argument is fine, because
// the temporary lives until the full expression ends.
TRef<TStringList> List(std::initializer_list<std::u16string_view> texts) {
    TRef<TStringList> list(New<TStringList>());
    for (auto t : texts)
        list->Add(t);
    return list;
}

std::vector<WideString> Texts(TStringList* list) {
    std::vector<WideString> texts;
    for (int32_t i = 0; i < list->Count(); ++i)
        texts.push_back(list->Get(i));
    return texts;
}

} // namespace

TEST(TextParams, DefaultKey) {
    // The order is font name, scale, X offset, Y offset, style, alignment, frame scale, line
    // spacing and text. An empty style leaves two colons side by side.
    EXPECT_EQ(FormatTextParams(List({u"Text"}).get(), DefaultTextParams()), u"Text: Arial:1:0:0::1:1:0:\"Text\"");
}

TEST(TextParams, RoundTrip) {
    TTextParams params = DefaultTextParams();
    params.Scale = 1.5;
    params.OffsetX = -2.25f;
    params.Style = kFontBold | kFontItalic;
    params.Alignment = 2;
    params.LineSpacing = 20;
    WideString key = FormatTextParams(List({u"A", u"b"}).get(), params);
    EXPECT_EQ(key, u"Text: Arial:1.5:-2.25:0:Bold,Italic:2:1:20:\"A\r\nb\"");

    TTextParams parsed = DefaultTextParams();
    parsed.Alignment = 0;
    TRef<TStringList> lines(New<TStringList>());
    ParseTextParams(key, lines.get(), parsed);
    EXPECT_EQ(parsed.FontName, u"Arial");
    EXPECT_EQ(parsed.Scale, 1.5);
    EXPECT_EQ(parsed.OffsetX, -2.25f);
    EXPECT_EQ(parsed.OffsetY, 0);
    EXPECT_EQ(parsed.Style, kFontBold | kFontItalic);
    EXPECT_EQ(parsed.Alignment, 2);
    EXPECT_EQ(parsed.FrameScale, 1);
    EXPECT_EQ(parsed.LineSpacing, 20);
    EXPECT_EQ(Texts(lines.get()), (std::vector<WideString>{u"A", u"b"}));
}

TEST(TextParams, ColonsInsideLinesSurvive) {
    TRef<TStringList> lines(New<TStringList>());
    TTextParams parsed = DefaultTextParams();
    // The text is the last field, so colons after its start belong to the text and do not separate
    // fields.
    ParseTextParams(FormatTextParams(List({u"a:b", u":"}).get(), DefaultTextParams()), lines.get(), parsed);
    EXPECT_EQ(Texts(lines.get()), (std::vector<WideString>{u"a:b", u":"}));
}

TEST(TextParams, BadNumbersTakeDefaultsAndMissingFieldsStay) {
    TTextParams parsed = DefaultTextParams();
    // These presets differ from the defaults, which distinguishes a field reset to its default
    // from one left untouched.
    parsed.Scale = 7;
    parsed.FrameScale = 3;
    parsed.LineSpacing = 9;
    TRef<TStringList> lines(New<TStringList>());
    // "x1" and "zz" are not numbers, so scale and frame scale become 1 instead of keeping 7 and 3.
    ParseTextParams(u"Text: Tahoma:x1:0:0:Bold:1:zz", lines.get(), parsed);
    EXPECT_EQ(parsed.FontName, u"Tahoma");
    EXPECT_EQ(parsed.Scale, 1.0);
    EXPECT_EQ(parsed.FrameScale, 1.0);
    EXPECT_EQ(parsed.LineSpacing, 9); // the key ends before it
    EXPECT_EQ(lines->Count(), 0);
}

TEST(TextParams, UnboundedScaleAndSpacingAreHeldToThePictureCap) {
    TTextParams parsed = DefaultTextParams();
    TRef<TStringList> lines(New<TStringList>());
    // 1e300 still fits in a double, so it parses and is then limited to the cap. The sign is kept,
    // as the second key shows.
    ParseTextParams(u"Text: Arial:1e300:0:0::1:1:2000000000:\"x\"", lines.get(), parsed);
    EXPECT_EQ(parsed.Scale, kMaxPictureSide);
    EXPECT_EQ(parsed.LineSpacing, 200 * kMaxPictureSide);
    ParseTextParams(u"Text: Arial:-1e300:0:0::1:1:-2000000000:\"x\"", lines.get(), parsed);
    EXPECT_EQ(parsed.Scale, -kMaxPictureSide);
    EXPECT_EQ(parsed.LineSpacing, -200 * kMaxPictureSide);
}

TEST(TextParams, NumbersBeyondTheirRangeTakeTheDefault) {
    TTextParams parsed = DefaultTextParams();
    TRef<TStringList> lines(New<TStringList>());
    // 1e55 and -1e39 are valid doubles but exceed a float, so the offsets fall back to 0 instead
    // of being limited. 1e999 exceeds even a double.
    ParseTextParams(u"Text: Arial:1:1e55:-1e39::1:1e999:", lines.get(), parsed);
    EXPECT_EQ(parsed.OffsetX, 0);
    EXPECT_EQ(parsed.OffsetY, 0);
    EXPECT_EQ(parsed.FrameScale, 1.0); // too large for a double
}

TEST(TextParams, StyleList) {
    EXPECT_EQ(FormatStyleList(0), u"");
    EXPECT_EQ(FormatStyleList(15), u"Bold,Italic,Underline,StrikeOut");
    // Names must match exactly: the blank before "Italic" and the lower-case "bold" below make
    // those entries drop out without an error. A trailing comma does no harm.
    EXPECT_EQ(ParseStyleList(u"Bold, Italic"), kFontBold);
    EXPECT_EQ(ParseStyleList(u"StrikeOut,bold,Underline,"), kFontStrikeOut | kFontUnderline);
}

TEST(TextParams, TextLines) {
    struct TCase {
        std::u16string_view Text;
        std::vector<WideString> Lines;
    };
    // A pair of quotes holds no lines, while a single quote on its own is kept as text. An opening
    // quote is removed even if no closing one follows. CR LF, CR, LF and LF CR each count as one
    // break, and two breaks in a row leave an empty line.
    for (const TCase& c :
         {TCase{u"\"\"", {}}, TCase{u"", {}}, TCase{u"\"", {u"\""}}, TCase{u"\"a", {u"a"}},
          TCase{u"a\r\nb\rc\nd\n\re", {u"a", u"b", u"c", u"d", u"e"}}, TCase{u"\"x\r\n\r\ny\"", {u"x", u"", u"y"}}}) {
        TRef<TStringList> lines(New<TStringList>());
        ParseTextLines(c.Text, lines.get());
        EXPECT_EQ(Texts(lines.get()), c.Lines);
    }
}

TEST(TextParams, CaseMarkers) {
    TRef<TStringList> source = List({u"Hello <World>", u"AB<c", u"X>", u"plain", u"ÄÖü"});
    TRef<TStringList> encoded(EncodeCaseMarkers(source.get()));
    // Each run of capitals is wrapped in < and >, and literal angle brackets are doubled. So
    // "<World>" becomes "<<", "<W>", "orld" and ">>", and "X>" becomes "<X>" followed by ">>".
    EXPECT_EQ(Texts(encoded.get()),
              (std::vector<WideString>{u"<H>ello <<<W>orld>>", u"<AB><<c", u"<X>>>", u"plain", u"<ÄÖ>ü"}));
    std::vector<std::u16string_view> originals{u"Hello <World>", u"AB<c", u"X>", u"plain", u"ÄÖü"};
    for (int32_t i = 0; i < encoded->Count(); ++i)
        EXPECT_EQ(DecodeCaseMarkers(encoded->Get(i)), originals[size_t(i)]);
    // Incomplete markers are tolerated: a "<" at the very end stays as text, and an unclosed run
    // only loses its opening marker.
    EXPECT_EQ(DecodeCaseMarkers(u"a<"), u"a<");
    EXPECT_EQ(DecodeCaseMarkers(u"<AB"), u"AB");
}

TEST(TextParams, VectTextKey) {
    WideString textKey = u"Text: Arial:1:0:0:Bold:1:1:0:\"Hi\"";
    // Only the font name, style and text are carried over; scale, offsets, alignment, frame scale
    // and spacing are dropped.
    WideString vectKey = MakeVectTextKey(textKey);
    EXPECT_EQ(vectKey, u"VectTxt2: Arial:Bold:\"Hi\"");
    TFontParams font;
    font.Size = 12;
    TRef<TStringList> lines(New<TStringList>());
    ParseVectTextKey(u"VectTxt2: Times:Italic:\"<A>:b\"", lines.get(), font);
    EXPECT_EQ(font.Name, u"Times");
    EXPECT_EQ(font.Style, kFontItalic);
    // The key has no size field, so the caller's 12 survives.
    EXPECT_EQ(font.Size, 12);
    // Parsing leaves case markers in place; decoding them is a separate step.
    EXPECT_EQ(Texts(lines.get()), (std::vector<WideString>{u"<A>:b"}));
}

TEST(TextParams, TranslateText) {
    EXPECT_EQ(TranslateText(u"Objects", u"filter_Blur", u"Blur"), u"Blur");
    // Without a handler the third argument is returned. The setter hands back the previous
    // handler, which must be restored below, or later calls would keep getting keys.
    auto previous = SetTranslateTextHandler(
        [](std::u16string_view, std::u16string_view key, std::u16string_view) { return WideString(key); });
    EXPECT_EQ(TranslateText(u"Objects", u"filter_Blur", u"Blur"), u"filter_Blur");
    SetTranslateTextHandler(previous);
    EXPECT_EQ(TranslateText(u"a", u"b", u"c"), u"c");
}
