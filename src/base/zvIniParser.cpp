/*
 * Cuts a UTF-8 text into lines and reports each line's kind with the byte ranges of its name and
 * value. SetText resets the record; each NextLine call then measures one line, lets Classify fill
 * the ranges and ConsumeLineEnd step over the line end. The ranges are offsets into Text and
 * describe the latest line alone, so take Name, Value or LineText before the next call. A caller
 * knows the last line by LineEnd being kIniEndOfText, not by the returned kind.
 */
#include "base/zvIniParser.h"

#include "base/zpAssertions.h"
#include "base/zvIniInterfaces.h"

#include <algorithm>
#include <cstring>

namespace {

// Every byte up to 0x20 except CR and LF (so tab and NUL are blanks).
bool IsBlank(uint8_t b) {
    return b <= 0x20 && b != '\r' && b != '\n';
}

bool IsNameChar(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

int SkipBlanks(const uint8_t* t, int p, int end) {
    while (p < end && IsBlank(t[p]))
        ++p;
    return p;
}

// Just behind the last non-blank byte of [from, to), which holds no line end.
int TrimEnd(const uint8_t* t, int from, int to) {
    while (to > from && t[to - 1] <= 0x20)
        --to;
    return to;
}

int FindLineEnd(const uint8_t* t, int p, int end) {
    while (p < end && t[p] != '\r' && t[p] != '\n')
        ++p;
    return p;
}

int FindByte(const uint8_t* t, int from, int to, uint8_t b) {
    // The from < to test keeps a negative length from turning into a huge size_t.
    const void* hit = from < to ? std::memchr(t + from, b, size_t(to - from)) : nullptr;
    return hit ? int(static_cast<const uint8_t*>(hit) - t) : -1;
}

int FindLastByte(const uint8_t* t, int from, int to, uint8_t b) {
    for (int p = to - 1; p >= from; --p)
        if (t[p] == b)
            return p;
    return -1;
}

} // namespace

void TIniParserParams::SetText(const TByteString& text) {
    *this = TIniParserParams();
    Text = text;
    End = text.Length();
}

void TIniParserParams::SetText(TTextWriter* item) {
    TRef<TBytesTextSaver> saver = MakeRef<TBytesTextSaver>();
    saver->WriteObject(item);
    SetText(saver->ToByteString());
}

TByteString TIniParserParams::Copy(int start, int count) const {
    if (count <= 0)
        return {};
    return TByteString(std::string_view(reinterpret_cast<const char*>(Text.Data()) + start, size_t(count)));
}

// For "a=1" CR LF the first call returns kIniKeyLine with kIniCRLF and leaves Position at 5, which
// is End; a second call returns an empty kIniOtherLine with kIniEndOfText.
int TIniParserParams::NextLine() {
    ZV_ASSERT(Position >= 0 && Position <= End);
    const uint8_t* t = Text.Data();
    LineStart = Position;
    NameStart = NameLength = ValueLength = 0;
    const int p = SkipBlanks(t, Position, End);
    Indent = p - LineStart;
    ValueStart = p;
    const int lineEnd = FindLineEnd(t, p, End);
    TextEnd = TrimEnd(t, p, lineEnd);
    // Classify takes the first non-blank byte from Position; ConsumeLineEnd then sets Position
    // anew from lineEnd.
    Position = p;
    const int kind = Classify(lineEnd);
    ConsumeLineEnd(lineEnd);
    return kind;
}

int TIniParserParams::Classify(int lineEnd) {
    const uint8_t* t = Text.Data();
    const int p = Position;
    auto setName = [this](int from, int to) {
        NameStart = from;
        NameLength = to - from;
    };
    auto setValue = [this](int from, int to) {
        ValueStart = from;
        ValueLength = std::max(to - from, 0);
    };
    if (p == lineEnd)
        return kIniOtherLine;
    // Tested ahead of the search for "=", so a line that starts with "=" does not become a key
    // with an empty name.
    if (t[p] == ';' || t[p] == '=') {
        setValue(p, TextEnd);
        return kIniOtherLine;
    }
    if (t[p] == '[') {
        // The first "]" closes the name and the rest of the line is ignored: "[ main ] x" has q =
        // 2 and close = 7, which gives the name "main" at 2 with length 4.
        const int q = SkipBlanks(t, p + 1, lineEnd);
        const int close = FindByte(t, q, lineEnd, ']');
        if (close < 0) {
            setValue(p, TextEnd);
            return kIniOtherLine;
        }
        setName(q, TrimEnd(t, q, close));
        return kIniSectionLine;
    }
    if (AtKeyword(p, lineEnd, "object")) {
        const int q = SkipBlanks(t, p + 6, lineEnd);
        // The last colon separates the type, so the name may hold colons itself: "object a:b:TFoo"
        // gives the name "a:b" and the value "TFoo".
        const int colon = FindLastByte(t, q, TextEnd, ':');
        if (colon < 0) {
            setName(q, TextEnd);
        } else {
            setName(q, TrimEnd(t, q, colon));
            setValue(SkipBlanks(t, colon + 1, TextEnd), TextEnd);
        }
        return kIniObjectLine;
    }
    if (AtKeyword(p, lineEnd, "end"))
        return kIniEndLine;
    // Keywords have been ruled out by now, and AtKeyword refuses one followed by "=", so "end = 1"
    // arrives here as a key. The first "=" divides the line; later ones belong to the value.
    const int equals = FindByte(t, p, lineEnd, '=');
    if (equals >= 0) {
        setName(p, TrimEnd(t, p, equals));
        setValue(SkipBlanks(t, equals + 1, TextEnd), TextEnd);
        return kIniKeyLine;
    }
    setValue(p, TextEnd);
    return kIniOtherLine;
}

// The keyword (any letter case) not followed by a name character nor, after blanks, by "=".
bool TIniParserParams::AtKeyword(int p, int lineEnd, std::string_view keyword) const {
    const uint8_t* t = Text.Data();
    const int n = int(keyword.size());
    if (lineEnd - p < n)
        return false;
    for (int i = 0; i < n; ++i)
        if ((t[p + i] | 0x20) != uint8_t(keyword[size_t(i)]))
            return false;
    if (p + n < lineEnd && IsNameChar(t[p + n]))
        return false;
    const int q = SkipBlanks(t, p + n, lineEnd);
    return q == lineEnd || t[q] != '=';
}

void TIniParserParams::ConsumeLineEnd(int lineEnd) {
    const uint8_t* t = Text.Data();
    Position = lineEnd;
    if (lineEnd >= End) {
        LineEnd = kIniEndOfText;
        return;
    }
    const uint8_t first = t[lineEnd];
    // Two different line-end bytes form one line end, two equal ones do not: LF LF is two line
    // ends, and CR CR LF reads as CR, then CR LF.
    const bool pair =
        lineEnd + 1 < End && (t[lineEnd + 1] == '\r' || t[lineEnd + 1] == '\n') && t[lineEnd + 1] != first;
    if (pair)
        LineEnd = first == '\r' ? kIniCRLF : kIniLFCR;
    else
        LineEnd = first == '\r' ? kIniCR : kIniLF;
    Position += pair ? 2 : 1;
}
