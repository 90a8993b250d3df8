/*
 * Writes and reads the text keys, converts case markers and looks up display texts. A key is a
 * prefix, fields separated by colons, and the quoted lines at the end, where they may contain
 * colons because the readers take everything left as one piece. TKeyFields does the splitting for
 * all key readers. The translation handler is the one piece of global state.
 */
#include "text/zvTextParams.h"

#include "base/zpStringUtils.h"
#include "base/zvByteString.h"
#include "base/zvByteStringLists.h"
#include "base/zvPictureLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The readers skip a prefix by its length without comparing it, so the caller must pass the right
// kind of key.
constexpr std::u16string_view kTextKeyPrefix = u"Text: ";
constexpr std::u16string_view kVectTextKeyPrefix = u"VectTxt2: ";
// The index is the bit number in the style byte, for writing and reading alike, so the order must
// not change.
constexpr std::u16string_view kStyleNames[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
// A line gap is line height x LineSpacing / 200, so this keeps one gap within the cap.
constexpr int32_t kMaxLineSpacing = 200 * kMaxPictureSide;

TTranslateTextHandler gTranslateTextHandler;

// The ":"-separated fields of a key from a given offset; a ":" is appended to the key first.
class TKeyFields {
public:
    // The extra colon ends the last field like the others, so the search in Next finds one each
    // time.
    TKeyFields(std::u16string_view key, size_t offset) : FText(WideString(key) + u':'), FPosition(offset) {}

    // An empty field still counts: "a::b" gives "a", an empty field and "b". The result is false
    // only when the text is used up.
    bool Next(WideString& field) {
        if (FPosition >= FText.size())
            return false;
        size_t colon = FText.find(u':', FPosition);
        field = FText.substr(FPosition, colon - FPosition);
        FPosition = colon + 1;
        return true;
    }
    // Everything left up to the appended ":".
    bool Rest(WideString& rest) {
        if (FPosition >= FText.size())
            return false;
        rest = FText.substr(FPosition, FText.size() - 1 - FPosition);
        FPosition = FText.size();
        return true;
    }

private:
    WideString FText;
    size_t FPosition;
};

// A number too large for a double (which reads as infinite) does not convert.
double FieldFloat(const WideString& field, double defaultValue) {
    double value = WideToByteString(field).ToFloatDef(0, INT32_MAX, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

// A value beyond the single range does not convert either.
float FieldSingle(const WideString& field, float defaultValue) {
    double value = FieldFloat(field, defaultValue);
    return std::fabs(value) <= std::numeric_limits<float>::max() ? float(value) : defaultValue;
}

int32_t FieldInt(const WideString& field, int32_t defaultValue) {
    return WideToByteString(field).ToIntDef(defaultValue);
}

// The case numbers follow the order in which FormatTextParams writes the fields; MakeVectTextKey
// relies on 0 and 4 as well.
void ReadTextField(int index, const WideString& field, TTextParams& params) {
    const TTextParams defaults = DefaultTextParams();
    const double maxScale = kMaxPictureSide;
    switch (index) {
    case 0:
        params.FontName = field;
        break;
    case 1:
        params.Scale = std::clamp(FieldFloat(field, defaults.Scale), -maxScale, maxScale);
        break;
    case 2:
        params.OffsetX = FieldSingle(field, defaults.OffsetX);
        break;
    case 3:
        params.OffsetY = FieldSingle(field, defaults.OffsetY);
        break;
    case 4:
        params.Style = ParseStyleList(field);
        break;
    case 5:
        params.Alignment = uint8_t(FieldInt(field, defaults.Alignment));
        break;
    case 6:
        params.FrameScale = FieldFloat(field, 1.0);
        break;
    case 7:
        params.LineSpacing = std::clamp(FieldInt(field, defaults.LineSpacing), -kMaxLineSpacing, kMaxLineSpacing);
        break;
    }
}

// Quotes inside the lines are not escaped, which works because ParseTextLines strips only the
// outermost ones.
WideString QuotedLines(TStringList* lines) {
    WideString text = u"\"";
    for (int32_t i = 0; i < lines->Count(); ++i) {
        if (i > 0)
            text += u"\r\n";
        text += lines->Get(i);
    }
    return text + u"\"";
}

// The length of the code point at i: 2 for a surrogate pair, else 1.
size_t CodePointLength(std::u16string_view text, size_t i) {
    bool pair =
        i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    return pair ? 2 : 1;
}

// "ABc<D" becomes "<AB>c<<<D>": the run AB, a plain c, a doubled "<" and the run D.
WideString EncodeLine(std::u16string_view line) {
    WideString out;
    bool open = false;
    auto setOpen = [&](bool on) {
        if (open != on)
            out += on ? u'<' : u'>';
        open = on;
    };
    for (size_t i = 0; i < line.size();) {
        size_t n = CodePointLength(line, i);
        std::u16string_view unit = line.substr(i, n);
        if (unit == u"<" || unit == u">") {
            // An open run must end before a doubled marker, since the decoder copies a run as it
            // stands up to the next ">".
            setOpen(false);
            out += unit;
        } else {
            // Characters without a lower case form end a run too, so "A B" becomes "<A> <B>".
            setOpen(LowerCase(unit) != unit);
        }
        out += unit;
        i += n;
    }
    setOpen(false);
    return out;
}

} // namespace

// Style 5 gives "Bold,Underline"; bits above the lowest four are ignored.
WideString FormatStyleList(uint8_t style) {
    WideString text;
    for (int bit = 0; bit < 4; ++bit)
        if (style & (1 << bit)) {
            if (!text.empty())
                text += u',';
            text += kStyleNames[bit];
        }
    return text;
}

// Names must match exactly, including case. Unknown names are ignored and repeated ones change
// nothing.
uint8_t ParseStyleList(std::u16string_view text) {
    TCommaList fields;
    fields.ParseWide(text, ',');
    uint8_t style = 0;
    for (int i = 0; i < fields.Count(); ++i) {
        WideString field = fields.GetString(i);
        for (int bit = 0; bit < 4; ++bit)
            if (field == kStyleNames[bit])
                style |= uint8_t(1 << bit);
    }
    return style;
}

// FontName is written as it is, so a colon in it would shift all later fields.
WideString FormatTextParams(TStringList* lines, const TTextParams& params) {
    WideString key(kTextKeyPrefix);
    key += params.FontName + u':' + FloatToStr(6, params.Scale) + u':' + FloatToStr(6, params.OffsetX) + u':' +
           FloatToStr(6, params.OffsetY) + u':' + FormatStyleList(params.Style) + u':' + IntToStr(params.Alignment) +
           u':' + FloatToStr(6, params.FrameScale) + u':' + FloatToStr(2, params.LineSpacing) + u':';
    return key + QuotedLines(lines);
}

// Fields missing at the end of a short key leave params as the caller set them, so the caller
// fills in its defaults first.
void ParseTextParams(std::u16string_view key, TStringList* lines, TTextParams& params) {
    TKeyFields fields(key, kTextKeyPrefix.size());
    WideString field;
    for (int index = 0; index < 8; ++index) {
        if (!fields.Next(field))
            return;
        ReadTextField(index, field, params);
    }
    if (fields.Rest(field))
        ParseTextLines(field, lines);
}

// Keys that differ only in scale, offsets, alignment, frame scale or line spacing give the same
// result. For example, Text: Serif:1:0:0:Bold:0:1:100:"Hi" becomes VectTxt2: Serif:Bold:"Hi".
WideString MakeVectTextKey(std::u16string_view textKey) {
    TKeyFields fields(textKey, kTextKeyPrefix.size());
    WideString field, name, style, rest;
    // All eight fields are consumed, though only two are used, so that Rest starts at the lines.
    for (int index = 0; index < 8 && fields.Next(field); ++index) {
        if (index == 0)
            name = field;
        else if (index == 4)
            style = field;
    }
    fields.Rest(rest);
    return WideString(kVectTextKeyPrefix) + name + u':' + style + u':' + rest;
}

// If the key ends after the name, font.Style and lines are unchanged.
void ParseVectTextKey(std::u16string_view key, TStringList* lines, TFontParams& font) {
    TKeyFields fields(key, kVectTextKeyPrefix.size());
    WideString field;
    if (!fields.Next(field))
        return;
    font.Name = field;
    if (!fields.Next(field))
        return;
    font.Style = ParseStyleList(field);
    if (fields.Rest(field))
        ParseTextLines(field, lines);
}

void ParseTextLines(std::u16string_view text, TStringList* lines) {
    // A single quote character on its own is kept as text. Each end is stripped independently of
    // the other.
    if (text.size() > 1) {
        if (text.front() == u'"')
            text.remove_prefix(1);
        if (!text.empty() && text.back() == u'"')
            text.remove_suffix(1);
    }
    TByteString bytes = WideToByteString(text);
    int start = 0, length = 0;
    if (!LineLengthAt(bytes, start, length))
        return;
    do
        lines->Add(bytes.ToWide(start, length));
    while (NextLineRange(bytes, start, length));
}

TStringList* EncodeCaseMarkers(TStringList* lines) {
    TStringList* encoded = New<TStringList>();
    for (int32_t i = 0; i < lines->Count(); ++i)
        encoded->Add(EncodeLine(lines->Get(i)));
    return encoded;
}

WideString DecodeCaseMarkers(std::u16string_view text) {
    WideString out;
    size_t i = 0, n = text.size();
    while (i < n) {
        char16_t c = text[i];
        if (c == u'<' && i + 1 < n) {
            // A doubled marker is tested first, as its second "<" would otherwise be taken as the
            // start of a run's text.
            if (text[i + 1] == u'<') {
                out += u'<';
                i += 2;
                continue;
            }
            // A run with no closing ">" extends to the end of the text; i then becomes n + 1,
            // which ends the loop.
            size_t close = std::min(text.find(u'>', i + 1), n);
            out += text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == u'>' && i + 1 < n && text[i + 1] == u'>') {
            out += u'>';
            i += 2;
        } else {
            // A lone ">" and a "<" at the very end are copied unchanged.
            out += c;
            ++i;
        }
    }
    return out;
}

// The caller can keep the returned handler and install it again later to restore the former state.
TTranslateTextHandler SetTranslateTextHandler(TTranslateTextHandler handler) {
    return std::exchange(gTranslateTextHandler, std::move(handler));
}

// An installed handler's answer is returned even when it is empty; the default text does not step
// in.
WideString TranslateText(std::u16string_view section, std::u16string_view key, std::u16string_view defaultText) {
    if (gTranslateTextHandler)
        return gTranslateTextHandler(section, key, defaultText);
    return WideString(defaultText);
}
