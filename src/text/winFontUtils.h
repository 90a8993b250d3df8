// The GDI side of fonts: the screen's dpi, the default GUI font, GDI fonts made from font records,
// character and text metrics, text colours, and TWinFontUtils, the font utilities over GDI with
// text rendered into a picture whose alpha is derived against a key background.
#pragma once

#include "platform/winGdiFonts.h"
#include "text/zvFontUtils.h"

#include <cstdint>

struct TTextExtentInfo {
    int32_t Width = 0; // the extent plus its overhangs
    int32_t Height = 0;
    int32_t A = 0;     // left bearing of the first character
    int32_t Inner = 0; // Width - A - C
    int32_t C = 0;     // right bearing of the last character
    int32_t Ascent = 0;
    int32_t Descent = 0;
};

void GetScreenDPI(int32_t& x, int32_t& y);
int32_t ScreenDPIY();
// Name: the face name; Size := -lfHeight x 72 / dpi; Bold from a weight of 700 and more.
void LogFontToFontParams(const win::LOGFONTW& log, int32_t dpi, TFontParams& font);
void GetDefaultGuiFont(TFontParams& font);
// lfHeight := -(dpi x size / 72 rounded); a name longer than 31 characters is cut there.
win::LOGFONTW MakeLogFont(const WideString& name, int32_t dpi, uint8_t style, float size);
win::HFONT CreateFontHandle(const WideString& name, int32_t dpi, uint8_t style, float size);
win::HFONT CreateFontFromParams(const TFontParams& font);

// A desktop device context with a font selected, both freed with the object.
class TFontDC {
public:
    explicit TFontDC(const TFontParams& font);
    TFontDC(const WideString& name, int32_t dpi, uint8_t style, float size);
    ~TFontDC();
    TFontDC(const TFontDC&) = delete;
    TFontDC& operator=(const TFontDC&) = delete;

    win::HDC DC() const { return FDC; }
    bool HasFont() const { return FFont != nullptr; }

private:
    win::HDC FDC;
    win::HFONT FFont;
};

// All 0 when the call fails.
win::ABC GetCharABCW(win::HDC dc, char16_t c);
TTextMetrics GetDCTextMetrics(win::HDC dc);
TTextMetrics GetFontTextMetrics(const TFontParams& font);
// The width of count characters from first (1-based) with their overhangs; 0 (and A = C = 0) for an empty range.
int32_t MeasureTextABC(win::HDC dc, const WideString& text, int32_t first, int32_t count, int32_t& a, int32_t& c);
TTextExtentInfo GetTextExtentInfo(win::HDC dc, const WideString& text, int32_t first, int32_t count);
TTextExtentInfo GetFontTextExtentInfo(const TFontParams& font, const WideString& text, int32_t first, int32_t count);
void SetDCTextColors(win::HDC dc, const TFontParams& font);

// Straight colour of a pixel drawn in text over key (32-bit colours, alpha ignored on input).
uint32_t AlphaAgainstKey(uint32_t pixel, uint32_t key, uint32_t text);
// The key against which text in that colour is drawn on a transparent background.
uint32_t TextKeyColor(const TFontParams& font);

class TWinFontUtils : public TFontUtils {
public:
    TTextMetrics GetFontMetrics(const TFontParams& font) override;
    void GetUnderlineMetrics(const TFontParams& font, int32_t& position, int32_t& size) override;
    int32_t MeasureTextEx(const TFontParams& font, const WideString& text, int32_t first, int32_t count,
                          int32_t& leftOverhang, int32_t& rightOverhang) override;
    TRef<TImage> RenderText(const TFontParams& font, const WideString& text, int32_t first, int32_t count,
                            TPoint& offset) override;
    // Relative to the pen position.
    TRect GetTextBounds(const TFontParams& font, const WideString& text, int32_t first, int32_t count);
};

void InitWinFontUtils();
