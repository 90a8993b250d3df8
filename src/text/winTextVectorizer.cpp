/*
 * Turns GDI glyph outlines into paths and supplies vector font metrics and text elements.
 * InitTextVectorizerWin must come first, as it obtains the screen context that the queries here
 * share, one at a time, through TSharedFont. For an outline, the font key is parsed back into face
 * and style, GDI's contour records are converted to path points, and the result is fitted to the
 * glyph's ABC widths.
 */
#include "text/winTextVectorizer.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "platform/winGdi.h"
#include "text/winFontUtils.h"
#include "text/winTextAPI.h"
#include "text/winTextElement.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Guards the font selected into gScreenDC. It is not recursive, so a thread must not create a
// TSharedFont while it holds another.
std::mutex gLock;
win::HDC gScreenDC = nullptr;

// In 16.16 fixed point 0x10000 is 1, so x is kept and y changes sign: GDI's outlines grow upwards,
// the paths downwards.
const win::MAT2 kFlipY{0x10000, 0, 0, -0x10000};

// 16.16 fixed point: 0x18000 gives 1.5.
float FromFixed(win::FIXED value) {
    return float(double(value) / 65536.0);
}

// The shared screen context with a font selected, under the lock, restored when it goes.
class TSharedFont {
public:
    TSharedFont(const WideString& face, uint8_t style, float size)
        : FLock(gLock), FFont(CreateFontHandle(face, ScreenDPIY(), style, size)) {
        FPrevious = win::SelectObject(gScreenDC, FFont);
    }
    explicit TSharedFont(const TFontParams& font) : TSharedFont(font.Name, font.Style, font.Size) {}
    ~TSharedFont() {
        win::SelectObject(gScreenDC, FPrevious);
        win::DeleteObject(FFont);
    }
    TSharedFont(const TSharedFont&) = delete;
    TSharedFont& operator=(const TSharedFont&) = delete;

    bool HasFont() const { return FFont != nullptr; }

private:
    // Declared first, so the lock is taken before the font is created and let go only after the
    // destructor has restored the context.
    std::lock_guard<std::mutex> FLock;
    win::HFONT FFont;
    win::HFONT FPrevious = nullptr;
};

TRef<TVectorizer> MakeWinVectorizer() {
    return MakeRef<TWinVectorizer>();
}

} // namespace

// Reverses the key that GetGlyphInfo builds: "Face:Bold,Italic" gives the face "Face" and style 3.
// A key without a colon is all face, with style 0.
void ParseFontKey(std::u16string_view key, WideString& face, uint8_t& style) {
    const size_t colon = key.find(u':');
    face = WideString(key.substr(0, colon));
    style = 0;
    if (colon == std::u16string_view::npos)
        return;
    std::u16string_view list = key.substr(colon + 1);
    // Whatever follows a second colon is ignored.
    const size_t end = list.find(u':');
    list = list.substr(0, end);
    // The position in this table is the style bit. Names must match exactly, apart from leading
    // blanks, and unknown ones are skipped.
    static const std::u16string_view kNames[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
    for (int field = 0; field < 4 && !list.empty(); ++field) {
        const size_t comma = list.find(u',');
        std::u16string_view text = list.substr(0, comma);
        while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
            text.remove_prefix(1);
        for (int bit = 0; bit < 4; ++bit)
            if (text == kNames[bit])
                style |= uint8_t(1 << bit);
        list = comma == std::u16string_view::npos ? std::u16string_view() : list.substr(comma + 1);
    }
}

// Reads a chain of contours, each a header followed by curve records up to header.cb bytes.
// Lengths and point counts are cut to the buffer, and records are copied out because the bytes
// carry no alignment guarantee.
void ConvertGlyphOutline(const uint8_t* buffer, uint32_t size, TPath& path) {
    ClearPath(path);
    uint32_t at = 0;
    while (at + sizeof(win::TTPOLYGONHEADER) <= size) {
        win::TTPOLYGONHEADER header;
        std::memcpy(&header, buffer + at, sizeof(header));
        ZV_ASSERT_MSG(header.dwType == win::TT_POLYGON_TYPE, "GetGlyphOutline: don't exist HeaderType");
        // A length below the header's own size, such as 0, would keep the loop from moving on.
        if (header.cb < sizeof(header))
            break;
        const uint32_t end = std::min(size, at + header.cb);
        AddPathPointAt(path, FromFixed(header.pfxStart.x), FromFixed(header.pfxStart.y), kPathMove);
        uint32_t c = at + sizeof(header);
        // The least a record can take: 4 bytes of type and count plus one point of 8 bytes.
        while (c + 12 <= end) {
            win::WORD type = 0;
            win::WORD count = 0;
            std::memcpy(&type, buffer + c, 2);
            std::memcpy(&count, buffer + c + 2, 2);
            const uint32_t pointsAt = c + 4;
            const uint32_t n = std::min<uint32_t>(count, (end - pointsAt) / sizeof(win::POINTFX));
            std::vector<win::POINTFX> p(n);
            if (n)
                std::memcpy(p.data(), buffer + pointsAt, n * sizeof(win::POINTFX));
            if (type == win::TT_PRIM_LINE) {
                for (const win::POINTFX& q : p)
                    AddPathPointAt(path, FromFixed(q.x), FromFixed(q.y), kPathLine);
            } else if (type == win::TT_PRIM_QSPLINE) {
                // Every point but the last is a control point, and the curve between two controls
                // ends halfway between them. Controls at x 0 and 10 with an end at 20 give one
                // curve ending at 5 and one ending at 20.
                for (uint32_t i = 0; i + 1 < n; ++i) {
                    AddPathPointAt(path, FromFixed(p[i].x), FromFixed(p[i].y), kPathQuad);
                    const bool last = i + 2 == n;
                    const float ex = last ? FromFixed(p[i + 1].x) : (FromFixed(p[i].x) + FromFixed(p[i + 1].x)) / 2;
                    const float ey = last ? FromFixed(p[i + 1].y) : (FromFixed(p[i].y) + FromFixed(p[i + 1].y)) / 2;
                    AddPathPointAt(path, ex, ey, kPathQuad);
                }
            } else if (type == win::TT_PRIM_CSPLINE) {
                for (uint32_t i = 0; i + 2 < n; i += 3)
                    for (uint32_t k = i; k < i + 3; ++k)
                        AddPathPointAt(path, FromFixed(p[k].x), FromFixed(p[k].y), kPathCubic);
            }
            c = pointsAt + n * uint32_t(sizeof(win::POINTFX));
        }
        at = end;
    }
}

void FitInk(TPath& path, int32_t a, int32_t b) {
    if (path.Count == 0)
        return;
    float minX = path.Points[0].X;
    float maxX = minX;
    for (int32_t i = 1; i < path.Count; ++i) {
        minX = std::min(minX, path.Points[size_t(i)].X);
        maxX = std::max(maxX, path.Points[size_t(i)].X);
    }
    if (a - minX > 0 && minX < maxX) {
        const float shift = float(a) - minX;
        for (int32_t i = 0; i < path.Count; ++i)
            path.Points[size_t(i)].X += shift;
        minX += shift;
        maxX += shift;
    }
    // A box ending at or before the ink's left edge would mirror the glyph: it is left as it is.
    if (maxX - float(a) - float(b) > 0 && maxX > minX && float(a + b) > minX) {
        const double factor = (double(a) + b - minX) / (double(maxX) - minX);
        for (int32_t i = 0; i < path.Count; ++i) {
            float& x = path.Points[size_t(i)].X;
            x = float(minX + (x - minX) * factor);
        }
    }
}

TRef<TTextElementEx> TWinVectorizer::CreateTextElement(const TFontParams& font, const WideString& text) {
    auto element = MakeRef<TWinTextElement>(font, 0);
    // Fallback faces are taken only when they have outlines.
    element->FontAcceptance = [this](int32_t, int32_t, const TFontParams& run) { return IsOutlineFont(run); };
    element->InsertText(1, text, 1, int32_t(text.size()));
    // The callback holds a plain pointer to this vectorizer, which the element may outlive. Text
    // inserted later is therefore laid out without the outline test.
    element->FontAcceptance = nullptr;
    return element;
}

// Every path returns true; an empty path is how a missing font, a glyph without contours or a
// failed query shows.
bool TWinVectorizer::GetGlyphOutline(const TGlyphInfo& info, TPath& path) {
    ClearPath(path);
    WideString face;
    uint8_t style = 0;
    ParseFontKey(info.ID.FontKey, face, style);
    try {
        const TSharedFont font(face, style, info.ID.Size);
        if (!font.HasFont())
            return true;
        const auto glyph = win::UINT(uint16_t(info.ID.Glyph));
        const win::UINT format = win::GGO_GLYPH_INDEX | win::GGO_UNHINTED | win::GGO_BEZIER;
        win::GLYPHMETRICS metrics;
        // The first call has no buffer and only returns the size, which is 0 for a glyph without
        // contours, such as a space.
        const win::DWORD size = win::GetGlyphOutlineW(gScreenDC, glyph, format, &metrics, 0, nullptr, &kFlipY);
        if (size == 0 || size == win::GDI_ERROR)
            return true;
        std::vector<uint8_t> buffer(size);
        if (win::GetGlyphOutlineW(gScreenDC, glyph, format, &metrics, size, buffer.data(), &kFlipY) == win::GDI_ERROR)
            return true;
        ConvertGlyphOutline(buffer.data(), size, path);
        std::vector<win::ABC> abc;
        if (GetGlyphABCWidths(gScreenDC, {uint16_t(glyph)}, 0, 1, abc))
            FitInk(path, abc[0].abcA, int32_t(abc[0].abcB));
    } catch (const std::exception& error) {
        // Drops points added before the failure, so no partial outline gets out.
        ClearPath(path);
        GetLog()->Write(u"The outline of a glyph cannot be had: " + UTF8ToWide(error.what()));
    }
    return true;
}

TVectorFontMetrics TWinVectorizer::GetFontMetrics(const TFontParams& font) {
    TVectorFontMetrics m;
    {
        // This scope frees the shared context before the fallback below asks for plain metrics.
        const TSharedFont shared(font);
        win::OUTLINETEXTMETRICW otm;
        if (shared.HasFont() && win::GetOutlineTextMetricsW(gScreenDC, sizeof(otm), &otm) != 0) {
            m.Ascent = otm.otmTextMetrics.tmAscent;
            m.Descent = otm.otmTextMetrics.tmDescent;
            m.UnderlinePosition = float(otm.otmsUnderscorePosition);
            m.UnderlineSize = float(otm.otmsUnderscoreSize);
            m.StrikeoutPosition = float(otm.otmsStrikeoutPosition);
            m.StrikeoutSize = float(otm.otmsStrikeoutSize);
            return m;
        }
    }
    // Fonts without outline metrics get line positions estimated from the cell: ascent 16 and
    // descent 4 put the underline at -2 with size 1 and the strikeout at 6.
    const TTextMetrics tm = GetFontTextMetrics(font);
    m.Ascent = tm.Ascent;
    m.Descent = tm.Descent;
    m.UnderlinePosition = -tm.Descent * 0.5f;
    m.UnderlineSize = tm.Descent * 0.25f;
    m.StrikeoutPosition = (tm.Ascent - tm.Descent) * 0.5f;
    m.StrikeoutSize = m.UnderlineSize;
    return m;
}

bool TWinVectorizer::IsOutlineFont(const TFontParams& font) {
    const TSharedFont shared(font);
    win::TEXTMETRICW tm;
    if (!shared.HasFont() || !win::GetTextMetricsW(gScreenDC, &tm))
        return false;
    // A device font must also carry the vector flag; raster fonts and plain stroke fonts fail both
    // tests.
    return (tm.tmPitchAndFamily & win::TMPF_TRUETYPE) ||
           ((tm.tmPitchAndFamily & win::TMPF_DEVICE) && (tm.tmPitchAndFamily & win::TMPF_VECTOR));
}

void InitTextVectorizerWin() {
    gScreenDC = win::GetDC(nullptr);
    SetVectorizerFactory(MakeWinVectorizer);
}

void DoneTextVectorizerWin() {
    // The factory goes first, so that no new vectorizer is made once the context is released.
    SetVectorizerFactory(nullptr);
    win::ReleaseDC(nullptr, gScreenDC);
    gScreenDC = nullptr;
}
