/*
 * Fills text macros in two rounds over one string: first the direct macros, whose answers go in as
 * given, then the derived ones, whose answers are cut down to a file name, folder, date or time.
 * Both rounds go through ReplaceMacro, which asks OnValue anew for each occurrence. Because the
 * rounds share the string, a macro that arrives inside a value is still replaced when its own turn
 * comes later.
 */
#include "show/Vrx_MacrosToTextParser.h"

#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"

namespace {

constexpr std::u16string_view kPathNameExt = u"<%MainImg.PathNameExt%>";

// Replaced with the owner's answer as it stands, in this order.
constexpr std::u16string_view kDirectMacros[] = {
    u"<%SlideIndex%>",
    u"<%SlidesCount%>",
    u"<%MainImg.Width%>",
    u"<%MainImg.Height%>",
    u"<%MainImg.Exif.Comment%>",
    u"<%MainImg.Exif.Description%>",
    kPathNameExt,
    u"<%MainImg.IPTC.DocumentTitle%>",
    u"<%MainImg.IPTC.SpecialInstructions%>",
    u"<%MainImg.IPTC.AuthorByline%>",
    u"<%MainImg.IPTC.AuthorTitle%>",
    u"<%MainImg.IPTC.City%>",
    u"<%MainImg.IPTC.Sublocation%>",
    u"<%MainImg.IPTC.ProvinceState%>",
    u"<%MainImg.IPTC.Country%>",
    u"<%MainImg.IPTC.OTR%>",
    u"<%MainImg.IPTC.Headline%>",
    u"<%MainImg.IPTC.Credits%>",
    u"<%MainImg.IPTC.Source%>",
    u"<%MainImg.IPTC.Copyright%>",
    u"<%MainImg.IPTC.CaptionDescription%>",
    u"<%MainImg.IPTC.CaptionWriter%>",
};

WideString AsIs(const WideString& value) {
    return value;
}

WideString FileName(const WideString& path) {
    return ChangeFileExt(ExtractLastName(path), u"");
}

WideString PathName(const WideString& path) {
    return ChangeFileExt(path, u"");
}

WideString FileNameExt(const WideString& path) {
    return ExtractLastName(path);
}

WideString FolderPath(const WideString& path) {
    const size_t last = path.rfind(u'\\');
    // The last backslash is kept: in C:\Pics\a.jpg it stands at 7, so the first 8 characters are
    // returned.
    return last == WideString::npos ? WideString() : path.substr(0, last + 1);
}

// The text between the last two backslashes; empty with fewer than two.
WideString FolderName(const WideString& path) {
    const size_t last = path.rfind(u'\\');
    // With the only backslash at 0, last - 1 would wrap round and the next search would find that
    // same backslash again.
    if (last == WideString::npos || last == 0)
        return {};
    const size_t before = path.rfind(u'\\', last - 1);
    // For C:\Pics\a.jpg, before is 2 and last is 7, so the 4 characters from 3 on give Pics.
    return before == WideString::npos ? WideString() : path.substr(before + 1, last - before - 1);
}

WideString DatePart(const WideString& value) {
    // Without a space find returns npos and the whole value counts as the date, while TimePart
    // then returns empty text.
    return value.substr(0, value.find(u' '));
}

WideString TimePart(const WideString& value) {
    const size_t space = value.find(u' ');
    return space == WideString::npos ? WideString() : value.substr(space + 1);
}

// Macro is looked for in the text, Source is the name the owner is asked for, and Cut shortens the
// answer.
struct TDerivedMacro {
    std::u16string_view Macro;
    std::u16string_view Source;
    WideString (*Cut)(const WideString&);
};

constexpr TDerivedMacro kDerivedMacros[] = {
    {u"<%MainImg.FileName%>", kPathNameExt, &FileName},
    {u"<%MainImg.PathName%>", kPathNameExt, &PathName},
    {u"<%MainImg.FileNameExt%>", kPathNameExt, &FileNameExt},
    {u"<%MainImg.FolderPath%>", kPathNameExt, &FolderPath},
    {u"<%MainImg.FolderName%>", kPathNameExt, &FolderName},
    {u"<%MainImg.Exif.Date%>", u"<%MainImg.Exif.Date%>", &DatePart},
    {u"<%MainImg.Exif.Time%>", u"<%MainImg.Exif.Time%>", &TimePart},
};

} // namespace

void TMTParser::ReplaceMacros(const WideString& text, WideString& result) {
    ZV_ASSERT(OnValue);
    result = text;
    for (std::u16string_view macro : kDirectMacros)
        ReplaceMacro(result, macro, macro, &AsIs);
    for (const TDerivedMacro& derived : kDerivedMacros)
        ReplaceMacro(result, derived.Macro, derived.Source, derived.Cut);
    if (result.empty())
        result = u" ";
}

void TMTParser::ReplaceMacro(WideString& text, std::u16string_view macro, std::u16string_view source, TCut cut) {
    const WideString lowerMacro = LowerCase(macro);
    size_t from = 0;
    for (;;) {
        // Lowered again on each turn because the text has changed; the position is used on the
        // unlowered text, so LowerCase must keep the length.
        const size_t at = LowerCase(text).find(lowerMacro, from);
        if (at == WideString::npos)
            return;
        WideString value;
        OnValue(this, WideString(source), value);
        value = cut(value);
        text.replace(at, macro.size(), value);
        // Searching on after the value keeps a value that holds its own macro from looping.
        from = at + value.size();
    }
}
