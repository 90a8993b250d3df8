// The font description shared by the text layers, and its comparison helpers.
#pragma once

#include "base/zpTypes.h"
#include "imaging/zvColors.h"

#include <cstdint>

// Style bits.
constexpr uint8_t kFontBold = 1;
constexpr uint8_t kFontItalic = 2;
constexpr uint8_t kFontUnderline = 4;
constexpr uint8_t kFontStrikeOut = 8;

// Mask bits of AssignFontParams.
constexpr uint32_t kAssignFontName = 1;
constexpr uint32_t kAssignFontSize = 2;
constexpr uint32_t kAssignFontStyle = 4;
constexpr uint32_t kAssignFontColors = 8;

// Transparent: 0 the background is painted; 1 or 2 it is not, and 2 also keeps BkColor out of
// colour comparisons.
struct TFontColors {
    TFColor Color;
    TFColor BkColor;
    uint8_t Transparent = 0;
};

struct TFontParams {
    WideString Name;
    float Size = 0; // points
    uint8_t Style = 0;
    TFColor Color;
    TFColor BkColor;
    uint8_t Transparent = 0;

    TFontColors Colors() const { return {Color, BkColor, Transparent}; }
};

TFontParams MakeFontParams(const WideString& name, uint8_t style, bool transparent, float size, TFColor color,
                           TFColor bkColor);
// Copies the groups the mask selects where they differ; true when anything changed.
bool AssignFontParams(TFontParams& target, const TFontParams& source, uint32_t mask);
bool SameFontParams(const TFontParams& a, const TFontParams& b);
bool SameFontColors(const TFontColors& a, const TFontColors& b);
bool SameFontParamsColors(const TFontParams& a, const TFontParams& b);
bool FontParamsTransparent(const TFontParams& params);
// Transparency set by this helper leaves BkColor out of comparisons; an explicit 1 stays.
void SetFontParamsTransparent(TFontParams& params, bool transparent);
