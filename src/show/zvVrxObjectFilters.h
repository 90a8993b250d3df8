// Object colour filters: the filters a key frame carries (Levels, brightness and contrast,
// three colorisations, HSL shift, inversion), the registry that makes them from their blocks in
// the project text, and the filter chains. A filter never touches a picture: the renderer runs
// a chain over a colour lookup table (one row of 256 entries per channel curve, or all rows of
// a three-dimensional table) and the shader maps pixels through that table.
//
// A chain is singly linked and owned from its head; it stands newest first, so a chain built by
// prepending the filters of a key frame in block order runs them in block order. The property
// modifiers derive from the same base as value filters: they compute a number instead.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TIniObject;
class TSysBitmap;

// Results of TObjectFilter::GetKind.
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterValue = 1;       // a property modifier
constexpr uint8_t kFilterPerChannel = 2;  // a 256-entry curve per channel describes it
constexpr uint8_t kFilterColorMixing = 3; // needs the three-dimensional table

// Kinds of a parameter description.
constexpr uint8_t kParamString = 0;
constexpr uint8_t kParamNumber = 1;
constexpr uint8_t kParamFloat = 2;
constexpr uint8_t kParamColor = 3;
constexpr uint8_t kParamChoice = 4;

// One parameter as an editing tool shows it.
struct TFilterParamInfo {
    TByteString Name; // the key in the filter's block
    WideString Caption;
    uint8_t Kind = kParamNumber;
    double Minimum = 0;
    double Maximum = 0;
    double Default = 0;
    std::vector<WideString> Values;        // kParamChoice: the stored values
    std::vector<WideString> ValueCaptions; // and the texts shown for them
};

using TFilterParamInfoArray = std::vector<TFilterParamInfo>;

class TObjectFilter : public TRefObject {
public:
    // Frees the rest of the chain.
    void Dispose() override;

    // Changes the first rows x width pixels of a 32-bit bitmap; nothing in the base.
    virtual void Apply(TSysBitmap* bitmap, int32_t width, int32_t rows);
    // The number of a value filter.
    virtual double GetValue() { return 0; }
    // Reads the parameters from the block and precomputes; false when reading failed.
    virtual bool ReadParams() = 0;
    virtual uint8_t GetKind() { return kFilterPerChannel; }
    virtual int32_t GetParamCount() { return 0; }
    virtual TFilterParamInfoArray GetParamInfo() { return {}; }
    virtual WideString GetCaption() { return FCaption; }
    // The value of parameter index as text; empty outside the descriptions.
    virtual WideString GetParamText(int32_t index);
    // Stores a parameter's text into its existing key: 0 unchanged, positive changed.
    virtual int32_t SetParamText(int32_t index, std::u16string_view text);

    // True when the filter accepts the block. A filter already loaded accepts only its own
    // block at the same revision (anything else asks the caller for a new filter); a new filter
    // takes any block and gives it an id when it has none.
    bool Load(TIniObject* block);
    // Revision + 1, written into the block's "$rev".
    void BumpRevision();

    // A filter of the registered kind named by the block's name, loaded from it; nil when no
    // kind has that name.
    [[nodiscard]] static TRef<TObjectFilter> CreateFromIni(TIniObject* block);
    // Links next behind filter and returns filter; without a filter returns next.
    static TRef<TObjectFilter> SetNext(TRef<TObjectFilter> filter, TRef<TObjectFilter> next);
    // The largest kind of the enabled filters (0 for none). A colour filter that stands before
    // a value filter in block order fails an assertion: the two cannot share a chain.
    static uint8_t GetChainKind(TObjectFilter* head);

    TObjectFilter* Next() const { return FNext.get(); }
    TIniObject* Block() const { return FBlock; }
    const TByteString& Id() const { return FId; }
    int64_t Revision() const { return FRevision; }
    bool Disabled() const { return FDisabled; }
    bool ReadFailed() const { return FReadFailed; }
    void SetCaption(WideString caption) { FCaption = std::move(caption); }

protected:
    // Integer parameter of the block clamped to its range; the default when unreadable.
    int32_t ReadClamped(std::u16string_view key, int32_t defaultValue, int32_t low, int32_t high) const;
    // Removes the block's "Preset" key.
    void DeletePreset();

private:
    friend TRef<TObjectFilter> CutFilterChainHead(TRef<TObjectFilter>& head);
    friend TRef<TObjectFilter> ReverseFilterChain(TRef<TObjectFilter> head);

    TByteString FId;
    TIniObject* FBlock = nullptr; // belongs to the project text
    TRef<TObjectFilter> FNext;
    int64_t FRevision = 0;
    int64_t FAppliedRevision = 0; // revision + 1 of the last parameter read; 0 = never read
    WideString FCaption;
    bool FReadFailed = false;
    bool FDisabled = false;
};

using TObjectFilterFactory = TObjectFilter* (*)();

// Pushes a kind at the head of the registry; an empty caption means the kind name.
void RegisterObjectFilter(TObjectFilterFactory factory, std::u16string_view kindName, std::u16string_view caption);
template <class T> void RegisterObjectFilter(std::u16string_view kindName, std::u16string_view caption = u"") {
    RegisterObjectFilter([]() -> TObjectFilter* { return New<T>(); }, kindName, caption);
}

// The chain in reverse order; returns its new head.
TRef<TObjectFilter> ReverseFilterChain(TRef<TObjectFilter> head);
// Detaches and returns the head's successor; the head stays alone.
TRef<TObjectFilter> CutFilterChainHead(TRef<TObjectFilter>& head);
void FreeFilterChain(TRef<TObjectFilter>& head);
// Applies the enabled filters in block order.
void ApplyFilterChain(TObjectFilter* head, TSysBitmap* bitmap, int32_t width, int32_t rows);
// Each enabled filter in block order stores its value, so the last one decides; value is left
// alone when none is enabled.
void EvaluateValueChain(TObjectFilter* head, double& value);
void EvaluateValueChain(TObjectFilter* head, float& value);
// The sum of the chain's revisions as decimal text; empty when it is not positive.
TByteString FilterChainRevisionKey(TObjectFilter* head);

// Asks for the current language and drops the cached descriptions when it changed.
void RefreshFilterParamInfo();
// Fills one description; the caption (the name when empty) passes through the translation hook.
void InitFilterParamInfo(TFilterParamInfo& info, std::u16string_view name, std::u16string_view caption, uint8_t kind,
                         double minimum, double maximum, double defaultValue);

// v' = clamp(trunc(v x gain + offset)) per channel; reads "k" (gain) and "d" (offset / 255).
class TLinearGenerator : public TObjectFilter {
public:
    void Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) override;
    bool ReadParams() override;

protected:
    void SetLinear(float gain, float offset);

private:
    float FGain[3] = {1, 1, 1};
    float FOffset[3] = {};
};

class TBrightContrastGenerator : public TLinearGenerator {
public:
    bool ReadParams() override;
    int32_t GetParamCount() override { return 2; }
    TFilterParamInfoArray GetParamInfo() override;
};

class TInvertColor : public TLinearGenerator {
public:
    bool ReadParams() override;
};

class TLevelsGenerator : public TObjectFilter {
public:
    void Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) override;
    bool ReadParams() override;
    int32_t GetParamCount() override { return 3; }
    TFilterParamInfoArray GetParamInfo() override;

private:
    double FExponent[3] = {1, 1, 1};
    double FScale[3] = {1, 1, 1};
    uint8_t FBlack = 0;
    uint8_t FOutMin[3] = {0, 0, 0};
    uint8_t FOutMax[3] = {255, 255, 255};
};

// Moves every channel towards the target colour scaled by the pixel's luminance.
class TColorizationGenerator : public TObjectFilter {
public:
    void Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) override;
    bool ReadParams() override;
    uint8_t GetKind() override;
    int32_t GetParamCount() override { return 2; }
    TFilterParamInfoArray GetParamInfo() override;
    WideString GetCaption() override;
    // A change drops the preset the filter was made from and answers 2.
    int32_t SetParamText(int32_t index, std::u16string_view text) override;

protected:
    // The colour each channel moves towards.
    virtual int32_t Target(int32_t luminance, int32_t component, int32_t value) const;

private:
    int32_t FAmount = 256;  // in 1/256 steps
    uint8_t FColor[3] = {}; // blue, green, red
};

// Target: the colour component times the channel.
class TColorMultiply : public TColorizationGenerator {
protected:
    int32_t Target(int32_t luminance, int32_t component, int32_t value) const override;
};

// Target: twice the colour component times the channel.
class TDoubleColorMultiply : public TColorizationGenerator {
protected:
    int32_t Target(int32_t luminance, int32_t component, int32_t value) const override;
};

class THSLGenerator : public TObjectFilter {
public:
    void Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) override;
    bool ReadParams() override;
    uint8_t GetKind() override;
    int32_t GetParamCount() override { return 3; }
    TFilterParamInfoArray GetParamInfo() override;

private:
    int32_t FHue = 0; // all three on the 0..255 scale
    int32_t FSaturation = 0;
    int32_t FLightness = 0;
};

// The colours an editing tool offers for the Colorization family.
struct TColorizationPresets {
    std::vector<WideString> Names;
    std::vector<WideString> Captions;
    std::vector<WideString> Colors; // colour texts; empty for "Custom"
};
const TColorizationPresets& ColorizationPresets();

void InitVrxObjectFilters();
void DoneVrxObjectFilters();
