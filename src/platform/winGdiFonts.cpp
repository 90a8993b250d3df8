/*
 * Implements the GDI font calls on top of fontconfig, FreeType and HarfBuzz. A LOGFONT is matched
 * to a face file, the file is opened once and a scale with any synthetic styles is laid over it;
 * the resulting handle is selected into a context. Measuring and drawing calls fetch that font
 * through FontOf, shape the text with ICU and HarfBuzz in font units, and scale the result to
 * whole pixels, so widths agree between the calls. The caches and the FreeType library sit in one
 * layer under gLayerLock, which exists between InitGdiFonts and DoneGdiFonts. Each face has a
 * single glyph slot that a load overwrites, so the order of loads within a call matters.
 */
#include "platform/winGdiFonts.h"

#include "base/zpLibrary.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "platform/private/winGdiContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win {

namespace {

constexpr int32_t kDefaultCellHeight = 16;
// Sideways shift per unit of height for a synthetic italic, a slant of about 11 degrees.
constexpr double kObliqueShear = 0.2;

// One face file opened once: FreeType for outlines and tables, HarfBuzz for shaping in font units.
struct TFaceFile {
    // Owned here. Its one glyph slot is shared by all sizes of the face, so an outline must be
    // used up before the next FT_Load_Glyph.
    FT_Face Face = nullptr;
    hb_font_t* Shaper = nullptr;
    int32_t UnitsPerEm = 2048;
    // The vertical metrics are in font units. WinDescent is positive below the baseline, unlike
    // FreeType's own descender.
    int32_t WinAscent = 0;
    int32_t WinDescent = 0;
    int32_t ExternalLeading = 0;
    int32_t AverageWidth = 0;
    int32_t MaxAdvance = 0;
    int32_t UnderlinePosition = 0;
    int32_t UnderlineThickness = 0;
    int32_t StrikeoutPosition = 0;
    int32_t StrikeoutSize = 0;
    bool Proportional = true;
    bool Scalable = true;
    std::u16string Family;
    std::vector<WCRANGE> Coverage; // made on first use

    // FT_Done_Face needs a live FreeType library, so the last owner of the file has to let go
    // before FT_Done_FreeType runs.
    ~TFaceFile() {
        if (Shaper)
            hb_font_destroy(Shaper);
        if (Face)
            FT_Done_Face(Face);
    }
};

// What a font handle selects: a face at a scale with its synthetic styles.
struct TSizedFace {
    std::shared_ptr<TFaceFile> File;
    double Scale = 0; // pixels per font unit
    bool SyntheticBold = false;
    bool SyntheticOblique = false;
    // Extra stroke width for synthetic bold, one 32nd of the em (64 units on a 2048 em) and 0
    // otherwise. The advances grow by the same amount, so neighbouring glyphs do not run into each
    // other.
    int32_t EmboldenUnits = 0;
};

} // namespace

// The object behind an HFONT. It keeps the whole LOGFONT because underline, strikeout and the
// reported weight come from the request, while the face may be shared with other handles that
// differ in these.
struct TFontObject {
    LOGFONTW Log;
    std::shared_ptr<TSizedFace> Face;
};

namespace {

// What fontconfig found. Bold and Italic tell the style the file really has; the difference from
// the style asked for decides what is synthesized.
struct TMatch {
    std::string File;
    int32_t Index = 0;
    bool Bold = false;
    bool Italic = false;
};

// State of the whole unit, read and changed under gLayerLock.
struct TLayer {
    FT_Library Library = nullptr;
    // Strong references: an opened file stays open until the layer ends, even when no font uses
    // it.
    std::map<std::string, std::shared_ptr<TFaceFile>> Files;          // by file and index
    std::map<std::tuple<std::u16string, bool, bool>, TMatch> Matches; // by folded family and style
    // Keyed by file and index, scale and the two synthetic flags. The references are weak, so a
    // sized face goes with the last font that holds it and leaves an expired entry to be replaced.
    std::map<std::tuple<std::string, int64_t, bool, bool>, std::weak_ptr<TSizedFace>> Sized;
    // Made by FontOf when a context has no font selected, and deleted by DoneGdiFonts.
    HFONT DefaultFont = nullptr;
};

// Null before InitGdiFonts and after DoneGdiFonts; calls that need it test it under the lock.
TLayer* gLayer = nullptr;
// Outlives the layer, so that a call before its start or after its end fails instead of crashing.
std::recursive_mutex gLayerLock;

// Folds ASCII letters alone, so "Arial" and "ARIAL" share one cache entry. Other letters stay as
// they are, which at worst costs a second entry for the same face.
std::u16string FoldFamily(std::u16string name) {
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return name;
}

// The search is bounded by the array, so a name that fills all of it without a terminator is taken
// whole instead of being read past its end.
std::u16string FaceName(const LOGFONTW& log) {
    const WCHAR* end = std::find(log.lfFaceName, log.lfFaceName + LF_FACESIZE, u'\0');
    return {log.lfFaceName, end};
}

// Adds the style to the pattern, lets fontconfig fill in the rest and answers its best scalable
// match (nil when there is none); the pattern is used up.
FcPattern* MatchStyled(FcPattern* pattern, bool bold, bool italic) {
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects the configuration's substitutions and then the defaults to have been
    // applied, in this order. The family and style must already be in the pattern, because the
    // configuration's rules act on them.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return matched;
}

// Resolves a family and style to a file through the cache. A failure is not cached, so the next
// request asks fontconfig again and logs again. On a false answer the contents of match are not to
// be used.
bool MatchFace(const std::u16string& family, bool bold, bool italic, TMatch& match) {
    const auto key = std::make_tuple(FoldFamily(family), bold, italic);
    if (auto found = gLayer->Matches.find(key); found != gLayer->Matches.end()) {
        match = found->second;
        return true;
    }
    FcPattern* pattern = FcPatternCreate();
    const std::string name = WideToUTF8(family);
    // A show's face name may hold ":" or "=": it is given as a value, never parsed as a pattern text.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPattern* matched = MatchStyled(pattern, bold, italic);
    FcChar8* file = nullptr;
    if (!matched || FcPatternGetString(matched, FC_FILE, 0, &file) != FcResultMatch) {
        if (matched)
            FcPatternDestroy(matched);
        GetLog()->Write(u"No installed face for the font \"" + family + u"\"");
        return false;
    }
    // These stand when the matched pattern carries no weight or slant.
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(matched, FC_INDEX, 0, &match.Index);
    FcPatternGetInteger(matched, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(matched, FC_SLANT, 0, &slant);
    // The string belongs to the matched pattern, so it is copied before the pattern is destroyed.
    match.File = reinterpret_cast<const char*>(file);
    // A demibold face already counts as bold, so SizedFaceFor does not embolden it further; an
    // oblique one likewise counts as italic.
    match.Bold = weight >= FC_WEIGHT_DEMIBOLD;
    match.Italic = slant != FC_SLANT_ROMAN;
    FcPatternDestroy(matched);
    gLayer->Matches[key] = match;
    return true;
}

// Opens a face at its first use and shares it afterwards. The index is part of the key because a
// collection file holds several faces, as in "a.ttc#0" and "a.ttc#1". Null is returned for an
// unreadable file, and nothing is cached, so a later call tries again.
std::shared_ptr<TFaceFile> OpenFaceFile(const TMatch& match) {
    const std::string key = match.File + "#" + std::to_string(match.Index);
    if (auto found = gLayer->Files.find(key); found != gLayer->Files.end())
        return found->second;
    auto file = std::make_shared<TFaceFile>();
    if (FT_New_Face(gLayer->Library, match.File.c_str(), match.Index, &file->Face) != 0) {
        // Keeps the destructor from passing a face that did not open to FT_Done_Face.
        file->Face = nullptr;
        GetLog()->Write(u"The face file \"" + UTF8ToWide(match.File) + u"\" cannot be read");
        return nullptr;
    }
    FT_Face face = file->Face;
    // A face without outlines may give no em size; ScaleFor divides by this value, so it must not
    // be zero.
    file->UnitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    file->Scalable = FT_IS_SCALABLE(face);
    file->Proportional = !FT_IS_FIXED_WIDTH(face);
    file->Family = UTF8ToWide(face->family_name ? face->family_name : "");
    file->MaxAdvance = face->max_advance_width;
    file->UnderlinePosition = face->underline_position;
    file->UnderlineThickness = face->underline_thickness;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // Version 0xFFFF is FreeType's mark for an absent OS/2 table. Windows metrics that are both
    // zero are refused too, because the cell height derived from them would be empty.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        file->WinAscent = os2->usWinAscent;
        file->WinDescent = os2->usWinDescent;
        file->AverageWidth = os2->xAvgCharWidth;
        file->StrikeoutPosition = os2->yStrikeoutPosition;
        file->StrikeoutSize = os2->yStrikeoutSize;
    } else {
        // FreeType's descender is negative below the baseline, so its sign is turned to match
        // WinDescent. The table's other values are replaced by estimates from the em, the ascent
        // and the underline.
        file->WinAscent = face->ascender;
        file->WinDescent = -face->descender;
        file->AverageWidth = file->UnitsPerEm / 2;
        file->StrikeoutPosition = file->WinAscent / 3;
        file->StrikeoutSize = std::max(1, file->UnderlineThickness);
    }
    // The line gap less the amount by which the Windows cell is already taller than the hhea one,
    // not below zero. With a gap of 200, a cell of 1900 + 500 = 2400 and hhea values 1800 and -500
    // giving 2300, 200 - 100 = 100 units remain.
    if (hhea)
        file->ExternalLeading =
            std::max(0, hhea->Line_Gap - ((file->WinAscent + file->WinDescent) - (hhea->Ascender - hhea->Descender)));
    hb_blob_t* blob = hb_blob_create_from_file(match.File.c_str());
    hb_face_t* shapingFace = hb_face_create(blob, unsigned(match.Index));
    file->Shaper = hb_font_create(shapingFace);
    // HarfBuzz objects are reference counted: the font keeps the face and the face keeps the blob,
    // so the local references can go.
    hb_face_destroy(shapingFace);
    hb_blob_destroy(blob);
    // Advances then come out in font units, and one shaper serves all sizes; ShapeRun applies the
    // pixel scale afterwards.
    hb_font_set_scale(file->Shaper, file->UnitsPerEm, file->UnitsPerEm);
    gLayer->Files[key] = file;
    return file;
}

// The scale of a LOGFONT height on a face: the em height when negative, the cell height when positive.
double ScaleFor(const TFaceFile& file, LONG height) {
    if (height == 0)
        height = kDefaultCellHeight;
    // On a 2048 em a height of -12 gives 12 / 2048 = 0.00586 pixels per unit. A height of 16 on a
    // face whose ascent and descent add up to 2400 gives 16 / 2400 = 0.00667. Zero has become a
    // cell height of 16 by now and takes the second way.
    if (height < 0)
        return double(-height) / file.UnitsPerEm;
    return double(height) / std::max(1, file.WinAscent + file.WinDescent);
}

// Turns a LOGFONT into a shared sized face: match, open, scale, then look for a living one. Null
// means that no face matched or its file could not be read. The caller holds gLayerLock.
std::shared_ptr<TSizedFace> SizedFaceFor(const LOGFONTW& log) {
    const bool bold = log.lfWeight >= FW_BOLD;
    const bool italic = log.lfItalic != 0;
    TMatch match;
    if (!MatchFace(FaceName(log), bold, italic, match))
        return nullptr;
    std::shared_ptr<TFaceFile> file = OpenFaceFile(match);
    if (!file)
        return nullptr;
    const double scale = ScaleFor(*file, log.lfHeight);
    // The scale is rounded to an integer so that the key compares exactly: 12 / 2048 becomes
    // 5859375000. The synthetic flags are needed because a bold request may fall back to the same
    // regular file and scale as a regular one.
    const auto key = std::make_tuple(match.File + "#" + std::to_string(match.Index),
                                     int64_t(std::llround(scale * 1e12)), bold && !match.Bold, italic && !match.Italic);
    // An entry whose face is gone fails to lock; control falls through and the entry is
    // overwritten below.
    if (auto found = gLayer->Sized.find(key); found != gLayer->Sized.end())
        if (auto sized = found->second.lock())
            return sized;
    auto sized = std::make_shared<TSizedFace>();
    sized->File = file;
    sized->Scale = scale;
    sized->SyntheticBold = bold && !match.Bold;
    sized->SyntheticOblique = italic && !match.Italic;
    sized->EmboldenUnits = sized->SyntheticBold ? file->UnitsPerEm / 32 : 0;
    gLayer->Sized[key] = sized;
    return sized;
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Metrics and advances pass through here, so they round alike.
int32_t Round(double value) {
    return int32_t(std::nearbyint(value));
}

// FontOf builds the default font, so it needs these two ahead of their definitions.
LOGFONTW DefaultLogFont();
HFONT CreateFontLocked(const LOGFONTW& log);

// The font a context draws and measures with: its selected font, else the default one (made on first use).
TFontObject* FontOf(HDC dc) {
    // The caller holds gLayerLock and does not own the result. Without a layer the answer is null
    // even when the context has a font selected, which makes the public calls fail after the unit
    // has ended.
    const TDcText* text = DcText(dc);
    if (!gLayer)
        return nullptr;
    if (text && text->Font)
        return text->Font;
    // A failed attempt leaves this null, so the next call tries again.
    if (!gLayer->DefaultFont)
        gLayer->DefaultFont = CreateFontLocked(DefaultLogFont());
    return gLayer->DefaultFont;
}

// A glyph in font units, y upward, with the face's synthetic styles applied; false when it has no outline.
bool LoadOutline(const TSizedFace& sized, UINT glyph) {
    FT_Face face = sized.File->Face;
    // Unscaled loading keeps the outline in font units, so callers multiply by Scale themselves.
    // The result stays in the face's slot and lasts until the next load on that face, at whatever
    // size.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline* outline = &face->glyph->outline;
    // The zero in the second place leaves the heights alone, so the vertical metrics stay right.
    // Emboldening comes before the shear, so the strokes are widened while still upright.
    if (sized.SyntheticBold)
        FT_Outline_EmboldenXY(outline, sized.EmboldenUnits, 0);
    if (sized.SyntheticOblique) {
        // The matrix is in 16.16, where 0x10000 is one: x becomes x + 0.2 y and y stays. A point
        // at (100, 1000) moves to about (300, 1000), while points on the baseline do not move.
        FT_Matrix shear{0x10000, FT_Fixed(kObliqueShear * 0x10000), 0, 0x10000};
        FT_Outline_Transform(outline, &shear);
    }
    return true;
}

// The advance in font units, widened for synthetic bold; 0 when the glyph cannot be loaded. This
// loads the plain glyph into the slot and so discards an outline that LoadOutline left there.
int32_t AdvanceUnits(const TSizedFace& sized, UINT glyph) {
    FT_Face face = sized.File->Face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return 0;
    return int32_t(face->glyph->advance.x) + sized.EmboldenUnits;
}

int32_t GlyphAdvance(const TSizedFace& sized, UINT glyph) {
    return Round(AdvanceUnits(sized, glyph) * sized.Scale);
}

// Ink in whole pixels around the unhinted outline; A + B + C is the rounded advance.
ABC GlyphABC(const TSizedFace& sized, UINT glyph) {
    // Taken before the outline is loaded, because measuring the advance overwrites the slot that
    // the box below is read from.
    const int32_t advance = GlyphAdvance(sized, glyph);
    // A glyph without ink, such as a space, answers this: no black box, and the whole advance in
    // C.
    ABC abc{0, 0, advance};
    if (!LoadOutline(sized, glyph) || sized.File->Face->glyph->outline.n_points == 0)
        return abc;
    FT_BBox box;
    FT_Outline_Get_CBox(&sized.File->Face->glyph->outline, &box);
    // Left edge down and right edge up, so the box covers partly inked pixels. At scale 0.01 a box
    // from 150 to 1020 with an advance of 12 gives A = 1, right = 11, B = 10 and C = 1. C turns
    // negative when the ink reaches past the advance.
    abc.abcA = int32_t(std::floor(box.xMin * sized.Scale));
    const auto right = int32_t(std::ceil(box.xMax * sized.Scale));
    abc.abcB = UINT(std::max(0, right - abc.abcA));
    abc.abcC = advance - abc.abcA - int32_t(abc.abcB);
    return abc;
}

// Scales the face's metrics to pixels. Weight, italic, underline and strikeout are reported as
// they were asked for in the LOGFONT, not as the file has them.
void FillTextMetrics(const TFontObject& font, TEXTMETRICW& tm) {
    const TSizedFace& sized = *font.Face;
    const TFaceFile& file = *sized.File;
    const double s = sized.Scale;
    tm = {};
    tm.tmAscent = Round(file.WinAscent * s);
    tm.tmDescent = Round(file.WinDescent * s);
    // The sum of the rounded parts, so height is exactly ascent plus descent: 10.4 and 3.4 give 10
    // + 3 = 13, where rounding the total would give 14.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // The part of the cell that exceeds the em, or 0 when the em is the taller one.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - Round(file.UnitsPerEm * s));
    tm.tmExternalLeading = Round(file.ExternalLeading * s);
    tm.tmAveCharWidth = Round(file.AverageWidth * s);
    tm.tmMaxCharWidth = Round((file.MaxAdvance + sized.EmboldenUnits) * s);
    tm.tmWeight = font.Log.lfWeight >= FW_BOLD ? FW_BOLD : FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0xFFFF;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = font.Log.lfItalic ? 1 : 0;
    tm.tmUnderlined = font.Log.lfUnderline ? 1 : 0;
    tm.tmStruckOut = font.Log.lfStrikeOut ? 1 : 0;
    // The Windows flag means the reverse of its name: a set TMPF_FIXED_PITCH bit marks a variable
    // pitch face.
    tm.tmPitchAndFamily =
        BYTE((file.Proportional ? TMPF_FIXED_PITCH : 0) | (file.Scalable ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
    tm.tmCharSet = 0;
}

// Walks the character map once and keeps the result with the file. The reference stays valid as
// long as the file does.
const std::vector<WCRANGE>& Coverage(TFaceFile& file) {
    if (!file.Coverage.empty())
        return file.Coverage;
    FT_UInt index = 0;
    FT_ULong code = FT_Get_First_Char(file.Face, &index);
    // FreeType answers codes in rising order and index 0 at the end. A range starts at a 16-bit
    // character, so the walk stops at the first code above 0xFFFF.
    while (index != 0 && code < 0x10000) {
        // A code that follows the last range directly lengthens it, otherwise a new one begins:
        // 41, 42, 43 and 61 in hex become {41, 3} and {61, 1}. The limit keeps the 16-bit count
        // from wrapping to zero.
        if (!file.Coverage.empty() && file.Coverage.back().wcLow + file.Coverage.back().cGlyphs == code &&
            file.Coverage.back().cGlyphs < 0xFFFF)
            ++file.Coverage.back().cGlyphs;
        else
            file.Coverage.push_back({WCHAR(code), 1});
        code = FT_Get_Next_Char(file.Face, code, &index);
    }
    return file.Coverage;
}

// Shaped glyphs of a text in visual order, with the character each glyph starts from.
struct TShapedGlyph {
    UINT Glyph = 0;
    // In whole pixels, already rounded, so sums of advances are exact pen positions.
    int32_t Advance = 0;
    int32_t Cluster = 0; // index of the first character of its cluster
    bool RightToLeft = false;
};

// Shapes one run of a single direction and appends its glyphs from left to right. HarfBuzz answers
// a right-to-left run in visual order too, with its clusters falling.
void ShapeRun(const TSizedFace& sized, const WCHAR* text, int32_t count, int32_t start, int32_t length, bool rtl,
              std::vector<TShapedGlyph>& out) {
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed with the run marked inside it: letters that join can then see their
    // neighbours across the edge, and cluster numbers count from the start of the text, not of the
    // run.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), count, unsigned(start), length);
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Guessing fills in what is still unset, so the direction from the bidi pass stands and the
    // script and language come from the text.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(sized.File->Shaper, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &n);
    for (unsigned i = 0; i < n; ++i) {
        // Zero advances stay zero under synthetic bold, so a combining mark does not push the pen
        // away from its base.
        const int32_t units = positions[i].x_advance + (positions[i].x_advance != 0 ? sized.EmboldenUnits : 0);
        out.push_back({infos[i].codepoint, Round(units * sized.Scale), int32_t(infos[i].cluster), rtl});
    }
    hb_buffer_destroy(buffer);
}

// Splits the text into directional runs and shapes them in visual order, so the glyph list reads
// from left to right. Three Latin letters followed by three Hebrew ones give runs 0 to 2 and 3 to
// 5, and the glyphs of the second, if one per letter, carry clusters 5, 4, 3.
std::vector<TShapedGlyph> Shape(const TSizedFace& sized, const WCHAR* text, int32_t count) {
    std::vector<TShapedGlyph> glyphs;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(count, 0, &status);
    // The paragraph takes its direction from the first strongly directional character, left to
    // right when there is none.
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), count, UBIDI_DEFAULT_LTR, nullptr, &status);
    const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
    // An empty text has no runs and an ICU failure gives none that can be used; both are shaped as
    // one left-to-right run, which for an empty text yields no glyphs.
    if (U_FAILURE(status) || runs <= 0) {
        ShapeRun(sized, text, count, 0, count, false, glyphs);
    } else {
        for (int32_t r = 0; r < runs; ++r) {
            int32_t start = 0;
            int32_t length = 0;
            const UBiDiDirection direction = ubidi_getVisualRun(bidi, r, &start, &length);
            ShapeRun(sized, text, count, start, length, direction == UBIDI_RTL, glyphs);
        }
    }
    ubidi_close(bidi);
    return glyphs;
}

// The rows of a context's bitmap as spans of coverage blended in a colour.
struct TCoveragePainter {
    TDcPixels Pixels;
    COLORREF Color = 0;
    // Must lie within the bitmap: Blend checks against this rectangle and not against the size of
    // the pixels.
    TRect Clip;

    void Blend(int32_t x, int32_t y, int32_t length, uint32_t coverage) {
        if (y < Clip.Top || y >= Clip.Bottom)
            return;
        const int32_t first = std::max(x, Clip.Left);
        const int32_t last = std::min(x + length, Clip.Right);
        const uint8_t channels[3] = {uint8_t(Color >> 16), uint8_t(Color >> 8), uint8_t(Color)}; // blue, green, red
        // Pixels of 24 or 32 bits fit the loop below, which writes three colour bytes and leaves a
        // fourth as it was.
        const int32_t bytes = Pixels.Bits / 8;
        uint8_t* row = Pixels.Row(y);
        for (int32_t i = first; i < last; ++i) {
            uint8_t* p = row + size_t(i) * size_t(bytes);
            // Moves the old value towards the colour in proportion to coverage: from 100 to 200 at
            // 128 adds 100 * 128 / 255 = 50. Full coverage gives the colour exactly and zero
            // changes nothing. The difference is signed, so darkening works too.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] + (int32_t(channels[c]) - p[c]) * int32_t(coverage) / 255);
        }
    }
    // The rectangle may reach outside the clip, as Blend trims each row; an empty or inverted one
    // paints nothing.
    void Fill(const TRect& rect) {
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
            Blend(rect.Left, y, rect.Right - rect.Left, 255);
    }
};

// FreeType counts rows upward and a span's y names the lower edge of its row, while bitmap rows
// count downward. Span row -1 is therefore bitmap row 0, and -14 is row 13.
void DrawSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* painter = static_cast<TCoveragePainter*>(user);
    for (int i = 0; i < count; ++i)
        painter->Blend(spans[i].x, -y - 1, spans[i].len, spans[i].coverage);
}

// One glyph at the pen position, baseline at row baseline, into the painter's clip.
void DrawGlyph(const TSizedFace& sized, UINT glyph, double penX, double baseline, TCoveragePainter& painter) {
    if (!LoadOutline(sized, glyph))
        return;
    // This copies the descriptor alone; its points still lie in the face's slot. A separate
    // outline is allocated so that the placed points do not overwrite the source they are computed
    // from.
    FT_Outline source = sized.File->Face->glyph->outline;
    if (source.n_points == 0)
        return;
    FT_Outline outline;
    if (FT_Outline_New(gLayer->Library, FT_UInt(source.n_points), source.n_contours, &outline) != 0)
        return;
    FT_Outline_Copy(&source, &outline);
    for (int i = 0; i < outline.n_points; ++i) {
        // Into 26.6 units, 64 to a pixel, with the baseline moved down from zero. With the pen at
        // 10, the baseline at 20 and scale 0.01, the point (500, 700) becomes (15 * 64, -13 * 64)
        // = (960, -832). Its ink then starts in bitmap row 13, seven rows above the baseline.
        outline.points[i].x = FT_Pos(std::lround((penX + source.points[i].x * sized.Scale) * 64));
        outline.points[i].y = FT_Pos(std::lround((source.points[i].y * sized.Scale - baseline) * 64));
    }
    FT_Raster_Params params{};
    // Direct mode hands spans to DrawSpans instead of filling a bitmap, and the clip flag makes
    // the rasterizer heed clip_box.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = DrawSpans;
    params.user = &painter;
    // In whole pixels with y upward, so top and bottom change places with their signs turned: rows
    // 0 to 100 become -100 to 0.
    params.clip_box = {FT_Pos(painter.Clip.Left), FT_Pos(-painter.Clip.Bottom), FT_Pos(painter.Clip.Right),
                       FT_Pos(-painter.Clip.Top)};
    FT_Outline_Render(gLayer->Library, &outline, &params);
    FT_Outline_Done(gLayer->Library, &outline);
}

// Appends a point in 16.16 after the matrix and returns the buffer's new size.
void AppendFixed(std::vector<uint8_t>& out, const MAT2& m, double x, double y) {
    // The matrix entries are 16.16 integers, so 65536 stands for one and the identity leaves the
    // point as it is. The result is scaled up again: 2.5 pixels are stored as 163840.
    const double fx = (m.eM11 * x + m.eM21 * y) / 65536.0;
    const double fy = (m.eM12 * x + m.eM22 * y) / 65536.0;
    const POINTFX p{FIXED(std::lround(fx * 65536)), FIXED(std::lround(fy * 65536))};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
    out.insert(out.end(), bytes, bytes + sizeof(p));
}

// Builds the native outline buffer: per contour a polygon header with its start point, then curve
// records. Lengths and counts are patched in after their contents are known, and records are
// remembered by offset because Out may move as it grows.
struct TOutlineWriter {
    std::vector<uint8_t> Out;
    MAT2 Matrix;
    double Scale = 1;
    // SIZE_MAX here and in CurveStart means that no such record is open.
    size_t PolygonStart = SIZE_MAX;
    size_t CurveStart = SIZE_MAX;
    WORD CurveType = 0;

    // The pointer holds until Out next grows, so callers fetch it anew for each access.
    template <class T> T* At(size_t offset) { return reinterpret_cast<T*>(Out.data() + offset); }
    void EndCurve() { CurveStart = SIZE_MAX; }
    void EndPolygon() {
        EndCurve();
        // The byte count covers the header and the curve records after it, so it can be set only
        // once the contour is complete.
        if (PolygonStart != SIZE_MAX)
            At<TTPOLYGONHEADER>(PolygonStart)->cb = DWORD(Out.size() - PolygonStart);
        PolygonStart = SIZE_MAX;
    }
    // FreeType reports a move at the start of each contour, which also ends the one before. The
    // fixed part of the header is reserved first and AppendFixed then supplies the start point
    // right behind it.
    void Move(const FT_Vector* to) {
        EndPolygon();
        PolygonStart = Out.size();
        Out.resize(Out.size() + offsetof(TTPOLYGONHEADER, pfxStart));
        At<TTPOLYGONHEADER>(PolygonStart)->dwType = TT_POLYGON_TYPE;
        AppendFixed(Out, Matrix, to->x * Scale, to->y * Scale);
    }
    void Points(WORD type, std::initializer_list<const FT_Vector*> points) {
        // Consecutive lines share a record. Three lines followed by a conic give a line record of
        // three points and a spline record of two.
        if (CurveStart == SIZE_MAX || CurveType != type) {
            CurveStart = Out.size();
            CurveType = type;
            // The new bytes are zero, so the point count added to below starts from nothing.
            Out.resize(Out.size() + offsetof(TTPOLYCURVE, apfx));
            At<TTPOLYCURVE>(CurveStart)->wType = type;
        }
        for (const FT_Vector* p : points)
            AppendFixed(Out, Matrix, p->x * Scale, p->y * Scale);
        At<TTPOLYCURVE>(CurveStart)->cpfx = WORD(At<TTPOLYCURVE>(CurveStart)->cpfx + points.size());
        // A quadratic record is a chain of control points: each piece stands in a record of its own.
        if (type != TT_PRIM_LINE)
            EndCurve();
    }
};

// The four callbacks hand FreeType's outline walk to the writer. They return 0 because another
// value would make FT_Outline_Decompose stop with an error.
int OutlineMove(const FT_Vector* to, void* user) {
    static_cast<TOutlineWriter*>(user)->Move(to);
    return 0;
}
int OutlineLine(const FT_Vector* to, void* user) {
    static_cast<TOutlineWriter*>(user)->Points(TT_PRIM_LINE, {to});
    return 0;
}
int OutlineConic(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<TOutlineWriter*>(user)->Points(TT_PRIM_QSPLINE, {control, to});
    return 0;
}
int OutlineCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<TOutlineWriter*>(user)->Points(TT_PRIM_CSPLINE, {c1, c2, to});
    return 0;
}

LOGFONTW DefaultLogFont() {
    LOGFONTW log;
    // Negative, so it sets the em to 12 pixels and the cell comes out as tall as the face needs.
    log.lfHeight = -12;
    log.lfWeight = FW_NORMAL;
    // A generic family that fontconfig resolves to an installed face.
    std::u16string_view name = u"sans-serif";
    std::copy(name.begin(), name.end(), log.lfFaceName);
    return log;
}

} // namespace

namespace {

// Creates a font for a caller that already holds gLayerLock. It answers null when FreeType did not
// start or no face could be opened. The new object belongs to the caller, who gives it up through
// DeleteObject; the default font is deleted by DoneGdiFonts.
HFONT CreateFontLocked(const LOGFONTW& log) {
    if (!gLayer || !gLayer->Library)
        return nullptr;
    std::shared_ptr<TSizedFace> face = SizedFaceFor(log);
    if (!face)
        return nullptr;
    return new TFontObject{log, std::move(face)};
}

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    // A face name without a terminator inside its array is refused before anything is looked up.
    if (!font || std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, u'\0') == font->lfFaceName + LF_FACESIZE)
        return nullptr;
    std::lock_guard lock(gLayerLock);
    return CreateFontLocked(*font);
}

// The font must no longer be selected in a context that is still used: the context keeps a plain
// pointer, which FontOf would follow. The shared face lives on if another handle holds it.
BOOL DeleteObject(HFONT font) {
    if (!font)
        return 0;
    std::lock_guard lock(gLayerLock);
    delete font;
    return 1;
}

// Returns the font selected before, which the caller needs in order to restore it; null also means
// that none was selected. No ownership passes to the context, and selecting null brings back the
// default font.
HFONT SelectObject(HDC dc, HFONT font) {
    TDcText* text = DcText(dc);
    if (!text)
        return nullptr;
    return std::exchange(text->Font, font);
}

HFONT GetCurrentFont(HDC dc) {
    const TDcText* text = DcText(dc);
    return text ? text->Font : nullptr;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    TDcText* text = DcText(dc);
    return text ? std::exchange(text->TextColor, color) : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    TDcText* text = DcText(dc);
    return text ? std::exchange(text->BkColor, color) : CLR_INVALID;
}

// An unknown mode is refused with 0 and the current one stays in force.
int32_t SetBkMode(HDC dc, int32_t mode) {
    TDcText* text = DcText(dc);
    if (!text || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(text->BkMode, mode);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !metrics)
        return 0;
    FillTextMetrics(*font, *metrics);
    return 1;
}

UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !font->Face->File->Scalable)
        return 0;
    // Without a buffer the call answers the size the caller has to provide, the usual first step
    // of two.
    if (!metrics)
        return sizeof(OUTLINETEXTMETRICW);
    if (size < sizeof(OUTLINETEXTMETRICW))
        return 0;
    const TFaceFile& file = *font->Face->File;
    const double s = font->Face->Scale;
    *metrics = {};
    metrics->otmSize = sizeof(OUTLINETEXTMETRICW);
    FillTextMetrics(*font, metrics->otmTextMetrics);
    metrics->otmEMSquare = UINT(file.UnitsPerEm);
    metrics->otmAscent = metrics->otmTextMetrics.tmAscent;
    // Here the descent is negative below the baseline, while tmDescent is positive.
    metrics->otmDescent = -metrics->otmTextMetrics.tmDescent;
    // Line sizes are kept to at least one pixel, so that small fonts do not lose their underline
    // or strikeout.
    metrics->otmsStrikeoutSize = UINT(std::max(1, Round(file.StrikeoutSize * s)));
    metrics->otmsStrikeoutPosition = Round(file.StrikeoutPosition * s);
    metrics->otmsUnderscoreSize = std::max(1, Round(file.UnderlineThickness * s));
    metrics->otmsUnderscorePosition = Round(file.UnderlinePosition * s);
    return sizeof(OUTLINETEXTMETRICW);
}

// The range includes both ends, so widths needs last - first + 1 entries. A character the face
// lacks is measured as glyph 0, its missing-glyph shape.
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* widths) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !widths || last < first)
        return 0;
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = GlyphABC(*font->Face, FT_Get_Char_Index(font->Face->File->Face, c));
    return 1;
}

BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !widths)
        return 0;
    // Without a glyph list the indices run on from first; with one, first plays no part.
    for (UINT i = 0; i < count; ++i)
        widths[i] = GlyphABC(*font->Face, glyphs ? glyphs[i] : first + i);
    return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int32_t count, SIZE* size) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !size || count < 0 || (count > 0 && !text))
        return 0;
    TEXTMETRICW tm;
    FillTextMetrics(*font, tm);
    size->cx = 0;
    // Sums the same rounded advances that ExtTextOutW moves its pen by, so without explicit
    // spacing the measured and the drawn width agree. An empty text has width 0 but still the full
    // line height.
    for (const TShapedGlyph& g : Shape(*font->Face, text, count))
        size->cx += g.Advance;
    size->cy = tm.tmHeight;
    return 1;
}

// Answers a glyph's metrics and, for the outline formats, its contours as polygon records. The
// matrix acts on the contour points; the metrics describe the glyph before it is applied.
DWORD GetGlyphOutlineW(HDC dc, UINT glyph, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !matrix)
        return GDI_ERROR;
    const TSizedFace& sized = *font->Face;
    if (!(format & GGO_GLYPH_INDEX))
        glyph = FT_Get_Char_Index(sized.File->Face, glyph);
    // Measured first because it uses the same glyph slot; the outline is then loaded afresh for
    // the box and the contours.
    const ABC abc = GlyphABC(sized, glyph);
    if (!LoadOutline(sized, glyph))
        return GDI_ERROR;
    FT_Outline* outline = &sized.File->Face->glyph->outline;
    if (metrics) {
        FT_BBox box;
        FT_Outline_Get_CBox(outline, &box);
        *metrics = {};
        // At least one pixel each way, so a space answers a 1 by 1 box instead of an empty one.
        metrics->gmBlackBoxX = std::max<UINT>(1, abc.abcB);
        metrics->gmBlackBoxY =
            UINT(std::max(1, int32_t(std::ceil(box.yMax * sized.Scale)) - int32_t(std::floor(box.yMin * sized.Scale))));
        // The upper left corner of the box relative to the pen position on the baseline, with y
        // upward.
        metrics->gmptGlyphOrigin = {abc.abcA, int32_t(std::ceil(box.yMax * sized.Scale))};
        metrics->gmCellIncX = int16_t(abc.abcA + int32_t(abc.abcB) + abc.abcC);
    }
    const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
    // Zero is success here, as there is no outline data to size; failures answer GDI_ERROR.
    if (kind == GGO_METRICS)
        return 0;
    if (kind != GGO_NATIVE && kind != GGO_BEZIER)
        return GDI_ERROR;
    TOutlineWriter writer;
    writer.Matrix = *matrix;
    writer.Scale = sized.Scale;
    // The two closing zeros ask for no shift and no offset, so the points arrive in font units and
    // the writer scales them.
    const FT_Outline_Funcs funcs{OutlineMove, OutlineLine, OutlineConic, OutlineCubic, 0, 0};
    if (FT_Outline_Decompose(outline, &funcs, &writer) != 0)
        return GDI_ERROR;
    // The last contour has no move after it to close it, so its length is set here.
    writer.EndPolygon();
    // Without a buffer the answer is the number of bytes needed, which is 0 for a glyph without
    // contours.
    if (!buffer)
        return DWORD(writer.Out.size());
    if (size < writer.Out.size())
        return GDI_ERROR;
    std::memcpy(buffer, writer.Out.data(), writer.Out.size());
    return DWORD(writer.Out.size());
}

// Shapes the text and describes it from both sides: order, caret, class and output string have one
// entry per character, glyphs and advances one per glyph. On entry nGlyphs is the room in the
// glyph arrays, on return the number of glyphs.
DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int32_t count, int32_t, GCP_RESULTSW* results, DWORD) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !results || count <= 0 || !text)
        return 0;
    const std::vector<TShapedGlyph> glyphs = Shape(*font->Face, text, count);
    // Checked before anything is written, so a refused call leaves the result arrays untouched.
    if (glyphs.size() > results->nGlyphs && (results->lpGlyphs || results->lpDx))
        return 0;
    // Each character goes to the first glyph, in logical order, of the cluster it belongs to.
    std::vector<int32_t> slotOf(size_t(count), -1);
    std::vector<int32_t> clusterStarts;
    for (const TShapedGlyph& g : glyphs)
        clusterStarts.push_back(g.Cluster);
    // Sorted and without repeats, so that the start of the next cluster in text order can be found
    // although the glyphs stand in visual order.
    std::sort(clusterStarts.begin(), clusterStarts.end());
    clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
    // Running sums: advances 5 and 7 give 0, 5, 12. Entry k is the left edge of glyph k and the
    // last entry is the full width.
    std::vector<int32_t> left(glyphs.size() + 1, 0);
    for (size_t k = 0; k < glyphs.size(); ++k)
        left[k + 1] = left[k] + glyphs[k].Advance;
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const TShapedGlyph& g = glyphs[k];
        // A cluster reaches up to the next start or the end of the text. With starts 0, 1 and 3 in
        // a text of four characters, cluster 1 covers characters 1 and 2, which a ligature may
        // have joined.
        const auto next = std::upper_bound(clusterStarts.begin(), clusterStarts.end(), g.Cluster);
        const int32_t end = next == clusterStarts.end() ? count : *next;
        for (int32_t i = g.Cluster; i < end && i < count; ++i) {
            int32_t& slot = slotOf[size_t(i)];
            // The first glyph in reading order is the leftmost in left-to-right text and the
            // rightmost in right-to-left text, hence the opposite comparisons.
            if (slot < 0 || (g.RightToLeft ? int32_t(k) > slot : int32_t(k) < slot))
                slot = int32_t(k);
        }
    }
    // A character that no cluster covers shares the slot of the one before it, or slot 0 at the
    // start, so the loops below find no negative index.
    for (int32_t i = 0; i < count; ++i)
        if (slotOf[size_t(i)] < 0)
            slotOf[size_t(i)] = i > 0 ? slotOf[size_t(i - 1)] : 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto slot = size_t(slotOf[size_t(i)]);
        if (results->lpOrder)
            results->lpOrder[i] = UINT(slot);
        // The left edge of the character's glyph; when shaping gave no glyphs, the total width,
        // which is then 0.
        if (results->lpCaretPos)
            results->lpCaretPos[i] = slot < glyphs.size() ? left[slot] : left.back();
        if (results->lpClass)
            results->lpClass[i] =
                char(slot < glyphs.size() && glyphs[slot].RightToLeft ? GCPCLASS_HEBREW : GCPCLASS_LATIN);
    }
    if (results->lpOutString) {
        std::vector<int32_t> byVisual(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            byVisual[size_t(i)] = i;
        // Puts the characters in visual order. Two Latin and two Hebrew letters in slots 0, 1, 3,
        // 2 come out as first, second, fourth, third. The sort is stable, so characters that share
        // a glyph keep their text order.
        std::stable_sort(byVisual.begin(), byVisual.end(),
                         [&](int32_t a, int32_t b) { return slotOf[size_t(a)] < slotOf[size_t(b)]; });
        for (int32_t i = 0; i < count; ++i)
            results->lpOutString[i] = text[byVisual[size_t(i)]];
    }
    for (size_t k = 0; k < glyphs.size(); ++k) {
        if (results->lpGlyphs)
            results->lpGlyphs[k] = WCHAR(glyphs[k].Glyph);
        if (results->lpDx)
            results->lpDx[k] = glyphs[k].Advance;
    }
    results->nGlyphs = UINT(glyphs.size());
    results->nMaxFit = count;
    TEXTMETRICW tm;
    FillTextMetrics(*font, tm);
    // Height in the upper 16 bits and width in the lower: 16 high and 100 wide is 0x00100064. The
    // mask keeps a wide text from spilling into the height.
    return DWORD(tm.tmHeight) << 16 | (DWORD(left.back()) & 0xFFFF);
}

// A plain lookup per 16-bit unit, without shaping, so the glyphs may differ from those ExtTextOutW
// picks for the same text.
DWORD GetGlyphIndicesW(HDC dc, const WCHAR* text, int32_t count, WORD* glyphs, DWORD flags) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || count < 0 || (count > 0 && (!text || !glyphs)))
        return GDI_ERROR;
    for (int32_t i = 0; i < count; ++i) {
        const FT_UInt index = FT_Get_Char_Index(font->Face->File->Face, text[i]);
        // Index 0 is a drawable missing-glyph shape; callers that need to notice a gap ask for
        // 0xFFFF instead.
        glyphs[i] = WORD(index != 0 ? index : (flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : 0);
    }
    return DWORD(count);
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* set) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font)
        return 0;
    const std::vector<WCRANGE>& ranges = Coverage(*font->Face->File);
    // Space for one range is counted even when there are none. A caller first passes null to learn
    // this size, then a buffer at least as large, since the call has no argument to check it by.
    const auto size = DWORD(offsetof(GLYPHSET, ranges) + std::max<size_t>(1, ranges.size()) * sizeof(WCRANGE));
    if (!set)
        return size;
    set->cbThis = size;
    set->flAccel = 0;
    set->cRanges = DWORD(ranges.size());
    set->cGlyphsSupported = 0;
    WCRANGE* out = set->ranges;
    for (const WCRANGE& range : ranges) {
        *out++ = range;
        set->cGlyphsSupported += range.cGlyphs;
    }
    return size;
}

int32_t GetTextFaceW(HDC dc, int32_t size, WCHAR* name) {
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    if (!font || !name || size <= 0)
        return 0;
    // The family named in the opened file, which may differ from the requested one when fontconfig
    // substituted a face.
    const std::u16string& family = font->Face->File->Family;
    // One place is kept for the terminator, which the returned length leaves out: "Arial" with
    // size 5 gives "Aria" and 4.
    const auto n = std::min<size_t>(family.size(), size_t(size - 1));
    std::copy_n(family.begin(), n, name);
    name[n] = u'\0';
    return int32_t(n);
}

// Names a family that has the character, or answers an empty string when none is found. It needs
// fontconfig and the layer but not FreeType.
std::u16string FindFaceWithCharacter(uint32_t codePoint, bool bold, bool italic) {
    std::lock_guard lock(gLayerLock);
    if (!gLayer)
        return {};
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codePoint);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPattern* matched = MatchStyled(pattern, bold, italic);
    // The pattern holds its own reference to the set, so this one can go whether or not a match
    // was found.
    FcCharSetDestroy(wanted);
    // The best match is any face when none has the character: only one whose set holds it counts.
    std::u16string family;
    FcCharSet* has = nullptr;
    FcChar8* name = nullptr;
    if (matched && FcPatternGetCharSet(matched, FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, codePoint) && FcPatternGetString(matched, FC_FAMILY, 0, &name) == FcResultMatch)
        family = UTF8ToWide(reinterpret_cast<const char*>(name));
    if (matched)
        FcPatternDestroy(matched);
    return family;
}

// Reports each family once, in sorted order. The names are gathered under the lock and the
// callback runs after its release, so other threads are not held up by it.
int32_t EnumFontFamiliesW(HDC, const WCHAR* family, FONTENUMPROCW callback, LPARAM data) {
    if (!callback)
        return 0;
    std::vector<std::u16string> names;
    {
        std::lock_guard lock(gLayerLock);
        if (!gLayer)
            return 0;
        FcPattern* pattern = FcPatternCreate();
        // A null or empty family leaves the pattern open and lists everything. FcPatternAddString
        // copies its text, so the temporary string may end with the statement.
        if (family && *family)
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(WideToUTF8(std::u16string(family)).c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                names.push_back(UTF8ToWide(reinterpret_cast<const char*>(name)));
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    std::sort(names.begin(), names.end());
    // Faces of one family can bring the same name again; unique removes neighbours, which is why
    // the sort comes first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The answer when there is nothing to report; otherwise it is the callback's last value, and a
    // 0 from it ends the walk.
    int32_t last = 1;
    for (const std::u16string& name : names) {
        LOGFONTW log;
        std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), log.lfFaceName);
        log.lfPitchAndFamily = 2; // variable pitch
        TEXTMETRICW metrics;
        last = callback(&log, &metrics, TRUETYPE_FONTTYPE, data);
        if (last == 0)
            break;
    }
    return last;
}

// Paints in layers: the opaque rectangle, the background of the text, the glyphs, then underline
// and strikeout. The point (x, y) is the upper left corner of the text's cell.
BOOL ExtTextOutW(HDC dc, int32_t x, int32_t y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const int32_t* dx) {
    // The pixels first: a window's paint context makes them with the window layer's locks, which
    // come before the layer's own.
    TCoveragePainter painter;
    if (!DcPixels(dc, painter.Pixels))
        return 0;
    std::lock_guard lock(gLayerLock);
    TFontObject* font = FontOf(dc);
    const TDcText* state = DcText(dc);
    if (!font || !state || (count > 0 && !text))
        return 0;
    // Starts as the whole bitmap and is narrowed to the rectangle for clipped text, so Blend stays
    // inside the pixels even when the rectangle reaches beyond them.
    painter.Clip = {0, 0, painter.Pixels.Width, painter.Pixels.Height};
    if (rect && (options & ETO_CLIPPED))
        painter.Clip = {std::max(rect->Left, 0), std::max(rect->Top, 0), std::min(rect->Right, painter.Pixels.Width),
                        std::min(rect->Bottom, painter.Pixels.Height)};
    if (rect && (options & ETO_OPAQUE)) {
        painter.Color = state->BkColor;
        painter.Fill(*rect);
    }
    const TSizedFace& sized = *font->Face;
    std::vector<UINT> glyphs;
    std::vector<int32_t> advances;
    // Glyph indices are taken as already shaped and placed: they are drawn in the given order,
    // with the given spacing or their own advances.
    if (options & ETO_GLYPH_INDEX) {
        for (UINT i = 0; i < count; ++i) {
            glyphs.push_back(text[i]);
            advances.push_back(dx ? dx[i] : GlyphAdvance(sized, text[i]));
        }
    } else {
        for (const TShapedGlyph& g : Shape(sized, text, int32_t(count))) {
            glyphs.push_back(g.Glyph);
            advances.push_back(g.Advance);
        }
        if (dx)
            for (size_t i = 0; i < advances.size() && i < count; ++i)
                advances[i] = dx[i];
    }
    TEXTMETRICW tm;
    FillTextMetrics(*font, tm);
    int32_t width = 0;
    // Summed after explicit spacing has been put in, so the background and the lines span what is
    // really drawn.
    for (int32_t a : advances)
        width += a;
    // Skipped when the caller asked for an opaque rectangle, as that has been filled instead.
    if (state->BkMode == OPAQUE && !(options & ETO_OPAQUE)) {
        painter.Color = state->BkColor;
        painter.Fill({x, y, x + width, y + tm.tmHeight});
    }
    painter.Color = state->TextColor;
    const int32_t baseline = y + tm.tmAscent;
    double pen = x;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        DrawGlyph(sized, glyphs[i], pen, baseline, painter);
        pen += advances[i];
    }
    const TFaceFile& file = *sized.File;
    const int32_t thickness = std::max(1, Round(file.UnderlineThickness * sized.Scale));
    if (font->Log.lfUnderline) {
        // The position is negative below the baseline, so subtracting it moves the line down: -150
        // units at scale 0.01 round to -2, and the line starts two rows under the baseline.
        const int32_t top = baseline - Round(file.UnderlinePosition * sized.Scale);
        painter.Fill({x, top, x + width, top + thickness});
    }
    if (font->Log.lfStrikeOut) {
        const int32_t top = baseline - Round(file.StrikeoutPosition * sized.Scale);
        painter.Fill({x, top, x + width, top + std::max(1, Round(file.StrikeoutSize * sized.Scale))});
    }
    return 1;
}

namespace {

// The optional services the text units look up by name.
const TProcEntry kGdi32Entries[] = {
    {"GetFontUnicodeRanges", reinterpret_cast<void*>(&GetFontUnicodeRanges)},
    {"GetCharABCWidthsI", reinterpret_cast<void*>(&GetCharABCWidthsI)},
};

} // namespace

// Call once before any font is used. If FreeType fails, the layer still exists with a null
// library: no font can then be created and the calls that need one fail, while lookups through
// fontconfig go on working.
void InitGdiFonts() {
    RegisterBuiltinModule(u"gdi32.dll", kGdi32Entries);
    std::lock_guard lock(gLayerLock);
    gLayer = new TLayer;
    if (FT_Init_FreeType(&gLayer->Library) != 0) {
        gLayer->Library = nullptr;
        GetLog()->Write(u"FreeType cannot start: no fonts");
    }
}

// Ends the layer in dependency order: default font, caches, FreeType, then the layer itself. Fonts
// made by callers should be deleted before this, since they hold faces of the library that is
// closed here.
void DoneGdiFonts() {
    UnregisterModule(u"gdi32.dll");
    std::lock_guard lock(gLayerLock);
    if (!gLayer)
        return;
    delete gLayer->DefaultFont;
    // Faces are released while the library is still alive, because closing a face reaches into it.
    gLayer->Sized.clear();
    gLayer->Files.clear();
    if (gLayer->Library)
        FT_Done_FreeType(gLayer->Library);
    delete gLayer;
    gLayer = nullptr;
    FcFini(); // pairs FcInit: fontconfig's configuration and caches go with the unit
}

} // namespace win
