// The abstract laid-out line of text (TTextElement) with its metrics records, and the background
// font-list holder (TFontThread, TFontInfo).
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "base/zvMonitors.h"
#include "base/zvStrings.h"
#include "imaging/zvFontParams.h"

#include <cstdint>
#include <functional>

struct TTextMetrics {
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t Height = 0;
    int32_t Reserved[3] = {};
};

// A: left bearing of the first glyph, B: ink width, C: right bearing of the last glyph.
struct TTextExtent {
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
    int32_t Advance = 0;
};

// Positions are measured upward from the baseline.
struct TVectorFontMetrics {
    int32_t Ascent = 0;
    int32_t Descent = 0;
    float UnderlinePosition = 0;
    float UnderlineSize = 0;
    float StrikeoutPosition = 0;
    float StrikeoutSize = 0;
};

struct TCaretRange {
    int32_t Left = 0;
    int32_t Right = 0;
};

class TTextElement;
// Given the count that did not fit, returns the next count to try; 0 ends the search.
using TFitStep = std::function<int32_t(TTextElement* element, int32_t count)>;

// One line of text laid out in one font; sizes and positions are integer device pixels.
// Character positions are 1-based.
class TTextElement : public TRefObject {
public:
    TDynIntArray PrefixWidths; // width of the first k characters at k - 1; -1 until measured
    TDynIntArray SuffixWidths; // width of the last k characters at k - 1
    int32_t Flags = 0;
    int32_t Length = 0;
    TFontParams Font;

    TTextElement(const TFontParams& font, int32_t flags);
    void Dispose() override;

    virtual TTextMetrics GetFontMetrics() = 0;
    virtual TCaretRange GetCaretRange(int32_t index) = 0;
    // True when the character belongs to the glyph cluster of the one before it.
    virtual bool IsClusterContinuation(int32_t index) = 0;
    virtual int32_t GetUnderlineSize() = 0;
    virtual int32_t GetUnderlinePosition() = 0;
    virtual int32_t MeasureRange(int32_t first, int32_t count) = 0;
    virtual TTextExtent GetExtent() = 0;
    // How many characters from first fit into width, asking step for each smaller count.
    virtual int32_t FitChars(int32_t first, int32_t width, const TFitStep& step);
    // A new element of the same font, flags and device binding holding that range of the text.
    [[nodiscard]] virtual TRef<TTextElement> CloneRange(int32_t first, int32_t count) = 0;
    // Ink bounds at the origin; an opaque, underlined or struck-out element covers its advance box too.
    virtual TRect GetBounds(int32_t x, int32_t y);
    virtual TRect GetAdvanceRect(int32_t x, int32_t y);

    int32_t GetWidth();
    // MeasureRange, remembered for ranges that start at the first or end at the last character.
    int32_t RangeWidth(int32_t first, int32_t count);

private:
    void MakeWidthCaches();
};

struct TFontInfo : public TRefObject {
    WideString Name;
    uint8_t Scalable = 0; // an outline or scalable device font
    uint8_t FixedPitch = 0;
};

// Holds the list of installed fonts that its job fills; the player never starts the job.
class TFontThread : public TActiveMonitor {
public:
    TStringList* Fonts = nullptr; // names with their TFontInfo objects

    void Dispose() override;
    // Sets the terminate flag and waits for the job.
    virtual void Stop();
    // Replaces the list with copies of the given entries, inside the monitor.
    void SetFonts(TStringList* fonts);

private:
    void ClearFonts();
};
