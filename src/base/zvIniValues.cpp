/*
 * Stateless helpers that turn ini values and show texts into numbers, style bits and text. Font
 * styles come from the fields of a comma list, while the picture names are cut at their colons and
 * each number goes through SizeFieldValue, where malformed input becomes 0 instead of an error.
 */
#include "base/zvIniValues.h"

#include "base/zpStringUtils.h"
#include "base/zvByteStringLists.h"
#include "base/zvIni.h"

namespace {

constexpr size_t kTextWithSizePrefix = 13; // "TextWithSize:"

// A "TextWithSize:" number: "x" and "0x" are read as the "$" of the run time's syntax.
int32_t SizeFieldValue(std::u16string_view field) {
    // The sign is moved over first because the hex mark stands behind it: "-0x1F" is rebuilt as
    // "-$1F" and read as -31.
    WideString text;
    if (!field.empty() && (field[0] == u'-' || field[0] == u'+')) {
        text += field[0];
        field.remove_prefix(1);
    }
    for (std::u16string_view hexMark : {u"0x", u"x"})
        if (field.starts_with(hexMark)) {
            field.remove_prefix(hexMark.size());
            text += u'$';
            break;
        }
    text += field;
    return StrToIntDef(text, 0);
}

size_t SkipSpaces(std::u16string_view text, size_t at) {
    while (at < text.size() && text[at] == u' ')
        ++at;
    return at;
}

} // namespace

bool TextIsOne(std::u16string_view text) {
    return text == u"1";
}

WideString FloatToText(double value) {
    return FloatToStr(6, value);
}

uint8_t ReadIniFontStyle(const TIniItem* item) {
    // The position in this table is the bit number, so the order matters: "Bold,StrikeOut" gives 1
    // | 8 = 9. A repeated word sets the same bit again.
    static constexpr std::string_view kWords[] = {"Bold", "Italic", "Underline", "StrikeOut"};
    TCommaList fields;
    TIniItem::GetCommaList(item, ',', fields);
    const std::string_view text = fields.Text().View();
    uint8_t style = 0;
    for (int i = 0; i < fields.Count(); ++i) {
        int start, count;
        if (!fields.FieldRange(i, start, count))
            continue;
        for (size_t bit = 0; bit < std::size(kWords); ++bit)
            if (text.substr(size_t(start), size_t(count)) == kWords[bit])
                style |= uint8_t(1u << bit);
    }
    return style;
}

void ColorToRGBBytes(uint32_t color, std::array<uint8_t, 3>& bytes) {
    bytes = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
}

void ParseTextWithSize(std::u16string_view text, std::array<int32_t, 2>& numbers, WideString& rest) {
    if (text.size() < kTextWithSizePrefix)
        return;
    // The added colon closes the last field, so the find below always succeeds. In
    // "TextWithSize:12:0x10: Hi" the fields end at 15 and 20, giving 12 and 16, and the rest
    // starts at 22 with "Hi".
    const WideString fields = WideString(text) + u':';
    size_t at = kTextWithSizePrefix;
    for (int32_t& number : numbers) {
        if (at >= fields.size())
            return;
        at = SkipSpaces(fields, at);
        const size_t colon = fields.find(u':', at);
        number = SizeFieldValue(std::u16string_view(fields).substr(at, colon - at));
        at = colon + 1;
    }
    // When the added colon closed the second number, at is text.size() + 1 and rest keeps its old
    // value; a colon in the text itself with nothing behind it makes rest empty.
    if (at <= text.size())
        rest = WideString(text.substr(SkipSpaces(text, at)));
}
