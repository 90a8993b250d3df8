/*
 * Derives widths, boxes and fitting counts from the measurements that subclasses supply, and keeps
 * a private copy of a font list. Widths of ranges at either end of the line are cached, which
 * FitChars benefits from when it measures ever shorter ranges.
 */
#include "text/zvTextElement.h"

#include <algorithm>

TTextElement::TTextElement(const TFontParams& font, int32_t flags) : Flags(flags), Font(font) {}

void TTextElement::Dispose() {
    PrefixWidths.clear();
    SuffixWidths.clear();
    TRefObject::Dispose();
}

// Starts with all characters from first on, and step shortens the count until it fits. step must
// return less than it was given, or the loop may not end. first is clamped to 1..Length.
int32_t TTextElement::FitChars(int32_t first, int32_t width, const TFitStep& step) {
    if (Length <= 0)
        return 0;
    first = first < 1 ? 1 : std::min(first, Length);
    int32_t n = Length - first + 1;
    // The whole line is first compared by its full width, so step is not called when it fits.
    if (first > 1 || width < GetWidth())
        while (n > 0 && width < RangeWidth(first, n))
            n = step(this, n);
    return n;
}

TRect TTextElement::GetAdvanceRect(int32_t x, int32_t y) {
    return {x, y, x + GetWidth(), y + GetFontMetrics().Height};
}

TRect TTextElement::GetBounds(int32_t x, int32_t y) {
    const TTextMetrics metrics = GetFontMetrics();
    const TTextExtent extent = GetExtent();
    TRect r{0, y, 0, y + metrics.Height};
    if (FontParamsTransparent(Font) && (Font.Style & (kFontUnderline | kFontStrikeOut)) == 0) {
        r.Left = x + extent.A;
        r.Right = r.Left + extent.B;
    } else {
        // Covers both the advance box and ink outside it. With x 0, A -2, B 12 and C -1, Left is
        // -2 and Right is 10, before one more pixel is added below.
        r.Left = std::min(x, x + extent.A);
        r.Right = std::max(x + extent.A + extent.B, x + extent.A + extent.B + extent.C);
    }
    r.Right += 1;
    if (Font.Style & kFontUnderline)
        r.Bottom = std::max(r.Bottom, y + metrics.Ascent - GetUnderlinePosition() + GetUnderlineSize());
    return r;
}

int32_t TTextElement::GetWidth() {
    return GetExtent().Advance;
}

void TTextElement::MakeWidthCaches() {
    // Only a change of Length resets the caches; other changes to the text or Font leave old
    // widths in place.
    if (int32_t(PrefixWidths.size()) != Length) {
        PrefixWidths.assign(size_t(Length), -1);
        SuffixWidths.assign(size_t(Length), -1);
    }
}

int32_t TTextElement::RangeWidth(int32_t first, int32_t count) {
    if (first <= 1 && count == Length)
        return GetWidth();
    // Such ranges would index outside the caches, so they are measured directly.
    if (count < 1 || count > Length || first < 1)
        return MeasureRange(first, count);
    MakeWidthCaches();
    const bool fromStart = first == 1;
    const bool toEnd = first + count == Length + 1;
    // These references stay in use across MeasureRange, which therefore must not resize the cache
    // arrays.
    int32_t& prefix = PrefixWidths[size_t(count - 1)];
    int32_t& suffix = SuffixWidths[size_t(count - 1)];
    if (fromStart && prefix >= 1)
        return prefix;
    if (toEnd && suffix >= 1)
        return suffix;
    const int32_t width = MeasureRange(first, count);
    if (fromStart)
        prefix = width;
    if (toEnd)
        suffix = width;
    return width;
}

void TFontThread::Dispose() {
    ClearFonts();
    FreeAndNil(Fonts);
    TActiveMonitor::Dispose();
}

void TFontThread::Stop() {
    Terminate();
    WaitFor();
}

void TFontThread::ClearFonts() {
    if (Fonts)
        Fonts->ClearObjects(true);
}

// Each entry gets its own TFontInfo, with default values if the source has none. fonts must not be
// this object's own list, which is cleared before the copying.
void TFontThread::SetFonts(TStringList* fonts) {
    Enter();
    if (Fonts)
        ClearFonts();
    else
        Fonts = New<TStringList>();
    for (int32_t i = 0; i < fonts->Count(); ++i) {
        auto* info = New<TFontInfo>();
        if (auto* source = dynamic_cast<TFontInfo*>(fonts->GetObject(i))) {
            info->Name = source->Name;
            info->Scalable = source->Scalable;
            info->FixedPitch = source->FixedPitch;
        }
        Fonts->AddObject(fonts->Get(i), info);
    }
    Leave();
}
