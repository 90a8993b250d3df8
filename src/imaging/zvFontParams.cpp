/*
 * Builds, compares and selectively copies font descriptions. The colour comparison is shared by
 * AssignFontParams and the Same functions, so a background colour that counts as irrelevant is
 * neither compared nor copied on its own.
 */
#include "imaging/zvFontParams.h"

TFontParams MakeFontParams(const WideString& name, uint8_t style, bool transparent, float size, TFColor color,
                           TFColor bkColor) {
    // Stores 1, not 2, so BkColor still takes part in comparisons.
    return TFontParams{name, size, style, color, bkColor, uint8_t(transparent ? 1 : 0)};
}

bool AssignFontParams(TFontParams& target, const TFontParams& source, uint32_t mask) {
    bool changed = false;
    auto assign = [&changed](auto& to, const auto& from) {
        if (to != from) {
            to = from;
            changed = true;
        }
    };
    if (mask & kAssignFontName)
        assign(target.Name, source.Name);
    if (mask & kAssignFontSize)
        assign(target.Size, source.Size);
    if (mask & kAssignFontStyle)
        assign(target.Style, source.Style);
    // Colours and transparency move as one group. If both sides have Transparent 2 and differ only
    // in BkColor, the target keeps its own and no change is reported.
    if ((mask & kAssignFontColors) && !SameFontParamsColors(target, source)) {
        target.Color = source.Color;
        target.BkColor = source.BkColor;
        target.Transparent = source.Transparent;
        changed = true;
    }
    return changed;
}

bool SameFontParams(const TFontParams& a, const TFontParams& b) {
    return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style;
}

bool SameFontColors(const TFontColors& a, const TFontColors& b) {
    // The modes must match first, so testing a alone is enough; 1 and 2 count as different.
    return a.Transparent == b.Transparent && a.Color == b.Color && (a.Transparent == 2 || a.BkColor == b.BkColor);
}

bool SameFontParamsColors(const TFontParams& a, const TFontParams& b) {
    return SameFontColors(a.Colors(), b.Colors());
}

bool FontParamsTransparent(const TFontParams& params) {
    return params.Transparent != 0;
}

void SetFontParamsTransparent(TFontParams& params, bool transparent) {
    if (!transparent)
        params.Transparent = 0;
    else if (params.Transparent == 0)
        params.Transparent = 2;
}
