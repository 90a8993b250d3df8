// Stand-in for the GDI font and text calls: font handles over a face cache (faces matched with
// fontconfig, read with FreeType), text metrics from the faces' own tables, unhinted glyph
// outlines and ABC widths, character placement shaped with HarfBuzz in the visual order of ICU's
// bidi, Unicode coverage, font enumeration, and text drawn with FreeType's anti-aliased glyphs into
// the bitmap selected into a memory device context.
//
// Sizes: the screen has 96 dpi; a negative lfHeight is the em height in pixels, a positive one the
// cell height (ascent + descent), and 0 the default cell height of 16 pixels. Widths are unhinted;
// every advance is rounded to whole pixels per glyph and the same advances serve extents, ABC
// widths, placement and drawing. One lock guards the layer; it is taken innermost.
#pragma once

#include "platform/winDef.h"

#include <cstdint>
#include <string>

namespace win {

using COLORREF = uint32_t;
using WCHAR = char16_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;
using FIXED = int32_t; // 16.16

struct TFontObject;
using HFONT = TFontObject*;

constexpr int32_t LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE PROOF_QUALITY = 2;

struct LOGFONTW {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};

// tmPitchAndFamily bits; TMPF_FIXED_PITCH is set for proportional faces, as GDI defines it.
constexpr BYTE TMPF_FIXED_PITCH = 1;
constexpr BYTE TMPF_VECTOR = 2;
constexpr BYTE TMPF_TRUETYPE = 4;
constexpr BYTE TMPF_DEVICE = 8;

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    WCHAR tmFirstChar = 0;
    WCHAR tmLastChar = 0;
    WCHAR tmDefaultChar = 0; // a character without a glyph: its glyph is the missing-glyph mark 0
    WCHAR tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

// The fields the system reads; positions are measured upward from the baseline.
struct OUTLINETEXTMETRICW {
    UINT otmSize = 0;
    TEXTMETRICW otmTextMetrics;
    UINT otmEMSquare = 0;
    int32_t otmAscent = 0;
    int32_t otmDescent = 0;
    UINT otmsStrikeoutSize = 0;
    int32_t otmsStrikeoutPosition = 0;
    int32_t otmsUnderscoreSize = 0;
    int32_t otmsUnderscorePosition = 0;
};

struct ABC {
    int32_t abcA = 0;
    UINT abcB = 0;
    int32_t abcC = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

struct MAT2 {
    FIXED eM11 = 0x10000;
    FIXED eM12 = 0;
    FIXED eM21 = 0;
    FIXED eM22 = 0x10000;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX = 0;
    UINT gmBlackBoxY = 0;
    POINT gmptGlyphOrigin;
    int16_t gmCellIncX = 0;
    int16_t gmCellIncY = 0;
};

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
constexpr UINT GGO_UNHINTED = 0x100;
constexpr UINT GGO_GLYPH_INDEX = 0x80;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

// The outline buffer: polygons, each a header followed by curve records of FIXED points.
constexpr DWORD TT_POLYGON_TYPE = 24;
constexpr WORD TT_PRIM_LINE = 1;
constexpr WORD TT_PRIM_QSPLINE = 2;
constexpr WORD TT_PRIM_CSPLINE = 3;

struct POINTFX {
    FIXED x = 0;
    FIXED y = 0;
};

struct TTPOLYGONHEADER {
    DWORD cb = 0; // bytes of the polygon, header included
    DWORD dwType = 0;
    POINTFX pfxStart;
};

struct TTPOLYCURVE {
    WORD wType = 0;
    WORD cpfx = 0;
    POINTFX apfx[1];
};

constexpr DWORD GCP_REORDER = 0x0002;
constexpr DWORD GCP_GLYPHSHAPE = 0x0010;
constexpr DWORD GCP_DIACRITIC = 0x0100;
constexpr DWORD GCP_LIGATE = 0x0020;
constexpr DWORD GCP_CLASSIN = 0x00080000;
constexpr BYTE GCPCLASS_LATIN = 1;
constexpr BYTE GCPCLASS_HEBREW = 2;

// Per character: lpOrder (visual glyph slot), lpCaretPos (left edge of that slot), lpClass,
// lpOutString (the characters in visual order). Per glyph slot, left to right: lpGlyphs, lpDx.
// nGlyphs is the room of lpGlyphs and lpDx on entry and the glyph count on return; the call fails
// when the glyphs do not fit.
struct GCP_RESULTSW {
    DWORD lStructSize = sizeof(GCP_RESULTSW);
    WCHAR* lpOutString = nullptr;
    UINT* lpOrder = nullptr;
    int32_t* lpDx = nullptr;
    int32_t* lpCaretPos = nullptr;
    char* lpClass = nullptr;
    WCHAR* lpGlyphs = nullptr;
    UINT nGlyphs = 0;
    int32_t nMaxFit = 0;
};

constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 1;

struct WCRANGE {
    WCHAR wcLow = 0;
    uint16_t cGlyphs = 0;
};

// cbThis bytes: the header and cRanges ranges, ascending and disjoint.
struct GLYPHSET {
    DWORD cbThis = 0;
    DWORD flAccel = 0;
    DWORD cGlyphsSupported = 0;
    DWORD cRanges = 0;
    WCRANGE ranges[1];
};

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;

constexpr DWORD DEVICE_FONTTYPE = 2;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
using FONTENUMPROCW = int32_t (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// nullptr for a face name without a terminating zero within LF_FACESIZE.
HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL DeleteObject(HFONT font);
// Selects a font into any device context; returns the one selected before (nullptr: the default font).
HFONT SelectObject(HDC dc, HFONT font);
HFONT GetCurrentFont(HDC dc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int32_t SetBkMode(HDC dc, int32_t mode);

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// The size of the record with a null record; 0 when the font has no outlines.
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* widths);
// count glyph indices from first, or those of the glyphs array when it is given.
BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths);
BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int32_t count, SIZE* size);
// The outline buffer's size with no buffer; GDI_ERROR on failure.
DWORD GetGlyphOutlineW(HDC dc, UINT glyph, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
// Height in the high word and width in the low word; 0 on failure.
DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int32_t count, int32_t maxExtent, GCP_RESULTSW* results,
                             DWORD flags);
// GDI_ERROR on failure; missing glyphs become 0xFFFF with GGI_MARK_NONEXISTING_GLYPHS, else 0.
DWORD GetGlyphIndicesW(HDC dc, const WCHAR* text, int32_t count, WORD* glyphs, DWORD flags);
// The GLYPHSET's size with a null record.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* set);
// The family of the face the selected font resolved to; its length, or 0.
int32_t GetTextFaceW(HDC dc, int32_t size, WCHAR* name);
int32_t EnumFontFamiliesW(HDC dc, const WCHAR* family, FONTENUMPROCW callback, LPARAM data);
// The family of an installed scalable face that has the character, as fontconfig's match by
// character set picks it; empty when no face has it.
std::u16string FindFaceWithCharacter(uint32_t codePoint, bool bold, bool italic);

// Draws into the bitmap selected into a memory context; the text is glyph indices with
// ETO_GLYPH_INDEX. dx gives each glyph's advance (else the font's). (x, y) is the top of the cell.
BOOL ExtTextOutW(HDC dc, int32_t x, int32_t y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const int32_t* dx);

void InitGdiFonts();
void DoneGdiFonts();

} // namespace win
