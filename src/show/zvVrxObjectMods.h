// Property modifiers: a "Mod" block inside a key frame replaces one animated value (a field, or
// a group's time "T") by the result of an expression while that key frame starts the current
// segment. They are value filters: they share the filters' identity, revision and parameter
// machinery, and chains of them are evaluated in block order, so the last enabled one wins.
#pragma once

#include "show/zvCalc.h"
#include "show/zvVrxObjectFilters.h"

#include <cstdint>

class TVrxObjectProps;

// The longest expression text, in bytes.
constexpr int kMaxModExpressionLength = 256;

class TVrxObjectMod : public TObjectFilter {
public:
    explicit TVrxObjectMod(TVrxObjectProps* owner) : FOwner(owner) {}
    void Dispose() override;

    double GetValue() override { return Evaluate(); }
    bool ReadParams() override { return Compile(); }
    uint8_t GetKind() override { return kFilterValue; }
    int32_t GetParamCount() override;
    TFilterParamInfoArray GetParamInfo() override;
    WideString GetCaption() override;
    // A change drops the preset the modifier was made from.
    int32_t SetParamText(int32_t index, std::u16string_view text) override;

    // The single value the expression leaves; 0 when it leaves none or several, or fails.
    double Evaluate();
    // Compiles "fn" for the destination "dst"; false (and nothing to run) when either is empty
    // or invalid, or "fn" is longer than kMaxModExpressionLength.
    bool Compile();
    // The identifiers of the expression: calculator functions, "T" (the destination group's
    // time), a group's time ("Pos.T"), "value" (the destination), the block's own keys as
    // constants, then the fields of the owner ("Pos.X").
    TCalcFunc* ResolveIdentifier(const TByteString& text, int start, int length);

    const WideString& Destination() const { return FDestination; }
    int DestinationGroup() const { return FDestinationGroup; }
    // -1 for the group time.
    int DestinationField() const { return FDestinationField; }
    // The getter that "T" compiled to last (the destination group's time); nil when the
    // expression does not use it.
    TParamGetter* TimeGetter() const { return FTimeGetter.get(); }

private:
    void ReadParamInfo();

    TVrxObjectProps* FOwner; // owns the key frame that owns the modifier
    TCalcCmdList FCommands;
    TCalcStack FStack;
    int32_t FParamCount = -1; // -1 until the descriptions are read
    TFilterParamInfoArray FParamInfo;
    WideString FDestination;
    int FDestinationGroup = -1;
    int FDestinationField = -1;
    TRef<TParamGetter> FTimeGetter;
};

void InitVrxObjectMods();
