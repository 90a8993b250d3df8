/*
 * Turns vector text into a 32-bit picture and tells its size beforehand. LayoutVectorText stacks
 * the lines and gathers how far their ink reaches; ProduceEx and the size helpers all start from
 * that result, so a change there moves both the picture and its predicted size. Painting goes
 * through one painter whose point mapping reads the producer's glyph scale and offsets at the
 * moment of drawing, so these must be set before a path is drawn.
 */
#include "text/zvTextProducer2.h"

#include "base/zpAssertions.h"
#include "base/zvPictureLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

int32_t Saturated(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Doubles from stored metrics and the show's scale, held to 32 bits.
int32_t ToInt32(double value) {
    // NaN is caught first: clamp would hand it through, and converting it to an integer is
    // undefined.
    return std::isnan(value) ? 0 : int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

int32_t RoundHalfEven(double value) {
    return ToInt32(std::nearbyint(value));
}

// Where each line goes before alignment and the picture's margin, and how far the ink reaches.
struct TTextLayout {
    std::vector<TLineMetrics> Lines;
    std::vector<TFloatPoint> Origins;
    std::vector<TRect> Rects;
    double Width = 0;
    double Height = 0;
    double LeftOverhang = 0;
    double RightOverhang = 0;
    double TopInk = 0;
    double BottomInk = 0;
};

// Origins count down from the first line's baseline, and each box is relative to its own baseline.
// With ascent 80, descent 20, s 1 and k 50, the second line lies at 100 + 100 * 50 / 200 = 125 and
// Height ends at 225.
TTextLayout LayoutVectorText(TVectorText* text, double s, double k) {
    TTextLayout layout;
    const double asc = text->Metrics.Ascent;
    const double desc = text->Metrics.Descent;
    const auto n = size_t(std::max(text->LineCount, 0));
    layout.Lines.resize(n);
    layout.Origins.resize(n);
    layout.Rects.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const TLineMetrics m = text->GetLineMetrics(int32_t(i));
        layout.Lines[i] = m;
        layout.Rects[i] = {0, ToInt32(std::floor(-asc * s)), ToInt32(std::ceil(m.Advance * s)),
                           ToInt32(std::ceil(desc * s))};
        layout.Width = std::max(layout.Width, double(layout.Rects[i].Right));
        if (i > 0)
            layout.Height += (asc + desc) * s * k / 200;
        layout.Origins[i] = {0, float(layout.Height)};
        layout.Height += (asc + desc) * s;
        layout.LeftOverhang = std::max(layout.LeftOverhang, -double(m.A) * s);
        layout.RightOverhang = std::max(layout.RightOverhang, -double(m.C) * s);
        layout.TopInk = std::max(layout.TopInk, m.Ascent * s);
        layout.BottomInk = std::max(layout.BottomInk, m.Descent * s);
    }
    return layout;
}

// Held within the shared picture cap: the text's scale and spacing come from the show.
TSize CappedPictureSize(int64_t width, int64_t height) {
    width = std::clamp<int64_t>(width, 1, kMaxPictureSide);
    height = std::clamp<int64_t>(height, 1, kMaxPictureSide);
    // Width is settled first and the height gives way: with a cap of 100 pixels and a width of 30,
    // at most 3 rows would remain. The lower bound of 1 on the width also keeps this division from
    // dividing by zero.
    height = std::min(height, kMaxPicturePixels / width);
    return {int32_t(width), int32_t(height)};
}

} // namespace

TTextParams DefaultTextParams() {
    TTextParams params;
    params.FontName = u"Arial";
    params.Alignment = 1;
    params.TextColor = {255, 255, 255, 255};
    params.Scale = 1.0;
    params.FrameScale = 1.0;
    return params;
}

TFontParams DefaultFontParams() {
    return MakeFontParams(u"Arial", 0, false, 72, MakeFColor(0, 0, 0), MakeFColor(255, 255, 255));
}

WideString DefaultText() {
    return u"Text";
}

// Two glyphs at pen 0 (A -2, B 10, C 1) and pen 9 (A 1, B 8, C -3) reach from -2 to 18 and end at
// 15. That gives Advance 15, A -2, B 20 and C -3; A + B + C equals Advance unless a value had to
// be held.
TLineMetrics ComputeLineMetrics(const std::vector<TGlyphMetrics>& glyphs, int32_t fontAscent, int32_t fontDescent) {
    TLineMetrics m;
    if (glyphs.empty()) {
        m.Ascent = fontAscent;
        m.Descent = fontDescent;
        m.Height = Saturated(int64_t(fontAscent) + fontDescent);
        return m;
    }
    // Stored metrics may be anything: the sums are taken wide and held to 32 bits.
    int64_t leftmost = INT64_MAX;
    int64_t rightmost = INT64_MIN;
    int64_t smallestPen = INT64_MAX;
    int64_t largestEnd = INT64_MIN;
    for (const TGlyphMetrics& g : glyphs) {
        const int64_t p = g.Position;
        const int64_t a = p + g.A;
        const int64_t b = a + g.B;
        const int64_t c = b + g.C;
        // The pen position and the advance end take part too, so A and C cannot come out positive.
        leftmost = std::min({leftmost, p, a, b, c});
        rightmost = std::max({rightmost, p, a, b, c});
        smallestPen = std::min(smallestPen, p);
        largestEnd = std::max(largestEnd, c);
        m.Ascent = std::max(m.Ascent, g.Ascent);
        m.Descent = std::max(m.Descent, g.Descent);
    }
    m.Advance = Saturated(largestEnd - smallestPen);
    m.A = Saturated(leftmost - smallestPen);
    m.C = Saturated(largestEnd - rightmost);
    m.B = Saturated(rightmost - leftmost);
    m.Height = Saturated(int64_t(m.Ascent) + m.Descent);
    return m;
}

// Expects an object without elements: they are appended, and line i is later looked up as
// Elements[i]. The vectorizer is kept because GetGlyphOutline needs it afterwards.
void TSimpleVectorText::Create(const TFontParams& font, TStringList* lines) {
    Vectorizer = CreateVectorizer();
    ZV_ASSERT_MSG(Vectorizer, "No vectorizer installed");
    LineCount = lines->Count();
    Metrics = Vectorizer->GetFontMetrics(font);
    for (int32_t i = 0; i < LineCount; ++i)
        Elements.push_back(Vectorizer->CreateTextElement(font, lines->Get(i)));
}

TLineMetrics TSimpleVectorText::GetLineMetrics(int32_t line) {
    std::vector<TGlyphMetrics> glyphs(size_t(GetGlyphCount(line)));
    for (size_t g = 0; g < glyphs.size(); ++g)
        glyphs[g] = GetGlyphMetrics(line, int32_t(g));
    return ComputeLineMetrics(glyphs, Metrics.Ascent, Metrics.Descent);
}

int32_t TSimpleVectorText::GetGlyphCount(int32_t line) {
    return Elements[size_t(line)]->GetGlyphCount();
}

void TSimpleVectorText::GetGlyphOutline(int32_t line, int32_t glyph, TPath& path) {
    Vectorizer->GetGlyphOutline(Elements[size_t(line)]->GetGlyphInfo(glyph), path);
}

TGlyphMetrics GlyphMetricsOf(const TGlyphInfo& info, int32_t position) {
    TGlyphMetrics m;
    m.A = info.A;
    m.B = info.B;
    m.C = info.C;
    m.Advance = info.Advance;
    m.Ascent = info.Ascent;
    m.Descent = info.Descent;
    m.Height = info.Height;
    m.Position = position;
    return m;
}

TGlyphMetrics TSimpleVectorText::GetGlyphMetrics(int32_t line, int32_t glyph) {
    const TGlyphInfo info = Elements[size_t(line)]->GetGlyphInfo(glyph);
    return GlyphMetricsOf(info, info.Position);
}

TRef<TSimpleVectorText> CreateSimpleVectorText(const TFontParams& font, TStringList* lines) {
    return MakeRef<TSimpleVectorText>(font, lines);
}

void TTextProducer::Dispose() {
    // The text is a plain pointer, so an owned one has to be freed explicitly; SetText does that
    // and clears the pointer.
    SetText(nullptr, false);
    FPainter.Reset();
    TRefObject::Dispose();
}

// Passing the text already held frees nothing and just changes who owns it. A null text is never
// owned, so the result is false then even with owns set.
bool TTextProducer::SetText(TVectorText* text, bool owns) {
    if (OwnsText && Text != text)
        Free(Text);
    Text = text;
    OwnsText = owns && text;
    return OwnsText;
}

TRef<TImage> TTextProducer::Produce(uint32_t textColor, uint32_t backColor, double scale) {
    return ProduceEx(textColor, backColor, scale, false, false, {0, 0}, u"");
}

bool TTextProducer::Aborted() {
    bool abort = false;
    if (OnProgress)
        OnProgress(this, abort);
    return abort;
}

// Coordinates are in unscaled glyph units, from the baseline and the line's pen start, and the
// mapping scales them afterwards. Rounding comes before that: edges at 7.4 and 8.6 become 7 and 9,
// which at scale 1.5 lie 10.5 and 13.5 below the baseline.
void TTextProducer::PaintBar(float left, float top, float right, float bottom) {
    TPath bar;
    left = std::nearbyint(left);
    top = std::nearbyint(top);
    right = std::nearbyint(right);
    bottom = std::nearbyint(bottom);
    AddPathPointAt(bar, left, top, kPathMove);
    AddPathPointAt(bar, left, bottom, kPathLine);
    AddPathPointAt(bar, right, bottom, kPathLine);
    AddPathPointAt(bar, right, top, kPathLine);
    AddPathPointAt(bar, left, top, kPathClose);
    FPainter->DrawPath(bar, 0);
}

bool TTextProducer::PaintBackground(TDirectBitmap* bitmap, uint32_t backColor) {
    for (TFColorALine& row : bitmap->Rows32) {
        for (TFColorA& pixel : row) {
            if (pixel.A == 0)
                pixel = std::bit_cast<TFColorA>(backColor);
            else if (pixel.A < 255) {
                // The background has to lie under a half-transparent pixel, so the painted colour
                // is saved, the pixel set to the background and the paint blended back on top.
                TFColorA painted = pixel;
                pixel = std::bit_cast<TFColorA>(backColor);
                BlendColorOnto(&pixel, std::bit_cast<uint32_t>(painted));
            }
        }
        if (Aborted())
            return false;
    }
    return true;
}

TRef<TImage> TTextProducer::ProduceEx(uint32_t textColor, uint32_t backColor, double scale, bool underline,
                                      bool strikeOut, const TFloatPoint& offset, const WideString& imageName) {
    const double s = scale;
    TTextLayout layout = LayoutVectorText(Text, s, LineSpacing);
    const double asc = Text->Metrics.Ascent;
    const double desc = Text->Metrics.Descent;
    const int32_t w0 = RoundHalfEven(layout.Width);
    const int32_t h0 = RoundHalfEven(layout.Height);
    // Negative when the ink stays below the font's ascent, which trims the picture to the ink.
    // With scale 1, ascent 80, descent 20, TopInk 70 and BottomInk 15, one line gives -10 + 100 -
    // 5 + 2 = 87 rows, that is 70 + 15 and the margin.
    const int64_t topMargin = ToInt32(std::ceil(layout.TopInk - asc * s));
    const int64_t bottomMargin = ToInt32(std::ceil(layout.BottomInk - desc * s));

    if (!FPainter)
        FPainter = MakeRef<TRasterHelper>();
    LineRects.Clear();
    FPainter->FillColor = textColor;
    FPainter->PointMapping = [this](const TFloatPoint& p) {
        return TFloatPoint{p.X * FGlyphScale + FGlyphOffsetX, p.Y * FGlyphScale + FGlyphOffsetY};
    };
    // The sum is taken in 64 bits because its parts may reach the 32-bit limit. The 2 is one pixel
    // on either side, matched by the + 1 in the origins; offset does not enlarge the picture.
    const TSize picture = CappedPictureSize(int64_t(ToInt32(std::ceil(layout.LeftOverhang))) + w0 +
                                                ToInt32(std::ceil(layout.RightOverhang)) + 2,
                                            topMargin + h0 + bottomMargin + 2);
    FPainter->BeginTransparentPaint(picture.Width, picture.Height);

    TPath outline;
    const auto left = float(layout.LeftOverhang);
    const auto topInk = float(layout.TopInk);
    for (size_t i = 0; i < layout.Lines.size(); ++i) {
        TFloatPoint origin{layout.Origins[i].X + offset.X + 1, layout.Origins[i].Y + offset.Y + 1};
        const TRect& box = layout.Rects[i];
        // With w0 100 and a box from 0 to 60, centring moves the line by 50 - 30 = 20 and right
        // alignment by 100 - 60 = 40.
        if (Alignment == 1)
            origin.X += float(w0 / 2.0 - (box.Left + box.Right) / 2.0);
        else if (Alignment == 2)
            origin.X += float(w0 - box.Right);
        TRect placed = box;
        MoveRect(placed, RoundHalfEven(origin.X + left), RoundHalfEven(origin.Y + topInk));
        LineRects.Add(placed);
        FGlyphScale = float(s);
        const auto line = int32_t(i);
        for (int32_t g = 0; g < Text->GetGlyphCount(line); ++g) {
            const TGlyphMetrics metrics = Text->GetGlyphMetrics(line, g);
            Text->GetGlyphOutline(line, g, outline);
            if (outline.Count == 0)
                continue;
            FGlyphOffsetX = origin.X + float(s * metrics.Position) + left;
            FGlyphOffsetY = origin.Y + topInk;
            FPainter->DrawPath(outline, 0);
        }
        const TLineMetrics& m = layout.Lines[i];
        // The glyph loop leaves the offset at the last drawn glyph; the bars need the line's pen
        // start.
        FGlyphOffsetX = origin.X + left;
        FGlyphOffsetY = origin.Y + topInk;
        const TVectorFontMetrics& f = Text->Metrics;
        // y grows downward, hence the sign: position -10 and size 5 give a bar from 10 to 15 below
        // the baseline.
        if (underline)
            PaintBar(0, -f.UnderlinePosition, float(double(m.B) + m.C), -f.UnderlinePosition + f.UnderlineSize);
        if (strikeOut)
            PaintBar(0, -f.StrikeoutPosition, float(double(m.B) + m.C), -f.StrikeoutPosition + f.StrikeoutSize);
        if (Aborted())
            break;
    }
    // Reached after an abort as well, so that the lines finished by then are returned.
    TRef<TDirectBitmap> bitmap(FPainter->EndPaint());
    // A background equal to the text colour without its alpha is not filled in, and the picture
    // keeps its transparency.
    if (!SameColor(backColor, ColorWithoutAlpha(textColor), false))
        PaintBackground(bitmap.get(), backColor);
    return TRef<TImage>(BitmapToImageHook(bitmap.Detach(), true, imageName));
}

// Height counts the font's ascent above the first baseline and its descent below the last; taking
// off one line height and adding the ink reaches replaces them. Two lines of 80 + 20 without
// spacing, with ink 70 and 15, give 200 + 85 - 100 = 185.
TFloatPoint GetVectorTextSize(TVectorText* text, double scale, float lineSpacing) {
    const TTextLayout layout = LayoutVectorText(text, scale, lineSpacing);
    const double lineHeight = (double(text->Metrics.Ascent) + text->Metrics.Descent) * scale;
    return {float(std::max(1.0, layout.Width)),
            float(std::max(1.0, layout.Height + layout.TopInk + layout.BottomInk - lineHeight))};
}

TFloatRect GetVectorTextBounds(TVectorText* text, double scale, float lineSpacing) {
    const TTextLayout layout = LayoutVectorText(text, scale, lineSpacing);
    const double w = std::max(1.0, layout.Width);
    const double h = std::max(1.0, layout.Height);
    const double t = std::ceil(layout.TopInk - text->Metrics.Ascent * scale);
    return {float(layout.LeftOverhang), float(t), float(layout.LeftOverhang + w), float(t + h)};
}

double GetVectorTextLineHeight(TVectorText* text, double scale) {
    return (double(text->Metrics.Ascent) + text->Metrics.Descent) * scale;
}
