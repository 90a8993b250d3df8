/*
 * Measures text with GDI and draws it into pictures. A font record becomes a GDI font handle,
 * which is selected either into a short-lived screen DC for measuring or into a bitmap's memory DC
 * for drawing. Character bearings and the text extent are combined into bounds relative to the
 * pen, and rendering sizes its bitmap and places the text from those bounds. Transparent text is
 * drawn over a solid key colour, and each pixel is then turned back into a straight colour with
 * alpha. Character positions are 1-based throughout, so code that indexes the string subtracts 1.
 */
#include "text/winFontUtils.h"

#include "base/zpSysInfo.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/winDib.h"
#include "platform/winGdi.h"
#include "platform/winUser.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t Channel(uint32_t color, int shift) {
    return uint8_t(color >> shift);
}

// Pixels are stored blue, green, red. The step between them follows the bit depth, so one loop
// serves 24 and 32 bits, and only the latter has a fourth byte to set opaque.
void FillDib(TFastDIB* dib, uint32_t color) {
    const int32_t bytes = dib->BitCount() / 8;
    for (uint8_t* row : dib->Rows)
        for (int32_t x = 0; x < dib->Width(); ++x) {
            uint8_t* p = row + size_t(x) * size_t(bytes);
            p[0] = Channel(color, 0);
            p[1] = Channel(color, 8);
            p[2] = Channel(color, 16);
            if (bytes == 4)
                p[3] = 255;
        }
}

// Needs a 32-bit bitmap, as it steps four bytes and writes alpha to the fourth. That byte is left
// out of the pixel read, since GDI text output does not maintain alpha.
void RecoverAlpha(TFastDIB* dib, uint32_t key, uint32_t text) {
    for (uint8_t* row : dib->Rows)
        for (int32_t x = 0; x < dib->Width(); ++x) {
            uint8_t* p = row + size_t(x) * 4;
            const uint32_t pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            const uint32_t straight = AlphaAgainstKey(pixel, key, text);
            for (int c = 0; c < 4; ++c)
                p[c] = Channel(straight, 8 * c);
        }
}

} // namespace

void GetScreenDPI(int32_t& x, int32_t& y) {
    win::HDC dc = win::GetDC(nullptr);
    x = win::GetDeviceCaps(dc, win::LOGPIXELSX);
    y = win::GetDeviceCaps(dc, win::LOGPIXELSY);
    win::ReleaseDC(nullptr, dc);
}

int32_t ScreenDPIY() {
    int32_t x = 0;
    int32_t y = 0;
    GetScreenDPI(x, y);
    // The fallback keeps font heights, which are multiplied by this value, from collapsing to 0.
    return y > 0 ? y : 96;
}

void LogFontToFontParams(const win::LOGFONTW& log, int32_t dpi, TFontParams& font) {
    // The search stops at the array's end, so a name that fills it without a terminator is still
    // read correctly.
    const win::WCHAR* end = std::find(log.lfFaceName, log.lfFaceName + win::LF_FACESIZE, u'\0');
    font.Name.assign(log.lfFaceName, end);
    // A negative lfHeight is a character height in pixels: -11 at 96 dpi gives 11 x 72 / 96 = 8.25
    // points.
    font.Size = float(-double(log.lfHeight) * 72 / dpi);
    font.Style = uint8_t((log.lfWeight >= win::FW_BOLD ? kFontBold : 0) | (log.lfItalic ? kFontItalic : 0) |
                         (log.lfUnderline ? kFontUnderline : 0) | (log.lfStrikeOut ? kFontStrikeOut : 0));
}

void GetDefaultGuiFont(TFontParams& font) {
    // The stand-in has no non-client metrics: the system's fallback face serves.
    font.Name = GetWindowsVersion() >= 8 ? u"Tahoma" : u"MS Sans Serif";
    font.Size = 8.25f;
    font.Style = 0;
    font.Color = ColorRefToFColor(win::GetSysColor(win::COLOR_BTNTEXT));
    font.BkColor = ColorRefToFColor(win::GetSysColor(win::COLOR_BTNFACE));
    font.Transparent = 0;
}

win::LOGFONTW MakeLogFont(const WideString& name, int32_t dpi, uint8_t style, float size) {
    win::LOGFONTW log;
    // The minus sign asks GDI to match the character height, not the cell height. 10 points at 96
    // dpi is 13.33 pixels, so -13 is stored.
    log.lfHeight = -int32_t(std::nearbyint(dpi * double(size) / 72));
    log.lfWeight = (style & kFontBold) ? win::FW_BOLD : 0;
    log.lfItalic = (style & kFontItalic) ? 1 : 0;
    log.lfUnderline = (style & kFontUnderline) ? 1 : 0;
    log.lfStrikeOut = (style & kFontStrikeOut) ? 1 : 0;
    log.lfQuality = win::PROOF_QUALITY;
    log.lfCharSet = win::DEFAULT_CHARSET;
    std::copy_n(name.begin(), std::min<size_t>(name.size(), win::LF_FACESIZE - 1), log.lfFaceName);
    return log;
}

win::HFONT CreateFontHandle(const WideString& name, int32_t dpi, uint8_t style, float size) {
    const win::LOGFONTW log = MakeLogFont(name, dpi, style, size);
    return win::CreateFontIndirectW(&log);
}

// The caller owns the handle and must delete it, after selecting it out of any DC.
win::HFONT CreateFontFromParams(const TFontParams& font) {
    return CreateFontHandle(font.Name, ScreenDPIY(), font.Style, font.Size);
}

TFontDC::TFontDC(const TFontParams& font) : TFontDC(font.Name, ScreenDPIY(), font.Style, font.Size) {}

TFontDC::TFontDC(const WideString& name, int32_t dpi, uint8_t style, float size)
    : FDC(win::GetDC(nullptr)), FFont(CreateFontHandle(name, dpi, style, size)) {
    // Without a font the DC keeps its default one, so measurements still return values, but for
    // another face; HasFont tells the cases apart.
    if (FFont)
        win::SelectObject(FDC, FFont);
}

TFontDC::~TFontDC() {
    win::SelectObject(FDC, win::HFONT(nullptr));
    win::DeleteObject(FFont);
    win::ReleaseDC(nullptr, FDC);
}

win::ABC GetCharABCW(win::HDC dc, char16_t c) {
    win::ABC abc;
    if (!win::GetCharABCWidthsW(dc, c, c, &abc))
        abc = {};
    return abc;
}

TTextMetrics GetDCTextMetrics(win::HDC dc) {
    win::TEXTMETRICW tm;
    if (!win::GetTextMetricsW(dc, &tm))
        return {};
    return {tm.tmAscent, tm.tmDescent, tm.tmHeight, {}};
}

TTextMetrics GetFontTextMetrics(const TFontParams& font) {
    const TFontDC dc(font);
    return GetDCTextMetrics(dc.DC());
}

int32_t MeasureTextABC(win::HDC dc, const WideString& text, int32_t first, int32_t count, int32_t& a, int32_t& c) {
    a = 0;
    c = 0;
    // Cuts the range at the end of the text: with 5 characters, first 4 and count 10, n is 2, and
    // the bearings come from indexes 3 and 4.
    const int32_t n = std::min(count, int32_t(text.size()) - first + 1);
    if (first < 1 || n < 1)
        return 0;
    win::SIZE size;
    if (!win::GetTextExtentPoint32W(dc, text.data() + first - 1, n, &size))
        size = {};
    a = GetCharABCW(dc, text[size_t(first - 1)]).abcA;
    c = GetCharABCW(dc, text[size_t(first + n - 2)]).abcC;
    int32_t width = size.cx;
    // A negative bearing is ink outside the advance width, so subtracting it widens the result: an
    // extent of 20 with a = -2 and c = -1 gives 23. Positive bearings already lie within the
    // extent.
    if (a < 0)
        width -= a;
    if (c < 0)
        width -= c;
    return width;
}

TTextExtentInfo GetTextExtentInfo(win::HDC dc, const WideString& text, int32_t first, int32_t count) {
    TTextExtentInfo info;
    info.Width = MeasureTextABC(dc, text, first, count, info.A, info.C);
    info.Inner = info.Width - info.A - info.C;
    const TTextMetrics tm = GetDCTextMetrics(dc);
    info.Height = tm.Height;
    info.Ascent = tm.Ascent;
    info.Descent = tm.Descent;
    return info;
}

TTextExtentInfo GetFontTextExtentInfo(const TFontParams& font, const WideString& text, int32_t first, int32_t count) {
    const TFontDC dc(font);
    return GetTextExtentInfo(dc.DC(), text, first, count);
}

void SetDCTextColors(win::HDC dc, const TFontParams& font) {
    win::SetTextColor(dc, ColorToColorRef(FColorToARGB(255, font.Color)));
    // The background colour is set only in opaque mode; in transparent mode the DC keeps whatever
    // it had.
    if (FontParamsTransparent(font)) {
        win::SetBkMode(dc, win::TRANSPARENT);
    } else {
        win::SetBkMode(dc, win::OPAQUE);
        win::SetBkColor(dc, ColorToColorRef(FColorToARGB(255, font.BkColor)));
    }
}

// Undoes the blend pixel = key + (colour - key) x alpha / 255. The text colour serves only to
// recognise full coverage; other pixels get the smallest alpha that can explain them. On a white
// key, a grey of 55 gives alpha 200 and channel 255 - 200 x 255 / 200 = 0, that is, black at 200.
uint32_t AlphaAgainstKey(uint32_t pixel, uint32_t key, uint32_t text) {
    if (ColorWithoutAlpha(pixel) == ColorWithoutAlpha(key))
        return ColorWithoutAlpha(pixel);
    if (ColorWithoutAlpha(pixel) == ColorWithoutAlpha(text))
        return ColorWithoutAlpha(pixel) | 0xFF000000;
    int32_t alpha = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t k = Channel(key, shift);
        const int32_t v = Channel(pixel, shift);
        // The divisor is the room between the key and the end of the range towards the pixel. It
        // cannot be 0, because k < v implies k < 255 and v < k implies k > 0. The channel needing
        // the most alpha decides for all three.
        const double a = k < v ? (v - k) * 255.0 / (255 - k) : v < k ? (k - v) * 255.0 / k : 0;
        alpha = std::max(alpha, int32_t(std::nearbyint(a)));
    }
    if (alpha == 0)
        return 0;
    uint32_t result = uint32_t(alpha) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t k = Channel(key, shift);
        const int32_t v = Channel(pixel, shift);
        const auto channel = int32_t(std::nearbyint(k + (v - k) * 255.0 / alpha));
        // Rounding alpha can push a channel out of range: key 200 and pixel 199 give 1.275,
        // rounded to 1, and then 200 - 255 = -55, which is clamped to 0.
        result |= uint32_t(std::clamp(channel, 0, 255)) << shift;
    }
    return result;
}

// The font's own background serves as key only if it differs from the text by at least 16 in each
// channel and Transparent is not 2. Otherwise each channel takes the extreme farther from the
// text, at least 128 away: red 200, green 30, blue 120 gives 0, 255, 255.
uint32_t TextKeyColor(const TFontParams& font) {
    const TFColor& t = font.Color;
    const TFColor& b = font.BkColor;
    const bool close = std::abs(t.B - b.B) < 16 || std::abs(t.G - b.G) < 16 || std::abs(t.R - b.R) < 16;
    if (font.Transparent != 2 && !close)
        return FColorToARGB(255, b);
    return MakeARGB(t.R < 128 ? 255 : 0, t.G < 128 ? 255 : 0, t.B < 128 ? 255 : 0, 255);
}

TTextMetrics TWinFontUtils::GetFontMetrics(const TFontParams& font) {
    return GetFontTextMetrics(font);
}

void TWinFontUtils::GetUnderlineMetrics(const TFontParams& font, int32_t& position, int32_t& size) {
    const TFontDC dc(font);
    win::OUTLINETEXTMETRICW otm;
    if (win::GetOutlineTextMetricsW(dc.DC(), sizeof(otm), &otm) == 0) {
        position = size = 0;
        return;
    }
    position = otm.otmsUnderscorePosition;
    size = otm.otmsUnderscoreSize;
}

int32_t TWinFontUtils::MeasureTextEx(const TFontParams& font, const WideString& text, int32_t first, int32_t count,
                                     int32_t& leftOverhang, int32_t& rightOverhang) {
    const TFontDC dc(font);
    return MeasureTextABC(dc.DC(), text, first, count, leftOverhang, rightOverhang);
}

TRect TWinFontUtils::GetTextBounds(const TFontParams& font, const WideString& text, int32_t first, int32_t count) {
    const TTextExtentInfo info = GetFontTextExtentInfo(font, text, first, count);
    TRect r{0, 0, 0, info.Height};
    // Plain transparent text needs only its ink. With an extent of 20, A = 1 and C = 2, this spans
    // 1 to 18, while the other branch spans 0 to 20, because a background or a line also covers
    // the bearings.
    if (FontParamsTransparent(font) && (font.Style & (kFontUnderline | kFontStrikeOut)) == 0) {
        r.Left = info.A;
        r.Right = info.A + info.Inner;
    } else {
        r.Left = std::min(info.A, 0);
        r.Right = std::max(info.A + info.Inner, info.A + info.Inner + info.C);
    }
    r.Right += 1;
    if (font.Style & kFontUnderline) {
        int32_t position = 0;
        int32_t size = 0;
        GetUnderlineMetrics(font, position, size);
        // The underscore position is measured upwards from the baseline, so it is negative below
        // it: ascent 12, size 1 and position -2 need a bottom of 15.
        r.Bottom = std::max(r.Bottom, info.Ascent + size - position);
    }
    return r;
}

TRef<TImage> TWinFontUtils::RenderText(const TFontParams& font, const WideString& text, int32_t first, int32_t count,
                                       TPoint& offset) {
    offset = {0, 0};
    // Raising first does not shorten count: first -2 with count 5 draws five characters from the
    // first one.
    first = std::max(first, 1);
    count = std::min(count, int32_t(text.size()) - first + 1);
    if (count < 1)
        return {};
    const TRect bounds = GetTextBounds(font, text, first, count);
    const bool transparent = FontParamsTransparent(font);
    const uint32_t key = transparent ? TextKeyColor(font) : FColorToARGB(255, font.BkColor);
    TRef<TDibBitmap> bitmap;
    try {
        bitmap.Reset(CreateDibBitmap(std::max(1, bounds.Right - bounds.Left), std::max(1, bounds.Bottom - bounds.Top),
                                     transparent ? 32 : 24));
    } catch (const std::exception& error) {
        GetLog()->Write(u"A text picture cannot be made: " + UTF8ToWide(error.what()));
        return {};
    }
    TFastDIB* dib = bitmap->DIB;
    FillDib(dib, key);
    win::HFONT handle = CreateFontFromParams(font);
    win::HFONT previous = win::SelectObject(dib->MemoryDC, handle);
    win::SetTextColor(dib->MemoryDC, ColorToColorRef(FColorToARGB(255, font.Color)));
    // The fill has already laid down the background, so GDI draws only the glyphs, for opaque
    // fonts too.
    win::SetBkMode(dib->MemoryDC, win::TRANSPARENT);
    const win::RECT clip{0, 0, dib->Width(), dib->Height};
    // Shifting by the bounds brings ink left of the pen into the picture: with Left = -2 the text
    // starts at x = 2.
    win::ExtTextOutW(dib->MemoryDC, -bounds.Left, -bounds.Top, win::ETO_CLIPPED, &clip, text.data() + first - 1,
                     win::UINT(count), nullptr);
    // The old font goes back first, because a font must not be deleted while a DC has it selected.
    win::SelectObject(dib->MemoryDC, previous);
    win::DeleteObject(handle);
    if (transparent)
        RecoverAlpha(dib, key, FColorToARGB(255, font.Color));
    // Adding this offset to the pen position gives the place for the picture's top left corner.
    offset = {bounds.Left, bounds.Top};
    return TRef<TImage>(BitmapToImageHook(bitmap.Detach(), true, u""));
}

void InitWinFontUtils() {
    SetFontUtils(MakeRef<TWinFontUtils>());
}
