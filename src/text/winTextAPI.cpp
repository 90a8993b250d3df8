/*
 * Looks up two GDI functions at run time and puts them behind replaceable hooks for font coverage
 * and glyph widths. InitTextAPI fills the pointers and points both hooks at the functions here;
 * DoneTextAPI clears the pointers before it frees the library. While a pointer is null, the
 * coverage query leaves the caller's set untouched and the width query answers false, so callers
 * need a fallback.
 */
#include "text/winTextAPI.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpLibrary.h"
#include "text/winFontUtils.h"

namespace {

using TGetFontUnicodeRanges = win::DWORD (*)(win::HDC dc, win::GLYPHSET* set);
using TGetCharABCWidthsI = win::BOOL (*)(win::HDC dc, win::UINT first, win::UINT count, const win::WORD* glyphs,
                                         win::ABC* widths);

win::HMODULE gGdi = nullptr;
TGetFontUnicodeRanges gUnicodeRanges = nullptr;
TGetCharABCWidthsI gABCWidthsI = nullptr;

void CoverageOfFont(const TFontParams& font, TBitSet* set) {
    if (!gUnicodeRanges)
        return;
    const TFontDC dc(font);
    set->SetSize(0);
    set->SetSize(65536);
    // Called without a buffer, GDI returns the number of bytes the glyph set needs.
    const win::DWORD size = gUnicodeRanges(dc.DC(), nullptr);
    if (size == 0)
        return;
    std::vector<uint8_t> buffer(size);
    auto* glyphSet = reinterpret_cast<win::GLYPHSET*>(buffer.data());
    if (gUnicodeRanges(dc.DC(), glyphSet) == 0)
        return;
    for (win::DWORD r = 0; r < glyphSet->cRanges; ++r) {
        const win::WCRANGE& range = glyphSet->ranges[r];
        // A range with wcLow 0x41 and cGlyphs 3 sets bits 0x41 to 0x43.
        for (int32_t c = range.wcLow; c < range.wcLow + range.cGlyphs && c < 65536; ++c) {
            ZV_ASSERT_MSG(!set->GetBit(c), "   \xD0\xA3\xD0\x96\xD0\x95   ");
            set->SetBit(c, true);
        }
    }
}

bool ABCOfGlyphs(win::HDC dc, const std::vector<uint16_t>& glyphs, int32_t start, int32_t count,
                 std::vector<win::ABC>& widths) {
    if (!gABCWidthsI)
        return false;
    // The sum is taken in size_t, since two large int32_t values could overflow.
    if (start < 0 || count < 0 || (count > 0 && size_t(start) + size_t(count) > glyphs.size()))
        throw ERangeError("Range check error");
    widths.assign(size_t(count), {});
    // A count of zero succeeds without asking GDI and leaves widths empty.
    return count == 0 || gABCWidthsI(dc, 0, win::UINT(count), glyphs.data() + start, widths.data()) != 0;
}

} // namespace

TFontCoverageQuery GetFontCoverage = CoverageOfFont;
TGlyphABCQuery GetGlyphABCWidths = ABCOfGlyphs;

void InitTextAPI() {
    gGdi = LoadLibraryExeDir(u"gdi32.dll");
    if (gGdi) {
        gUnicodeRanges = reinterpret_cast<TGetFontUnicodeRanges>(win::GetProcAddress(gGdi, "GetFontUnicodeRanges"));
        gABCWidthsI = reinterpret_cast<TGetCharABCWidthsI>(win::GetProcAddress(gGdi, "GetCharABCWidthsI"));
    }
    GetFontCoverage = CoverageOfFont;
    GetGlyphABCWidths = ABCOfGlyphs;
}

void DoneTextAPI() {
    gUnicodeRanges = nullptr;
    gABCWidthsI = nullptr;
    if (gGdi)
        win::FreeLibrary(gGdi);
    gGdi = nullptr;
}
