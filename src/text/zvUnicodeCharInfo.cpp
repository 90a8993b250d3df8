/*
 * Builds one table of 65,536 records indexed by UTF-16 code unit, to be read between init and
 * done. The fill order matters: identity case mappings come first, then the listed ones, and
 * decompositions last, because they read lowercase values and reset the case of marks.
 */
#include "text/zvUnicodeCharInfo.h"

#include "text/private/zvUnicodeCharInfoRes.h"

#include <vector>

namespace {

std::vector<TWideCharInfo> gTable;

void FillRuns(std::span<const TKindRun> runs) {
    // The counter is wider than a code unit, so a run ending at 0xFFFF still ends.
    for (const TKindRun& run : runs)
        for (uint32_t c = run.First; c <= run.Last; ++c)
            gTable[c].Kind = run.Kind;
}

void FillClasses(std::span<const TClassRun> runs) {
    for (const TClassRun& run : runs)
        for (uint32_t c = run.First; c <= run.Last; ++c)
            gTable[c].CombiningClass = run.Class;
}

void FillDecompositions(std::span<const TDecompositionEntry> entries) {
    // A mark that ends a decomposition keeps its own case, so that folding never changes it.
    for (const TDecompositionEntry& e : entries)
        gTable[e.Mark].Upper = gTable[e.Mark].Lower = e.Mark;
    for (const TDecompositionEntry& e : entries) {
        // A base of A is stored as a; U+0130 keeps its listed base unfolded.
        uint16_t base = e.Code == 0x0130 ? e.Base : gTable[e.Base].Lower;
        gTable[e.Code].Decomposition = {base, e.Mark};
    }
}

} // namespace

const TWideCharInfo& WideCharInfo(char16_t c) {
    return gTable[c];
}

void InitUnicodeCharInfo() {
    gTable.assign(0x10000, TWideCharInfo{});
    for (uint32_t c = 0; c < 0x10000; ++c)
        gTable[c].Upper = gTable[c].Lower = uint16_t(c);
    TUnicodeData data = UnicodeData();
    FillRuns(data.KindRuns);
    for (const TCaseEntry& e : data.CaseEntries) {
        gTable[e.Code].Upper = e.Upper;
        gTable[e.Code].Lower = e.Lower;
    }
    FillClasses(data.ClassRuns);
    FillDecompositions(data.Decompositions);
}

void DoneUnicodeCharInfo() {
    gTable = {};
}
