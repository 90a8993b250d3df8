/*
 * Turns the text of a modifier block into a runnable expression and computes the number that
 * replaces an animated value. Compile settles the destination first, then hands the expression to
 * the parser, which calls back into ResolveIdentifier for the names it meets; the getters made
 * there tie the commands to the owner's fields and group times. Evaluate runs the stored commands
 * on the modifier's own stack, so it depends on an earlier Compile. Parameter descriptions are
 * read from the same block on first use.
 */
#include "show/zvVrxObjectMods.h"

#include "base/zvCaseFolding.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "show/zvCalcSplines.h"
#include "show/zvVrxObjectProps.h"
#include "text/zvTextParams.h"

#include <array>

namespace {

// Tests the last letter alone, so "Weight" passes as well as "Pos.T"; ResolveIdentifier still has
// to check the rest of the name.
bool EndsInT(std::u16string_view text) {
    return !text.empty() && (text.back() == u'T' || text.back() == u't');
}

// The getter of a field, or of a group's time for field -1.
TRef<TParamGetter> PathGetter(TVrxObjectProps* props, int group, int field) {
    if (field >= 0)
        return MakeRef<TFieldGetter>(props, field);
    return MakeRef<TTimeGetter>(props, group);
}

// One "pinfo" text: "name: label; id: key; type: Int; range: min,max,default".
bool ParseParamInfo(const TByteString& text, TFilterParamInfo& info) {
    // Built on the first call and then shared. Slots follow the order of the names, so Get(0)
    // below is the name and Get(3) the range.
    static const TPListParser parser = [] {
        TPListParser p;
        int slot = 0;
        for (std::u16string_view name : {u"name", u"id", u"type", u"range"})
            p.AddName(name, slot++);
        return p;
    }();
    static constexpr std::array<std::u16string_view, 5> kTypes = {u"String", u"Int", u"Float", u"Color", u"Combo"};
    TByteStringList fields;
    parser.Parse(fields, text, ':', ';');
    const TByteString& type = fields.Get(2);
    // The kind is the position in kTypes, so that order must agree with the kParam constants:
    // "Int" gives 1. An unlisted type leaves -1 and the text is refused.
    int kind = -1;
    for (size_t i = 0; i < kTypes.size(); ++i)
        if (type.CompareWideNoCase(kTypes[i]) == 0)
            kind = int(i);
    if (kind < 0)
        return false;
    TCommaList range;
    if (kind == kParamNumber || kind == kParamFloat)
        range.Parse(fields.Get(3), ',');
    // For a type without numbers the range is still empty here and 0, 100, 0 are used. An Int with
    // "range: 1,10,5" gets minimum 1, maximum 10 and default 5.
    InitFilterParamInfo(info, fields.Get(1).ToWide(), fields.Get(0).ToWide(), uint8_t(kind), range.GetFloat(0, 0),
                        range.GetFloat(1, 100), range.GetFloat(2, 0));
    return true;
}

WideString Translated(std::u16string_view section, std::u16string_view text) {
    return TranslateText(section, text, text);
}

} // namespace

void TVrxObjectMod::Dispose() {
    FCommands.Clear();
    TObjectFilter::Dispose();
}

double TVrxObjectMod::Evaluate() {
    // Values left by an earlier run would otherwise count towards the single result expected
    // below.
    FStack.Count = 0;
    if (!RunCalcProgram(FCommands, FStack) || FStack.Count != 1)
        return 0;
    return FStack.Top;
}

bool TVrxObjectMod::Compile() {
    FTimeGetter.Reset();
    FCommands.Clear();
    const TByteString expression = TIniItem::GetValueBytes(Block()->FindItem(u"fn"));
    FDestination = TIniItem::GetString(Block()->FindItem(u"dst"));
    auto fail = [this](const WideString& reason) {
        GetLog()->Write(u"Modifier of \"" + FDestination + u"\": " + reason);
        return false;
    };
    // Has to come before compiling, because "T" and "value" in the expression are bound to this
    // group and field.
    if (!ParseFieldPath(FDestination, FDestinationGroup, FDestinationField))
        return fail(u"no such destination");
    if (expression.IsEmpty())
        return fail(u"no expression");
    if (expression.Length() > kMaxModExpressionLength)
        return fail(u"expression longer than " + IntToStr(kMaxModExpressionLength) + u" bytes");
    TExpressionParser parser;
    parser.Text = expression;
    const bool compiled =
        CompileExpression(parser, 0, expression.Length(), [this](const TByteString& text, int start, int length) {
            return ResolveIdentifier(text, start, length);
        });
    FCommands = std::move(parser.Commands);
    if (!compiled)
        return fail(WideString(CalcErrorText(parser.ErrorCode)) + u" " + parser.ErrorText + u" in \"" +
                    expression.ToWide() + u"\"");
    return true;
}

TCalcFunc* TVrxObjectMod::ResolveIdentifier(const TByteString& text, int start, int length) {
    if (TCalcFunc* function = FindCalcFunctionRange(text, start, length))
        return function;
    const WideString name = text.ToWide(start, length);
    int group = -1;
    int field = -1;
    if (EndsInT(name)) {
        if (name.size() == 1) {
            FTimeGetter = PathGetter(FOwner, FDestinationGroup, -1);
            // Detach gives one reference away to the caller; the temporary copy leaves FTimeGetter
            // holding its own.
            return TRef<TParamGetter>(FTimeGetter).Detach();
        }
        // A name that merely ends in "t" fails this test and goes on to the block's keys and the
        // owner's fields.
        if (ParseFieldPath(name, group, field) && field < 0)
            return PathGetter(FOwner, group, -1).Detach();
    } else if (SameTextFolded(name, u"value")) {
        return PathGetter(FOwner, FDestinationGroup, FDestinationField).Detach();
    }
    // Block keys are tried before the owner's fields, so a key hides a field of the same name. Its
    // number is read now, at compile time, and stays fixed in the commands.
    if (const TIniItem* key = Block()->FindItemBytes(text, start, length))
        return MakeNamedConstant(WideToByteString(name), TIniItem::GetFloat(key, 0));
    return ResolveObjectIdentifier(FOwner, name, false).Detach();
}

void TVrxObjectMod::ReadParamInfo() {
    if (FParamCount >= 0)
        return;
    FParamInfo.clear();
    const int32_t count = Block() ? TIniItem::GetInteger(Block()->FindItem(u"pcount"), 0) : 0;
    // Descriptions that do not parse are left out, so with "pcount" 3 and one bad text the count
    // becomes 2 and later parameters move down by one.
    for (int32_t i = 0; i < count; ++i) {
        TFilterParamInfo info;
        if (ParseParamInfo(TIniItem::GetValueBytes(Block()->FindIndexedItem(u"pinfo", i)), info))
            FParamInfo.push_back(std::move(info));
    }
    FParamCount = int32_t(FParamInfo.size());
}

int32_t TVrxObjectMod::GetParamCount() {
    ReadParamInfo();
    return FParamCount;
}

TFilterParamInfoArray TVrxObjectMod::GetParamInfo() {
    ReadParamInfo();
    return FParamInfo;
}

WideString TVrxObjectMod::GetCaption() {
    const WideString name = Translated(u"Objects", TObjectFilter::GetCaption());
    if (FDestinationField >= 0) {
        // "Pos.X" shows as the translated "X" before the name; "Opacity" has no dot and is used
        // whole.
        const size_t dot = FDestination.rfind(u'.');
        const std::u16string_view part = dot == WideString::npos ? std::u16string_view(FDestination)
                                                                 : std::u16string_view(FDestination).substr(dot + 1);
        return Translated(u"Objects", part) + u": " + name;
    }
    const WideString preset = TIniItem::GetString(Block() ? Block()->FindItem(u"Preset") : nullptr);
    if (preset.empty())
        return name;
    // A preset may carry its own translation section before the "#": "Motion#Bounce" looks up
    // "Bounce" in section "Motion".
    const size_t hash = preset.find(u'#');
    if (hash == WideString::npos)
        return name + u": " + Translated(u"Objects", preset);
    return name + u": " +
           Translated(std::u16string_view(preset).substr(0, hash), std::u16string_view(preset).substr(hash + 1));
}

int32_t TVrxObjectMod::SetParamText(int32_t index, std::u16string_view text) {
    const int32_t result = TObjectFilter::SetParamText(index, text);
    // A zero or negative result from the base class leaves the preset in place.
    if (result > 0)
        DeletePreset();
    return result;
}

void InitVrxObjectMods() {
    RegisterQSplineGraph(TByteString("QSplineGraph"));
}
