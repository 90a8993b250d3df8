/*
 * Keeps the owning reference to the installed instance; FontUtils() lends a bare pointer, which
 * this reference covers only until SetFontUtils or DoneFontUtils runs.
 */
#include "text/zvFontUtils.h"

namespace {

TRef<TFontUtils> gFontUtils;

} // namespace

int32_t TFontUtils::MeasureText(const TFontParams& font, const WideString& text, int32_t first, int32_t count) {
    int32_t left = 0;
    int32_t right = 0;
    return MeasureTextEx(font, text, first, count, left, right);
}

TFontUtils* FontUtils() {
    return gFontUtils.get();
}

void SetFontUtils(TRef<TFontUtils> utils) {
    gFontUtils = std::move(utils);
}

void DoneFontUtils() {
    gFontUtils.Reset();
}
