/*
 * Reads transition definitions from a project and turns them into effect parameters, times and
 * per-variant sections. The manager finds or creates the catalogue in section Main and wraps its
 * children, the built-ins and the slides' references in property objects on first use. A reference
 * resolves its values by name through the manager, which leads to another property object, so
 * Reload first checks that this chain ends. The wrappers and the catalogue pointer stay cached
 * until ClearCaches. The free functions at the end search the same sections for clips and
 * containers and take apart field texts.
 */
#include "show/VrxEffManager.h"

#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zvCaseFolding.h"
#include "base/zvLog.h"
#include "text/zvWideStringUtils.h"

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
    // "Slide12" gives 12, but "Slide012" gives 0. Ten digits are enough for the largest int32_t
    // and keep the sum below well within 64 bits.
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10 ||
        !SameTextFolded(std::u16string_view(name).substr(0, kPrefix.size()), kPrefix) || name[kPrefix.size()] == u'0')
        return 0;
    int64_t n = 0;
    for (size_t i = kPrefix.size(); i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        n = n * 10 + (name[i] - u'0');
    }
    // Ten digits can still exceed the range: "Slide9999999999" gives 0.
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
    // The prefix is compared without regard to case, so "slide3" and "Slide3" both yield 3 and
    // must be merged.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

constexpr std::u16string_view kBuiltInNames[] = {u"default", u"defowntime", u"quick"};
// Parallel to kBuiltInNames: "quick" has code 3. Code 2 is left to "dissolve" in the table of kind
// names.
constexpr int32_t kBuiltInCodes[] = {0, 1, 3};
constexpr int32_t kDefaultCatalogueTime = 2000;
// Variants beyond this many come only from a damaged definition; walking them would not end.
constexpr int32_t kMaxVariants = 65536;

// The kind names of the codes 2 and 4..13, indexed by code.
constexpr std::u16string_view kKindNames[] = {u"",       u"",        u"dissolve", u"",       u"hourhand",
                                              u"shapes", u"gates",   u"page",     u"mosaic", u"push",
                                              u"slide",  u"curling", u"flip",     u"swap"};

bool SameFolded(std::u16string_view a, std::u16string_view b) {
    return FoldWideString(a) == FoldWideString(b);
}

int32_t TextToInt(const WideString& text, int32_t defaultValue) {
    return WideToByteString(text).ToIntDef(defaultValue);
}

double TextToFloat(const WideString& text, double defaultValue) {
    return WideToByteString(text).ToFloatDef(0, INT32_MAX, defaultValue);
}

} // namespace

// ---- flag strings and kind readers

int32_t CheckFlags(std::u16string_view text) {
    // "111" is all, "000" is none and "101" is some. An empty text has nothing set and counts as
    // none.
    if (text.empty())
        return kCheckedNone;
    const bool first = text[0] == u'1';
    const std::u16string_view rest = text.substr(1);
    if (first && rest.find(u'0') == std::u16string_view::npos)
        return kCheckedAll;
    if (!first && rest.find(u'1') == std::u16string_view::npos)
        return kCheckedNone;
    return kCheckedSome;
}

int32_t StdIndexOfName(std::u16string_view name) {
    const WideString folded = FoldWideString(name);
    // The built-in names are tried before the kind names; "Mosaic" is folded and gives 8, an
    // unknown name -1.
    for (size_t i = 0; i < std::size(kBuiltInNames); ++i)
        if (folded == kBuiltInNames[i])
            return kBuiltInCodes[i];
    for (size_t code = 0; code < std::size(kKindNames); ++code)
        if (!kKindNames[code].empty() && folded == kKindNames[code])
            return int32_t(code);
    return -1;
}

namespace {

// Appends one boolean per character position ("1" sets it); returns how many were set.
int32_t AddFlags(TVrxEffect& effect, const WideString& text, std::initializer_list<int> positions) {
    int32_t set = 0;
    for (int position : positions) {
        // A position past the end of a short text reads as off, so Booleans still receives one
        // entry for each position and readers can index it without looking at the text.
        const bool on = size_t(position) < text.size() && text[size_t(position)] == u'1';
        effect.Booleans.push_back(on);
        set += on;
    }
    return set;
}

// Exactly "1" is true and exactly "0" false.
bool BoolValue(const TEffectProp* prop, std::u16string_view key, bool defaultValue) {
    const WideString text = prop->GetValueText(key);
    // A missing or any other text gives the default.
    return text == u"1" ? true : text == u"0" ? false : defaultValue;
}

int32_t IntValue(const TEffectProp* prop, std::u16string_view key, int32_t defaultValue) {
    return TextToInt(prop->GetValueText(key), defaultValue);
}

double RealValue(const TEffectProp* prop, std::u16string_view key, double defaultValue) {
    return TextToFloat(prop->GetValueText(key), defaultValue);
}

// A Windows colour value with red and blue exchanged.
int32_t SwapRedBlue(int32_t color) {
    const uint32_t c = uint32_t(color);
    // 0x0000FF becomes 0xFF0000; green and the top byte stay in place. The work is done unsigned
    // so that the shifts are free of sign effects.
    return int32_t((c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu));
}

} // namespace

namespace {

// The effect when at least one variant is allowed, else nil.
TRef<TVrxEffect> WithVariants(TRef<TVrxEffect> effect, int32_t variants) {
    // No allowed variant means that there is nothing to draw, so the caller gets nil instead of an
    // effect with an empty choice.
    if (variants == 0)
        return {};
    effect->VariantCount = variants;
    return effect;
}

WideString Action(const TEffectProp* prop) {
    return prop->GetValueText(u"action");
}

WideString Direction(const TEffectProp* prop) {
    return prop->GetValueText(u"direction");
}

} // namespace

TRef<TVrxEffect> ReadDissolve(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectDissolve);
    effect->Booleans.push_back(BoolValue(prop, u"checked", true));
    // The single flag doubles as the variant count: 1 when checked, 0 when not.
    return WithVariants(effect, effect->Booleans[0]);
}

TRef<TVrxEffect> ReadHourhand(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectHourhand);
    // Each set action can go with each set direction, so the counts are multiplied: two actions
    // and three directions make 6 variants. A group without a set flag makes the product 0 and
    // thereby the whole effect nil.
    const int32_t variants =
        AddFlags(*effect, Action(prop), {0, 1}) * AddFlags(*effect, Direction(prop), {0, 1, 2, 3, 4, 5, 6, 7, 8});
    effect->Reals = {float(RealValue(prop, u"offset", 0))};
    effect->SetSmoothness(RealValue(prop, u"smoothline", 0.35));
    return WithVariants(effect, variants);
}

TRef<TVrxEffect> ReadShapes(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectShapes);
    const int32_t variants = AddFlags(*effect, Action(prop), {0, 1}) * AddFlags(*effect, Direction(prop), {0, 1, 2});
    effect->Integers = {IntValue(prop, u"centerx", 50), IntValue(prop, u"centery", 50)};
    effect->SetSmoothness(RealValue(prop, u"smoothline", 0));
    return WithVariants(effect, variants);
}

TRef<TVrxEffect> ReadDirections8(const TEffectProp* prop, int32_t kind) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kind);
    // Eight independent directions, with one variant for each set flag.
    const int32_t variants = AddFlags(*effect, Direction(prop), {0, 1, 2, 3, 4, 5, 6, 7});
    effect->SetSmoothness(RealValue(prop, u"smoothline", 0));
    return WithVariants(effect, variants);
}

TRef<TVrxEffect> ReadMosaic(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectMosaic);
    effect->Booleans.push_back(BoolValue(prop, u"checked", true));
    effect->Integers = {IntValue(prop, u"cols", 1), IntValue(prop, u"rows", 1), IntValue(prop, u"appearence", 0)};
    return WithVariants(effect, effect->Booleans[0]);
}

TRef<TVrxEffect> ReadDirections4(const TEffectProp* prop, int32_t kind) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kind);
    // The first two characters are exchanged on reading: "1000" sets Booleans[1] and "0100" sets
    // Booleans[0]. ReadFlip and ReadSwap use the same order.
    return WithVariants(effect, AddFlags(*effect, Direction(prop), {1, 0, 2, 3}));
}

TRef<TVrxEffect> ReadCurling(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectCurling);
    // The directions come from the definition itself, never from a slide's own value.
    const TEffectProp* definition = prop->Definition() ? prop->Definition() : prop;
    const WideString own = TIniItem::GetString(definition->Block()->FindItem(u"direction"));
    // The direction text is read backwards: its eighth character supplies the first of the
    // direction booleans.
    const int32_t variants = AddFlags(*effect, Action(prop), {0, 1}) * AddFlags(*effect, own, {7, 6, 5, 4, 3, 2, 1, 0});
    effect->Booleans.push_back(BoolValue(prop, u"usecolor", false));
    effect->Booleans.push_back(BoolValue(prop, u"usevolume", false));
    // A stored colour of 255 comes out as 16711680.
    effect->Integers = {IntValue(prop, u"pipe", 1), SwapRedBlue(IntValue(prop, u"color", 0))};
    effect->Reals = {float(RealValue(prop, u"radius", 0)), float(RealValue(prop, u"3dvolume", 0.125))};
    return WithVariants(effect, variants);
}

TRef<TVrxEffect> ReadFlip(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectFlip);
    const int32_t variants = AddFlags(*effect, Direction(prop), {1, 0, 2, 3});
    effect->Booleans.push_back(BoolValue(prop, u"spin_center", false));
    effect->Booleans.push_back(BoolValue(prop, u"nonlinear_speed", false));
    effect->Reals = {float(RealValue(prop, u"3dvolume", 0.5))};
    return WithVariants(effect, variants);
}

TRef<TVrxEffect> ReadSwap(const TEffectProp* prop) {
    TRef<TVrxEffect> effect = MakeRef<TVrxEffect>(kEffectSwap);
    const int32_t variants = AddFlags(*effect, Direction(prop), {1, 0, 2, 3});
    effect->Reals = {float(RealValue(prop, u"depth", 4)), float(RealValue(prop, u"distance", 1)),
                     float(RealValue(prop, u"angle", 60))};
    return WithVariants(effect, variants);
}

// Chooses the reader by code. The built-in codes 0, 1 and 3 have no reader and give nil, as do
// unknown codes and a missing property.
TRef<TVrxEffect> ReadStdEffect(int32_t stdIndex, const TEffectProp* prop) {
    if (!prop)
        return {};
    switch (stdIndex) {
    case 2:
        return ReadDissolve(prop);
    case 4:
        return ReadHourhand(prop);
    case 5:
        return ReadShapes(prop);
    case 6:
        return ReadDirections8(prop, kEffectGates);
    case 7:
        return ReadDirections8(prop, kEffectPage);
    case 8:
        return ReadMosaic(prop);
    case 9:
        return ReadDirections4(prop, kEffectPush);
    case 10:
        return ReadDirections4(prop, kEffectSlide);
    case 11:
        return ReadCurling(prop);
    case 12:
        return ReadFlip(prop);
    case 13:
        return ReadSwap(prop);
    default:
        return {};
    }
}

// ---- TEffectProp

void TEffectProp::Create(TIniObject* block, TVRXEffectManager* manager) {
    ZV_ASSERT(block && manager);
    FBlock = TRef<TIniObject>::Share(block);
    FManager = manager;
    Reload();
}

void TEffectProp::Reload() {
    // The cached answer must be dropped first, since the block's value may have changed and
    // IsReference is asked on the next lines.
    FReferenceState = 0;
    FOptionKeys = TCommaList();
    // This has to be known before Definition is called: Definition gives nil for a broken chain,
    // which keeps the recursive getters from running in circles.
    FChainBroken = IsReference() && !FManager->IsReferenceChainSound(FBlock.get());
    if (FChainBroken)
        WriteLogLine("A transition refers to itself or to a nameless definition: a cut instead");
    // A definition lists its option keys under "key". A reference takes those of its definition,
    // or just "checked" when its name leads to no catalogue child.
    if (!IsReference())
        FOptionKeys.ParseWide(TIniItem::GetString(FBlock->FindItem(u"key")), ',');
    else if (const TEffectProp* definition = Definition())
        FOptionKeys = definition->GetOptionKeys();
    else
        FOptionKeys.ParseWide(u"checked", ',');
}

bool TEffectProp::IsReference() const {
    // 0 means not yet determined, 1 a reference and -1 a definition, so the value is compared once
    // per Reload.
    if (FReferenceState == 0)
        FReferenceState = FBlock->Value().CompareWideNoCase(u"AnEffect") == 0 ? 1 : -1;
    return FReferenceState > 0;
}

WideString TEffectProp::GetName() const {
    // For a reference this is the name it points to, not the name of its own block. The result is
    // folded and can be compared directly with lower-case literals.
    return FoldWideString(IsReference() ? TIniItem::GetString(FBlock->FindItem(u"ref"))
                                        : TIniItem::GetName(FBlock.get()));
}

TEffectProp* TEffectProp::Definition() const {
    // Nil has three causes: this is itself a definition, the chain is broken, or the catalogue has
    // no child of that name. In the last case callers treat the name as a built-in or kind name.
    if (!IsReference() || FChainBroken)
        return nullptr;
    return FManager->FindChild(TIniItem::GetString(FBlock->FindItem(u"ref")));
}

WideString TEffectProp::GetKindName() const {
    if (!IsReference())
        return TIniItem::GetString(FBlock.get());
    const TEffectProp* definition = Definition();
    // A chain of references is followed to the definition at its end; an unresolved reference
    // yields its own text, such as "quick".
    return definition ? definition->GetKindName() : TIniItem::GetString(FBlock->FindItem(u"ref"));
}

int32_t TEffectProp::GetStdIndex() const {
    if (!IsReference())
        return TIniItem::GetInteger(FBlock->FindItem(u"stdidx"), -1);
    // A broken chain is drawn as "quick", code 3, in line with the message written by Reload.
    if (FChainBroken)
        return StdIndexOfName(u"quick");
    if (const TEffectProp* definition = Definition())
        return definition->GetStdIndex();
    const int32_t code = StdIndexOfName(GetName());
    // An unresolved reference keeps a built-in code, and anything else falls back to 2: "default"
    // stays 0, while "mosaic" without a catalogue child gives 2 and not 8.
    return code == 0 || code == 1 || code == 3 ? code : 2;
}

TIniItem* TEffectProp::GetItem(std::u16string_view key, bool create) const {
    // Definitions share one time, kept in the catalogue. Changing the item returned for "time" on
    // one definition therefore changes it for the others too.
    TIniList* list =
        !IsReference() && SameFolded(key, u"time") ? static_cast<TIniList*>(FManager->GetCatalogue()) : FBlock.get();
    return create ? list->AddItem(key) : list->FindItem(key);
}

WideString TEffectProp::GetValueText(std::u16string_view key) const {
    if (!IsReference())
        return SameFolded(key, u"time") ? FManager->GetCatalogueTimeText() : TIniItem::GetString(FBlock->FindItem(key));
    const TEffectProp* definition = Definition();
    // The caption belongs to the definition, so one stored in the reference itself is ignored.
    if (SameFolded(key, u"caption"))
        return definition ? definition->GetValueText(key) : WideString();
    // An item that exists but is empty still wins over the definition's value.
    if (const TIniItem* own = FBlock->FindItem(key))
        return TIniItem::GetString(own);
    if (definition)
        return definition->GetValueText(key);
    // An unresolved reference falls back to the catalogue's own items, which is how it gets the
    // common time.
    return TIniItem::GetString(FManager->GetCatalogue()->FindItem(key));
}

int32_t TEffectProp::CheckState() const {
    // Without option keys only the plain "checked" value counts, and it must be exactly "1".
    if (FOptionKeys.Count() == 0)
        return GetValueText(u"checked") == u"1" ? kCheckedAll : kCheckedNone;
    int32_t result = kCheckedAll;
    for (int i = 0; i < FOptionKeys.Count(); ++i) {
        const int32_t state = CheckFlags(GetValueText(FOptionKeys.GetString(i)));
        // A variant takes one choice from each key, so a single key with nothing set rules out all
        // of them. Keys "11" and "01" give some; "11" and "00" give none.
        if (state == kCheckedNone)
            return kCheckedNone;
        if (state == kCheckedSome)
            result = kCheckedSome;
    }
    return result;
}

int32_t TEffectProp::GetTime() const {
    if (!IsReference())
        return FManager->GetCatalogueTime();
    if (FChainBroken)
        return 0;
    const WideString name = GetName();
    // The default transition takes the catalogue's time as long as something in the catalogue can
    // be chosen; otherwise it lasts 0.
    if (name == u"default")
        return FManager->AnyEntryChecked() ? FManager->GetCatalogueTime() : 0;
    if (name == u"quick")
        return 0;
    if (name == u"defowntime") {
        if (!FManager->AnyEntryChecked())
            return 0;
        if (const TIniItem* own = FBlock->FindItem(u"time"))
            return TIniItem::GetInteger(own, 0);
        // Asking for the time stores it: the catalogue's value is written into the reference, so a
        // later change of the catalogue's time no longer affects this one.
        TIniItem::SetString(FBlock->AddItem(u"time"), FManager->GetCatalogueTimeText());
        return FManager->GetCatalogueTime();
    }
    // A name that is neither a child nor a built-in or kind name is drawn as a cut. Otherwise,
    // without a time of its own, the definition's (the catalogue's) counts, as for the drawn
    // transition.
    if (!Definition() && StdIndexOfName(name) < 0)
        return 0;
    return TextToInt(GetValueText(u"time"), 0);
}

const TEffectProp& TEffectProp::Source() const {
    // The variant items and the name used for sections are those of the definition, even when the
    // question is put to a reference.
    const TEffectProp* definition = Definition();
    return definition ? *definition : *this;
}

TCommaList TEffectProp::VariantKeys() const {
    TCommaList keys;
    const WideString field = GetValueText(u"sectionfield");
    // A "sectionfield" of "checked" means that there are no variant keys, and the result stays
    // empty.
    if (!SameFolded(field, u"checked"))
        keys.ParseWide(field, ',');
    return keys;
}

int32_t TEffectProp::VariantCount() const {
    if (!SameFolded(GetKindName(), u"custom"))
        return 0;
    const TCommaList keys = VariantKeys();
    // Each key contributes the length of its flag text: "110" and "01" give 3 x 2 = 6, set or not.
    // No keys give 1, and an empty text gives 0 and ends the loop.
    int64_t count = 1;
    for (int i = 0; i < keys.Count() && count > 0; ++i) {
        count *= int64_t(GetValueText(keys.GetString(i)).size());
        // Tested after each factor, so the count is at most 65536 before the next multiplication
        // and cannot overflow 64 bits.
        if (count > kMaxVariants) {
            GetLog()->Write(u"Transition "
                            " + GetName() + u"
                            " has too many variants");
            return 0;
        }
    }
    return int32_t(count);
}

bool TEffectProp::VariantDigits(int32_t variant, std::vector<int32_t>& digits) const {
    const TCommaList keys = VariantKeys();
    if (variant < 0 || variant >= VariantCount())
        return false;
    digits.assign(size_t(keys.Count()), 0);
    // The variant number is read with a different base for each key, the last key changing
    // fastest. For lengths 3 and 2, variant 4 gives digits 2 and 0. No base is 0 here, because an
    // empty text makes VariantCount 0 and the range test above fails.
    for (int i = keys.Count() - 1; i >= 0; --i) {
        const int32_t radix = int32_t(GetValueText(keys.GetString(i)).size());
        digits[size_t(i)] = variant % radix;
        variant /= radix;
    }
    return true;
}

bool TEffectProp::IsVariantChecked(int32_t variant) const {
    const TCommaList keys = VariantKeys();
    // Without keys there is one variant: a reference counts as checked, and a definition asks its
    // own flags.
    if (keys.Count() == 0)
        return IsReference() || CheckState() != kCheckedNone;
    std::vector<int32_t> digits;
    if (!VariantDigits(variant, digits))
        return false;
    // The variant is allowed when each key has "1" at the position its digit selects.
    for (int i = 0; i < keys.Count(); ++i)
        if (GetValueText(keys.GetString(i))[size_t(digits[size_t(i)])] != u'1')
            return false;
    return true;
}

TIniItem* TEffectProp::GetSlideItem(int32_t variant) const {
    TIniObject* block = Source().Block();
    const TCommaList keys = VariantKeys();
    if (keys.Count() == 0) {
        if (variant != 0)
            return nullptr;
        if (TIniItem* item = block->FindItem(u"slide_1"))
            return item;
        // The single variant's item is created on demand and holds the definition's name, which
        // GetSubSection then uses as the section name.
        TIniItem* item = block->AddItem(u"slide_1");
        TIniItem::SetString(item, TIniItem::GetName(block));
        return item;
    }
    std::vector<int32_t> digits;
    if (!VariantDigits(variant, digits))
        return nullptr;
    WideString name = u"slide";
    for (int i = 0; i < keys.Count(); ++i) {
        // Each key adds a group with one "1": digits 2 and 0 for lengths 3 and 2 make
        // "slide_001_10". Items of this form are looked up but not created.
        WideString group(GetValueText(keys.GetString(i)).size(), u'0');
        group[size_t(digits[size_t(i)])] = u'1';
        name += u"_" + group;
    }
    return block->FindItem(name);
}

namespace {

TIniSection* ProjectSection(TIniFile* project, const WideString& name, bool create) {
    TIniSection* section = project->FindSection(name);
    // An existing section is returned in either case; create matters when there is none.
    return section || !create ? section : project->AddSection(name);
}

} // namespace

TIniSection* TEffectProp::GetEffectSection(bool create) const {
    return ProjectSection(FManager->GetIniFile(), u"effect_" + TIniItem::GetName(Source().Block()), create);
}

TIniSection* TEffectProp::GetSubSection(int32_t variant, bool create) const {
    const WideString value = TIniItem::GetString(GetSlideItem(variant));
    // The item's text selects the section, so several variants can share one by holding the same
    // text.
    return value.empty() ? nullptr : ProjectSection(FManager->GetIniFile(), u"effect_" + value, create);
}

TRef<TIniSection> TEffectProp::GetCustomSection(int32_t variant) const {
    const TIniSection* sub = GetSubSection(variant, true);
    if (!sub)
        return {};
    // The settings are written into a copy, so the section in the project keeps its content and
    // the caller owns the result.
    TRef<TIniSection> copy(static_cast<TIniSection*>(sub->Clone()));
    TIniObject* container = GetRootContainer(copy.get());
    const TCommaList variantKeys = VariantKeys();
    // The properties are items of the definition's block, so its item count is a natural limit for
    // a huge "userprops" value.
    const int32_t count = std::min(IntValue(this, u"userprops", 0), Source().Block()->Count());
    for (int32_t k = 1; k <= count; ++k) {
        const WideString key = u"prop" + IntToStr(k);
        const WideString description = GetValueText(key);
        if (description.empty())
            continue;
        TCommaList fields;
        fields.ParseWide(description, ';');
        // A description such as "id:speed;min:1" names the property "speed".
        const WideString property = FindFieldValue(fields, u"id");
        bool isVariantKey = false;
        for (int i = 0; i < variantKeys.Count() && !isVariantKey; ++i)
            isVariantKey = variantKeys.GetString(i) == property;
        // The value of a variant key is a flag text over all variants and not a setting of this
        // one, so it is not passed on.
        if (property.empty() || isVariantKey)
            continue;
        // The container receives both the description and the current value, which a reference may
        // have overridden.
        container->WriteString(key, description);
        container->WriteString(property, GetValueText(property));
    }
    WriteBackground(copy.get());
    return copy;
}

void TEffectProp::WriteBackground(TIniSection* copy) const {
    const auto copyKey = [&](std::u16string_view key, const char16_t* fallback) {
        // A present value wins, then the fallback; without a fallback the copy keeps what it
        // already has under the key.
        const WideString value = GetValueText(key);
        if (!value.empty())
            copy->WriteString(key, value);
        else if (fallback)
            copy->WriteString(key, fallback);
    };
    // Written before the switch because style 4 replaces it with the property's own value or "3".
    copy->WriteString(u"CustomEffBg", u"0");
    const int32_t style = IntValue(this, u"bstyle", 0);
    // A style outside 1 to 4 leaves the copy's "bstyle" as it is, and the switch adds no colours
    // or picture either.
    if (style >= 1 && style <= 4)
        copy->WriteString(u"bstyle", IntToStr(style));
    switch (style) {
    case 1:
        copyKey(u"bcolor", u"0");
        break;
    case 2:
        copyKey(u"bfn", nullptr);
        copyKey(u"bsize", u"100");
        break;
    case 3:
        copyKey(u"bcolor1", u"16711680");
        copyKey(u"bcolor2", u"0");
        copyKey(u"bcolorStyle", u"1");
        break;
    case 4:
        copyKey(u"CustomEffBg", u"3");
        break;
    }
    copyKey(u"TransparentBg", u"0");
    copy->WriteString(u"CoverMode", u"1");
    // The size is the manager's, whatever the copied section held.
    copy->WriteString(u"opt_scr_width", IntToStr(FManager->GetWidth()));
    copy->WriteString(u"opt_scr_height", IntToStr(FManager->GetHeight()));
}

namespace {

bool IsVariantItem(const TIniItem* item) {
    return item && item->HasName() && TIniItem::GetName(item).starts_with(u"slide_");
}

// The list's variant items, taken out of it.
std::vector<TRef<TIniItem>> ExtractVariantItems(TIniList* list) {
    std::vector<TRef<TIniItem>> items;
    // Backwards, because taking an item out shifts the ones behind it. Inserting at the front of
    // the result restores the original order.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (IsVariantItem(list->Item(i)))
            items.emplace(items.begin(), list->Extract(i));
    return items;
}

} // namespace

bool TEffectProp::Editable() const {
    if (!FManager->ReadOnly())
        return true;
    GetLog()->Write(u"Transition \"" + GetName() + u"\" is read-only");
    return false;
}

void TEffectProp::NotifyChanged() {
    Changed();
    FManager->Changed();
}

bool TEffectProp::Assign(const TEffectProp* other, bool copyVariants) {
    if (!other || other == this || !Editable())
        return false;
    std::vector<TRef<TIniItem>> ownVariants;
    // The own variant items are set aside first, since assigning the block replaces its content.
    // Afterwards the other's variants are removed and the own ones put back at the end.
    if (!copyVariants)
        ownVariants = ExtractVariantItems(FBlock.get());
    FBlock->Assign(other->Block());
    if (!copyVariants) {
        ExtractVariantItems(FBlock.get());
        for (TRef<TIniItem>& item : ownVariants)
            FBlock->Add(item.Detach());
    }
    // The value tells definitions from references, so it is taken over only between two
    // definitions.
    if (!IsReference() && !other->IsReference())
        FBlock->SetValueBytes(other->Block()->Value());
    // Option keys and chain state come from the block, so they are refreshed before anybody is
    // told of the change.
    Reload();
    NotifyChanged();
    return true;
}

bool TEffectProp::Rename(std::u16string_view name, std::u16string_view value) {
    if (!Editable())
        return false;
    TIniItem::SetName(FBlock.get(), name);
    // The new value may turn a definition into a reference or back, which Reload then picks up.
    TIniItem::SetString(FBlock.get(), value);
    Reload();
    // A new name can hide a built-in or uncover one, so the list of missing built-ins has to be
    // rebuilt.
    FManager->ChildrenRenamed();
    NotifyChanged();
    return true;
}

// ---- TVRXEffectManager

void TVRXEffectManager::Create(TIniFile* project, int32_t width, int32_t height) {
    ZV_ASSERT_MSG(project, "There is no IniFile for EffectRuller");
    FProject = TRef<TIniFile>::Share(project);
    // A side of 0 or less in the project is damaged and reads as the default too.
    auto side = [project](int32_t given, std::u16string_view key, int32_t fallback) {
        if (given > 0)
            return given;
        const int32_t stored = project->ReadInteger(u"Main", key, fallback);
        return stored > 0 ? stored : fallback;
    };
    // A positive argument wins over the project's value; 0 or less asks for the stored one.
    FWidth = side(width, u"opt_scr_width", 1920);
    FHeight = side(height, u"opt_scr_height", 1080);
}

int32_t TVRXEffectManager::GetSlideCount() const {
    return FProject->ReadInteger(u"Times", u"opt_slidescount", 0);
}

TIniObject* TVRXEffectManager::GetCatalogue() {
    // A plain pointer into the project, which stays the owner. If the project drops the object,
    // ClearCaches must run before the next call.
    if (FCatalogue)
        return FCatalogue;
    TIniSection* main = ProjectSection(FProject.get(), u"Main", true);
    FCatalogue = main->FindObjectOfType(u"TheEffect", u"AnEffect");
    if (!FCatalogue) {
        FCatalogue = New<TIniObject>(main, u"TheEffect", u"AnEffect");
        // A new catalogue starts with a time of 2000, so definitions have one to share from the
        // beginning.
        TIniItem::SetInteger(FCatalogue->AddItem(u"time"), kDefaultCatalogueTime);
    }
    return FCatalogue;
}

int32_t TVRXEffectManager::CatalogueCount(bool withBuiltIns) {
    const TObjectList* children = GetCatalogue()->Objects();
    const int32_t count = children ? children->Count() : 0;
    // The built-ins without a child of their own are numbered after the children, and
    // GetCatalogueEntry uses the same numbering.
    return count + (withBuiltIns ? int32_t(MissingBuiltIns().size()) : 0);
}

TEffectProp* TVRXEffectManager::GetCatalogueEntry(int32_t index) {
    const int32_t children = CatalogueCount(false);
    if (index < 0)
        return nullptr;
    // With 5 children, index 6 is the second missing built-in; an index past those gives nil.
    if (index >= children) {
        const std::vector<TEffectProp*>& builtIns = MissingBuiltIns();
        return size_t(index - children) < builtIns.size() ? builtIns[size_t(index - children)] : nullptr;
    }
    // Grown to the full number of children before the reference below is taken. Creating a
    // property can come back here for its definition, and a resize at that point would leave the
    // reference dangling.
    if (FEntries.size() < size_t(children))
        FEntries.resize(size_t(children));
    TRef<TEffectProp>& entry = FEntries[size_t(index)];
    if (!entry)
        entry = CreateProp(static_cast<TIniObject*>(GetCatalogue()->Objects()->GetObject(index)));
    return entry.get();
}

int32_t TVRXEffectManager::IndexOfName(std::u16string_view name) {
    const WideString folded = FoldWideString(name);
    const TObjectList* children = GetCatalogue()->Objects();
    // The first child with the name wins; later ones of the same name cannot be reached by name.
    for (int32_t i = 0; children && i < children->Count(); ++i)
        if (FoldWideString(TIniItem::GetName(children->GetObject(i))) == folded)
            return i;
    return -1;
}

// Works on the blocks alone because Reload calls it while a property is still being set up. A
// chain is sound when it reaches a definition or a name outside the catalogue.
bool TVRXEffectManager::IsReferenceChainSound(const TIniObject* block) {
    const TIniObject* step = block;
    for (int32_t length = 0; length < kMaxReferenceChain; ++length) {
        const int32_t index = IndexOfName(TIniItem::GetString(step->FindItem(u"ref")));
        if (index < 0)
            return true;
        const auto* next = static_cast<const TIniObject*>(GetCatalogue()->Objects()->GetObject(index));
        // Catches a loop through the starting block: with A referring to B and B to A, the second
        // step is back at A.
        if (next == block || TIniItem::GetName(next).empty())
            return false;
        if (!HasType(next, u"AnEffect"))
            return true;
        step = next;
    }
    // Running out of steps also covers a loop that does not contain the starting block, which the
    // test above would not notice.
    return false;
}

TEffectProp* TVRXEffectManager::FindChild(std::u16string_view name) {
    const int32_t index = IndexOfName(name);
    return index >= 0 ? GetCatalogueEntry(index) : nullptr;
}

TEffectProp* TVRXEffectManager::FindEntryByName(std::u16string_view name) {
    if (TEffectProp* child = FindChild(name))
        return child;
    // Called for its side effect: it creates the built-ins that are searched next.
    MissingBuiltIns();
    const WideString folded = FoldWideString(name);
    for (const TRef<TEffectProp>& builtIn : FBuiltIns)
        if (builtIn->GetName() == folded)
            return builtIn.get();
    return nullptr;
}

const std::vector<TEffectProp*>& TVRXEffectManager::MissingBuiltIns() {
    if (!FBuiltInsMade) {
        FBuiltInsMade = true;
        // The blocks live in a section of their own outside the project, so the built-ins are not
        // stored with it.
        FBuiltInBlocks = MakeRef<TIniSection>();
        for (size_t i = 0; i < std::size(kBuiltInNames); ++i) {
            const WideString name(kBuiltInNames[i]);
            auto* block = New<TIniObject>(FBuiltInBlocks.get(), name, name);
            block->WriteString(u"caption", name);
            TIniItem::SetInteger(block->AddItem(u"stdidx"), kBuiltInCodes[i]);
            block->WriteString(u"group", i < 2 ? u"GroupFromProjectOptions" : u"GroupBasic");
            block->WriteString(u"islocal", u"1");
            FBuiltIns.push_back(CreateProp(block));
        }
    }
    // The built-ins are made once, but which of them are missing depends on the children's names
    // and is worked out again after a rename or removal.
    if (!FMissingKnown) {
        FMissingKnown = true;
        FMissingBuiltIns.clear();
        for (const TRef<TEffectProp>& builtIn : FBuiltIns)
            if (IndexOfName(TIniItem::GetName(builtIn->Block())) < 0)
                FMissingBuiltIns.push_back(builtIn.get());
    }
    return FMissingBuiltIns;
}

TEffectProp* TVRXEffectManager::GetSlideEntry(int32_t index) {
    if (index < 0 || index >= GetSlideCount())
        return nullptr;
    // Grows just as far as the slide asked for, so a large slide count alone takes no memory.
    if (FSlides.size() <= size_t(index))
        FSlides.resize(size_t(index) + 1);
    TRef<TEffectProp>& entry = FSlides[size_t(index)];
    // A slide without a section leaves the place empty and is looked up again on the next call.
    if (!entry)
        entry = MakeSlideEntry(index);
    return entry.get();
}

TRef<TEffectProp> TVRXEffectManager::MakeSlideEntry(int32_t index) {
    // Sections count from 1: index 0 is "Slide1".
    TIniSection* section = FProject->FindSection(u"Slide" + IntToStr(index + 1));
    if (!section)
        return {};
    TIniObject* block = section->FindObjectOfType(u"TheEffect", u"AnEffect");
    if (!block) {
        // A slide without a transition gets a reference to "default", written into the project's
        // section.
        block = New<TIniObject>(section, u"TheEffect", u"AnEffect");
        block->WriteString(u"ref", u"default");
    }
    return CreateProp(block);
}

int32_t TVRXEffectManager::GetSlideEffectTime(int32_t index) {
    const TEffectProp* entry = GetSlideEntry(index);
    return entry ? entry->GetTime() : 0;
}

int32_t TVRXEffectManager::GetCatalogueTime() {
    return TIniItem::GetInteger(GetCatalogue()->FindItem(u"time"), 0);
}

WideString TVRXEffectManager::GetCatalogueTimeText() {
    return TIniItem::GetString(GetCatalogue()->FindItem(u"time"));
}

bool TVRXEffectManager::AnyEntryChecked() {
    const int32_t count = CatalogueCount(true);
    // Stops at the first entry with anything set; built-ins without a child are asked as well.
    for (int32_t i = 0; i < count; ++i)
        if (GetCatalogueEntry(i)->CheckState() != kCheckedNone)
            return true;
    return false;
}

void TVRXEffectManager::ClearCaches() {
    // Property objects handed out earlier must not be used after this, unless the caller holds a
    // reference of its own. The list of missing built-ins consists of plain pointers into
    // FBuiltIns and has to go with it.
    FEntries.clear();
    FSlides.clear();
    FBuiltIns.clear();
    FMissingBuiltIns.clear();
    FBuiltInBlocks.Reset();
    FBuiltInsMade = false;
    FMissingKnown = false;
    FCatalogue = nullptr;
}

TRef<TEffectProp> TVRXEffectManager::CreateProp(TIniObject* block) {
    return MakeRef<TEffectProp>(block, this);
}

void TVRXEffectManager::ChildrenRenamed() {
    FMissingKnown = false;
}

bool TVRXEffectManager::RemoveEntry(TEffectProp* definition) {
    const TObjectList* children = GetCatalogue()->Objects();
    int32_t index = -1;
    for (int32_t i = 0; definition && children && i < children->Count(); ++i)
        if (children->GetObject(i) == definition->Block())
            index = i;
    if (index < 0)
        return false;
    if (FReadOnly) {
        GetLog()->Write(u"The transition catalogue is read-only");
        return false;
    }
    TIniObject* block = definition->Block();
    // Held until the end of the function, so the block outlives the erased entry.
    TRef<TIniItem> removed(block->Parent()->Extract(block->Index()));
    // The cache is indexed like the children, so the same place must go from both, or later
    // entries would answer for the wrong child.
    if (size_t(index) < FEntries.size())
        FEntries.erase(FEntries.begin() + index); // may free the definition
    ChildrenRenamed();
    Changed();
    return true;
}

TIniObject* FindVideoClip(const TIniList* list, std::u16string_view clipGuid) {
    if (!list)
        return nullptr;
    // Looks at the list's own objects and does not descend, unlike ContainsVideoClip.
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object))
        if (HasType(object, u"VideoClip") && HasClipGuid(object, clipGuid))
            return object;
    return nullptr;
}

TIniObject* FindRootContainer(const TIniList* list) {
    if (!list)
        return nullptr;
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object))
        if (HasType(object, u"Root"))
            return object;
    return nullptr;
}

TIniObject* GetRootContainer(TIniList* list) {
    if (!list)
        return nullptr;
    TIniObject* root = FindRootContainer(list);
    // Creates the container when it is missing, so a list that is not nil gives a container to
    // write into.
    return root ? root : New<TIniObject>(list, u"Container", u"Root");
}

bool ContainsVideoClip(const TIniList* list, std::u16string_view clipGuid) {
    if (!list)
        return false;
    for (TIniObject* object = list->FirstObject(); object; object = list->NextObject(object)) {
        // Key points are skipped together with everything inside them.
        if (HasType(object, u"KeyPoint"))
            continue;
        // An empty GUID matches any video.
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
    // In increasing order, so the first slide that contains the clip decides.
    for (int32_t k : SlideSectionNumbers(project, count)) {
        if (!ContainsVideoClip(project->FindSection(u"Slide" + IntToStr(k)), clipGuid))
            continue;
        // The first slide starts at 0. Slide k reads the position with index k - 1, so slide 3
        // uses index 2; a missing position reads as 0, while -1 is kept for a clip that was not
        // found.
        return k == 1 ? 0 : TIniItem::GetFloat(times->FindIndexedItem(u"opt_synchpos", k - 1), 0);
    }
    return -1;
}

WideString MakeObjectPathKey(std::u16string_view name, int32_t number) {
    // "Logo" with number 3 becomes "3:Logo".
    return IntToStr(number) + u":" + WideString(name);
}

WideString TextAfterFirstColon(std::u16string_view text) {
    const size_t colon = text.find(u':');
    // Cutting at the first colon keeps colons within the name: "3:a:b" gives "a:b". A text without
    // a colon gives an empty one.
    return colon == std::u16string_view::npos ? WideString() : WideString(text.substr(colon + 1));
}

WideString FindFieldValue(const TCommaList& fields, std::u16string_view name) {
    for (int i = 0; i < fields.Count(); ++i) {
        const WideString field = fields.GetString(i);
        const size_t colon = field.find(u':');
        // The name must match exactly, including case, and the first match wins. For the name
        // "id", the field "id:a:b" returns "a:b"; a field without a colon is passed over.
        if (colon != WideString::npos && std::u16string_view(field).substr(0, colon) == name)
            return field.substr(colon + 1);
    }
    return WideString();
}
