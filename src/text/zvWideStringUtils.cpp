#include "text/zvWideStringUtils.h"

#include "text/zvUnicodeCharInfo.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<bool> gFixedMark;

// Sort weights of the kinds when two different bases are compared.
uint8_t KindWeight(uint8_t kind) {
    static constexpr uint8_t kWeights[] = {255, 5, 6, 3, 1, 7, 2, 4};
    return kind < 8 ? kWeights[kind] : 255;
}

uint8_t ClassOf(char16_t c) {
    return WideCharInfo(c).CombiningClass;
}

// Marks of one cluster end up ordered by class and, within a class, by value, never crossing
// a base character (class 0) or a fixed mark.
void InsertMark(WideString& buffer, char16_t m) {
    size_t at = buffer.size();
    if (!IsFixedMark(m))
        while (at > 0) {
            char16_t p = buffer[at - 1];
            if (IsFixedMark(p) || !(ClassOf(p) > ClassOf(m) || (ClassOf(p) == ClassOf(m) && p > m)))
                break;
            --at;
        }
    buffer.insert(at, 1, m);
}

void SeparateMarks(char16_t c, WideString& buffer) {
    const TWideCharInfo& info = WideCharInfo(c);
    if (info.Decomposition.empty()) {
        if (info.Kind == kCharMark)
            InsertMark(buffer, c);
        return;
    }
    for (uint16_t element : info.Decomposition)
        if (WideCharInfo(element).Kind == kCharMark)
            SeparateMarks(element, buffer);
}

struct TRange {
    size_t Begin, End;
};

TRange ClampRange(size_t length, int32_t first, int32_t count) {
    size_t begin = std::min(size_t(std::max(first, 1) - 1), length);
    size_t end = count < 0 ? length : std::min(length, begin + size_t(count));
    return {begin, end};
}

bool HasDecomposition(char16_t c) {
    return !WideCharInfo(c).Decomposition.empty();
}

// The separated marks of c and of every following mark of text; i moves past those.
WideString CollectMarks(char16_t c, std::u16string_view text, size_t& i, size_t end) {
    WideString marks;
    SeparateMarks(c, marks);
    while (i < end && WideCharInfo(text[i]).Kind == kCharMark)
        SeparateMarks(text[i++], marks);
    return marks;
}

// 0, 1 or 2 for the mark buffers compared from their ends.
int32_t CompareMarks(const WideString& a, const WideString& b) {
    size_t i = a.size(), j = b.size();
    while (i > 0 && j > 0) {
        --i;
        --j;
        if (a[i] != b[j])
            return b[j] < a[i] ? 2 : 0;
    }
    if (i > 0)
        return 2;
    return j > 0 ? 0 : 1;
}

// 0 or 2 for two different bases: by kind weight, then by value; a mark sorts after a base.
int32_t CompareBases(char16_t bx, char16_t by) {
    uint8_t kx = WideCharInfo(bx).Kind, ky = WideCharInfo(by).Kind;
    if (kx == kCharMark)
        return 2;
    if (ky == kCharMark || (kx != ky && KindWeight(kx) < KindWeight(ky)) || (kx == ky && bx < by))
        return 0;
    return 2;
}

// The uppercase base of c; bases are stored lowercase, so they are cased again to meet the
// uppercase code units they are compared with.
char16_t UpperBase(char16_t c) {
    return HasDecomposition(c) ? char16_t(WideCharInfo(CharBase(c)).Upper) : c;
}

} // namespace

bool IsFixedMark(char16_t c) {
    return gFixedMark[c];
}

char16_t CharBase(char16_t c) {
    while (HasDecomposition(c))
        c = char16_t(WideCharInfo(c).Decomposition[0]);
    return c;
}

WideString DecomposeText(std::u16string_view text, int32_t first, int32_t count) {
    TRange range = ClampRange(text.size(), first, count);
    WideString out;
    for (size_t i = range.Begin; i < range.End; ++i) {
        char16_t u = text[i];
        if (WideCharInfo(u).Kind == kCharMark) {
            InsertMark(out, u);
        } else if (HasDecomposition(u)) {
            out += CharBase(u);
            SeparateMarks(u, out);
        } else {
            out += u;
        }
    }
    return out;
}

WideString FoldWideString(std::u16string_view text, int32_t first, int32_t count) {
    WideString key = DecomposeText(text, first, count);
    for (char16_t& c : key)
        c = char16_t(WideCharInfo(c).Lower);
    return key;
}

int32_t CompareWideRanges(std::u16string_view s, int32_t first1, int32_t count1, std::u16string_view t, int32_t first2,
                          int32_t count2) {
    TRange r1 = ClampRange(s.size(), first1, count1), r2 = ClampRange(t.size(), first2, count2);
    size_t i = r1.Begin, j = r2.Begin;
    while (i < r1.End && j < r2.End) {
        char16_t x = char16_t(WideCharInfo(s[i++]).Upper), y = char16_t(WideCharInfo(t[j++]).Upper);
        if (x == y)
            continue;
        char16_t bx = UpperBase(x), by = UpperBase(y);
        if (bx != by && !(WideCharInfo(bx).Kind == kCharMark && WideCharInfo(by).Kind == kCharMark))
            return CompareBases(bx, by);
        int32_t marks = CompareMarks(CollectMarks(x, s, i, r1.End), CollectMarks(y, t, j, r2.End));
        if (marks != 1)
            return marks;
    }
    if (i < r1.End)
        return 2;
    return j < r2.End ? 0 : 1;
}

bool WideTextEquals(std::u16string_view a, std::u16string_view b) {
    return CompareWideRanges(a, 1, int32_t(a.size()), b, 1, int32_t(b.size())) == 1;
}

void InitWideStringUtils() {
    gFixedMark.assign(0x10000, false);
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const TWideCharInfo& info = WideCharInfo(char16_t(c));
        uint8_t cls = info.CombiningClass;
        gFixedMark[c] = info.Kind == kCharMark && (cls == 0 || cls == 9 || (cls >= 27 && cls <= 34));
    }
}

void DoneWideStringUtils() {
    gFixedMark = {};
}
