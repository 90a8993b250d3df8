// Text services that not every system offers, looked up in "gdi32.dll" at start: the Unicode
// coverage of a font and the ABC widths of glyph indices. Both are hooks, so that a fake font
// service can stand in.
#pragma once

#include "base/zvBitUtils.h"
#include "imaging/zvFontParams.h"
#include "platform/winGdiFonts.h"

#include <cstdint>
#include <vector>

// Sets the bit of every UTF-16 code unit the font has a glyph for, in a set of 65536 bits.
using TFontCoverageQuery = void (*)(const TFontParams& font, TBitSet* set);
// True when count glyph indices from start (0-based) gave their widths.
using TGlyphABCQuery = bool (*)(win::HDC dc, const std::vector<uint16_t>& glyphs, int32_t start, int32_t count,
                                std::vector<win::ABC>& widths);

extern TFontCoverageQuery GetFontCoverage;
extern TGlyphABCQuery GetGlyphABCWidths;

void InitTextAPI();
void DoneTextAPI();
