// Font utilities: metrics, measuring and rendering of plain text in an installed font, and the
// one global instance that the font layer installs.
#pragma once

#include "imaging/zvImage.h"
#include "text/zvTextElement.h"

class TFontUtils : public TRefObject {
public:
    virtual TTextMetrics GetFontMetrics(const TFontParams& font) = 0;
    virtual void GetUnderlineMetrics(const TFontParams& font, int32_t& position, int32_t& size) = 0;
    // MeasureTextEx without its overhangs.
    virtual int32_t MeasureText(const TFontParams& font, const WideString& text, int32_t first, int32_t count);
    // Width of the range including its overhangs.
    virtual int32_t MeasureTextEx(const TFontParams& font, const WideString& text, int32_t first, int32_t count,
                                  int32_t& leftOverhang, int32_t& rightOverhang) = 0;
    // The range drawn into a new picture, and where its top-left lies from the pen position; empty
    // for an empty range.
    [[nodiscard]] virtual TRef<TImage> RenderText(const TFontParams& font, const WideString& text, int32_t first,
                                                  int32_t count, TPoint& offset) = 0;
};

// The installed instance, or nullptr before the font layer has started.
TFontUtils* FontUtils();
// Takes the instance over, freeing the previous one.
void SetFontUtils(TRef<TFontUtils> utils);

void DoneFontUtils();
