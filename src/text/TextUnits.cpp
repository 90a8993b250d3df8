/*
 * Gives the start and stop functions of the text units as one constant table in start order. A
 * null entry marks a unit that needs no work at that end, so whoever runs the table has to test
 * for it.
 */
#include "text/TextUnits.h"

#include "text/ButtonGenerator2.h"
#include "text/winFontSubstitute.h"
#include "text/winFontUtils.h"
#include "text/winTextAPI.h"
#include "text/winTextVectorizer.h"
#include "text/zvFontUtils.h"
#include "text/zvGlyphCache.h"
#include "text/zvTextVectorizer.h"
#include "text/zvUnicodeCharInfo.h"
#include "text/zvWideStringUtils.h"

namespace {

// The text units that need start-up work, in start order.
const TUnit kTextUnits[] = {
    {"zvUnicodeCharInfo", InitUnicodeCharInfo, DoneUnicodeCharInfo},
    {"zvWideStringUtils", InitWideStringUtils, DoneWideStringUtils},
    {"zvTextVectorizer", InitTextVectorizer, DoneTextVectorizer},
    {"zvFontUtils", nullptr, DoneFontUtils},
    {"zvGlyphCache", InitGlyphCache, DoneGlyphCache},
    {"winTextAPI", InitTextAPI, DoneTextAPI},
    {"winFontUtils", InitWinFontUtils, nullptr},
    {"winFontSubstitute", InitFontSubstitute, DoneFontSubstitute},
    {"winTextVectorizer", InitTextVectorizerWin, DoneTextVectorizerWin},
    {"ButtonGenerator2", InitButtonGenerator, DoneButtonGenerator},
};

} // namespace

// The span points into a table that lives as long as the program, so it may be kept.
std::span<const TUnit> TextUnits() {
    return kTextUnits;
}
