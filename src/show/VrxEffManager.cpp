#include "show/VrxEffManager.h"

#include "base/zvCaseFolding.h"

#include <algorithm>
#include <vector>

namespace {

bool HasType(const TIniObject* object, std::u16string_view type) {
    return object->Value().CompareWideNoCase(type) == 0;
}

bool HasClipGuid(const TIniObject* object, std::u16string_view clipGuid) {
    return TIniItem::GetValueBytes(object->FindItem(u"ClipGUID")).CompareWideNoCase(clipGuid) == 0;
}

// The n of a section named "Slide<n>" (n in decimal without leading zeros, from 1), else 0.
int32_t SlideSectionNumber(const TIniSection* section) {
    constexpr std::u16string_view kPrefix = u"Slide";
    const WideString name = TIniItem::GetName(section);
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10 ||
        !SameTextFolded(std::u16string_view(name).substr(0, kPrefix.size()), kPrefix) || name[kPrefix.size()] == u'0')
        return 0;
    int64_t n = 0;
    for (size_t i = kPrefix.size(); i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        n = n * 10 + (name[i] - u'0');
    }
    return n <= INT32_MAX ? int32_t(n) : 0;
}

// The slide numbers 1..count that have a section, in increasing order. Taken from the
// document's sections, so that a huge slide count in a damaged project costs nothing.
std::vector<int32_t> SlideSectionNumbers(const TIniFile* project, int32_t count) {
    std::vector<int32_t> numbers;
    const TSectionList& sections = project->Sections();
    for (int i = 0; i < sections.Count(); ++i) {
        const int32_t n = SlideSectionNumber(sections.GetSection(i));
        if (n >= 1 && n <= count)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace

TIniObject* FindVideoClip(const TIniList* list, std::u16string_view clipGuid) {
    if (!list)
        return nullptr;
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object))
        if (HasType(object, u"VideoClip") && HasClipGuid(object, clipGuid))
            return object;
    return nullptr;
}

TIniObject* GetRootContainer(TIniList* list) {
    if (!list)
        return nullptr;
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object))
        if (HasType(object, u"Root"))
            return object;
    return New<TIniObject>(list, u"Container", u"Root");
}

bool ContainsVideoClip(const TIniList* list, std::u16string_view clipGuid) {
    if (!list)
        return false;
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object)) {
        if (HasType(object, u"KeyPoint"))
            continue;
        if (HasType(object, u"Video") && (clipGuid.empty() || HasClipGuid(object, clipGuid)))
            return true;
        if (ContainsVideoClip(object, clipGuid))
            return true;
    }
    return false;
}

double GetClipStartTime(const TIniFile* project, std::u16string_view clipGuid) {
    if (!project || !project->FindSection(u"Main"))
        return -1;
    const TIniSection* times = project->FindSection(u"Times");
    if (!times)
        return -1;
    const int32_t count = TIniItem::GetInteger(times->FindItem(u"opt_slidescount"), 0);
    for (int32_t k : SlideSectionNumbers(project, count)) {
        if (!ContainsVideoClip(project->FindSection(u"Slide" + IntToStr(k)), clipGuid))
            continue;
        return k == 1 ? 0 : TIniItem::GetFloat(times->FindIndexedItem(u"opt_synchpos", k - 1), 0);
    }
    return -1;
}

WideString MakeObjectPathKey(std::u16string_view name, int32_t number) {
    return IntToStr(number) + u":" + WideString(name);
}

WideString TextAfterFirstColon(std::u16string_view text) {
    const size_t colon = text.find(u':');
    return colon == std::u16string_view::npos ? WideString() : WideString(text.substr(colon + 1));
}

WideString FindFieldValue(const TCommaList& fields, std::u16string_view name) {
    for (int i = 0; i < fields.Count(); ++i) {
        const WideString field = fields.GetString(i);
        const size_t colon = field.find(u':');
        if (colon != WideString::npos && std::u16string_view(field).substr(0, colon) == name)
            return field.substr(colon + 1);
    }
    return WideString();
}
