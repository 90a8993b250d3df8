// TWinTextElement: one line laid out with GDI's services: runs of one font each from the font
// replacer, ordered visually for bidirectional text, shaped into glyph indices and advances, with
// carets per character and the ink extent. Also the font list and its thread, which the player
// never starts.
//
// Advances are kept per glyph slot. Characters that no installed face covers form invisible runs:
// their glyphs are 0xFFFF, which no face has, so nothing is drawn or outlined for them, and their
// advances come from the element's own font.
#pragma once

#include "imaging/zvGeometry.h"
#include "text/winFontSubstitute.h"
#include "text/zvTextElementEx.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr uint16_t kInvisibleGlyph = 0xFFFF;

struct TTextRun {
    TFontParams Font;
    int32_t First = 0; // 0-based index of the run's first character
    int32_t Count = 0;
    int32_t GlyphCount = 0;
    int32_t Width = 0;
    uint8_t Visible = 1; // 0: no installed face covers the characters
};

class TWinTextElement : public TTextElementEx {
public:
    WideString Text;
    std::vector<TTextRun> Runs; // in visual order once placed
    int32_t MinInk = 0;
    int32_t InkWidth = 0;
    int32_t RightBearing = 0;
    int32_t TotalAdvance = 0;
    std::vector<int32_t> Carets;   // caret x before each character, and after the last
    std::vector<int32_t> Clusters; // glyph slot of each character
    std::vector<uint16_t> Glyphs;
    std::vector<int32_t> Advances; // per glyph slot, and -1 after the last

    // Decides whether a run with a font is taken (characters, 1-based, and the run's font).
    std::function<bool(int32_t first, int32_t count, const TFontParams& font)> FontAcceptance;
    std::function<win::HDC()> AcquireDC;
    std::function<void(win::HDC dc)> ReleaseDC;

    // Flags select a bidirectional prefix: 0 none, 1 U+202A, 2 U+202B, 3 U+202D, 4 U+202E. A size
    // that is not positive becomes 8 points.
    TWinTextElement(const TFontParams& font, int32_t flags);

    TTextMetrics GetFontMetrics() override;
    TCaretRange GetCaretRange(int32_t index) override;
    bool IsClusterContinuation(int32_t index) override;
    int32_t GetUnderlineSize() override;
    int32_t GetUnderlinePosition() override;
    int32_t MeasureRange(int32_t first, int32_t count) override;
    TTextExtent GetExtent() override;
    TRef<TTextElement> CloneRange(int32_t first, int32_t count) override;
    TRect GetBounds(int32_t x, int32_t y) override;
    int32_t GetGlyphCount() override { return int32_t(Glyphs.size()); }
    TGlyphInfo GetGlyphInfo(int32_t glyph) override;
    // Inserts count characters of source from start at position (both 1-based, clamped) and lays
    // the line out again.
    virtual void InsertText(int32_t position, std::u16string_view source, int32_t start, int32_t count);

private:
    void Layout();
    bool AddRun(int32_t first, int32_t count, const TFontParams& font, bool hasFont);
    void PlaceRuns();
    void OrderRuns(win::HDC dc);
    void PlaceRun(win::HDC dc, TTextRun& run, int32_t prefix, int32_t runsWidth, int32_t& maxInk);
    win::HDC Acquire();
    void Release(win::HDC dc);
    int32_t PrefixCode(int32_t flags) const;

    TTextMetrics FMetrics;
};

// Fills the clip with the background unless the font is transparent, then draws the runs.
void DrawWinTextElement(TWinTextElement* element, const TPoint& origin, const TRect& clip, win::HDC dc);
// Every family name that is not empty, does not start with "@" and is not in the list yet, with its TFontInfo.
void EnumFontList(TStringList* list);
// The size at which the font's cell is about height pixels.
float FontSizeForHeight(const TFontParams& font, int32_t height);

// The font-list job: lists the installed families, then lays "Sample" out in each.
class TWinFontThread : public TFontThread {
public:
    bool StartJob();

private:
    void Job();
};
