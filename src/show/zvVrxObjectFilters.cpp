/*
 * Turns filter blocks of the project text into colour filters and runs chains of them over lookup
 * tables. InitVrxObjectFilters registers the kinds; CreateFromIni picks one by block name, and
 * Load calls its ReadParams, which precomputes the numbers that Apply uses. SetParamText writes an
 * edit into the block and raises its revision, and the edit reaches Apply at the next Load. The
 * colour lookups reach a chain through the hook set at start-up. Parameter descriptions and
 * presets sit in one shared cache, emptied when the language changes.
 */
#include "show/zvVrxObjectFilters.h"

#include "base/zpAssertions.h"
#include "base/zvCaseFolding.h"
#include "base/zvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColors.h"
#include "render/DrawManager3D2.h"
#include "text/zvTextParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// A registry entry. New entries go in front and the lookup stops at the first match, so a later
// registration hides an earlier one of the same name.
class TFilterInfo : public TRefObject {
public:
    TRef<TFilterInfo> Next;
    WideString KindName;
    WideString Caption;
    TObjectFilterFactory Factory = nullptr;
};

// Filled at start-up and only read afterwards.
TRef<TFilterInfo> gRegistry;

// The cached descriptions serve an editing tool; playback never asks for them, so they are
// built on first request without a lock.
struct TParamInfoCache {
    TFilterParamInfoArray BrightContrast;
    TFilterParamInfoArray Levels;
    TFilterParamInfoArray Colorization;
    TFilterParamInfoArray HSL;
    WideString Language;
    // Tells an answer that happens to be empty from never having asked.
    bool LanguageKnown = false;
    TColorizationPresets Presets;
};

TParamInfoCache& Cache() {
    static TParamInfoCache cache;
    return cache;
}

void ClearParamInfo(TParamInfoCache& cache) {
    cache.BrightContrast.clear();
    cache.Levels.clear();
    cache.Colorization.clear();
    cache.HSL.clear();
    cache.Presets = {};
}

struct TParamRow {
    std::u16string_view Name;
    std::u16string_view Caption;
    uint8_t Kind;
    double Minimum;
    double Maximum;
    double Default;
};

// The cached array, built from rows when empty.
TFilterParamInfoArray CachedParamInfo(TFilterParamInfoArray& cached, std::span<const TParamRow> rows) {
    // Must come before the test below, because it may empty this very array.
    RefreshFilterParamInfo();
    if (cached.empty()) {
        cached.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            InitFilterParamInfo(cached[i], rows[i].Name, rows[i].Caption, rows[i].Kind, rows[i].Minimum,
                                rows[i].Maximum, rows[i].Default);
    }
    return cached;
}

constexpr std::u16string_view kColorizationPresetTable[] = {u"GrayScale;#808080", u"Sepia;155,130,99", u"Cyan;#6B7E92",
                                                            u"Custom"};

void BuildColorizationPresets(TColorizationPresets& presets) {
    for (std::u16string_view row : kColorizationPresetTable) {
        const size_t semicolon = row.find(u';');
        const std::u16string_view name = row.substr(0, semicolon);
        presets.Names.emplace_back(name);
        presets.Captions.push_back(TranslateText(u"ColorCorrect", name, name));
        // A row without a semicolon has no colour. The test is needed because npos + 1 wraps to 0
        // and would give the whole name as the colour.
        presets.Colors.emplace_back(semicolon == row.npos ? std::u16string_view() : row.substr(semicolon + 1));
    }
}

// Clamps before the cast, since converting an out-of-range double to uint8_t is undefined; the
// cast drops the fraction.
inline uint8_t ClampByte(double value) {
    return uint8_t(std::clamp(value, 0.0, 255.0));
}

// Repeats the first row over the rows below those that were filtered, so that a curve table
// of which one row was filtered is whole again.
void CopyFirstRowDown(TSysBitmap* bitmap, int32_t width, int32_t rows) {
    width = std::clamp(width, 0, bitmap->Width);
    // Row 0 is the source, so copying starts at row 1 at the earliest. With all rows filtered
    // nothing is copied.
    for (int32_t y = std::max(rows, 1); y < bitmap->Height; ++y)
        std::copy_n(bitmap->Line32(0), width, bitmap->Line32(y));
}

// Calls f on each of the first rows x width pixels that the bitmap has, and sets their alpha
// to 255.
template <class F> void ForEachPixel(TSysBitmap* bitmap, int32_t width, int32_t rows, F f) {
    width = std::clamp(width, 0, bitmap->Width);
    rows = std::clamp(rows, 0, bitmap->Height);
    for (int32_t y = 0; y < rows; ++y) {
        TFColorA* pixel = bitmap->Line32(y);
        for (int32_t x = 0; x < width; ++x, ++pixel) {
            f(*pixel);
            pixel->A = 255;
        }
    }
}

// base^exponent for a positive exponent: an integral one by repeated multiplication, any other
// by exp and ln. A negative base with a non-integral exponent has no real power and answers
// the fallback.
double LevelsPower(double base, double exponent, double fallback) {
    if (base == 0)
        return 0;
    // Multiplication also serves a negative base, which the logarithm below cannot take.
    if (exponent == std::trunc(exponent)) {
        double result = 1;
        for (int i = int(exponent); i > 0; --i)
            result *= base;
        return result;
    }
    if (base < 0)
        return fallback;
    return std::exp(exponent * std::log(base));
}

// The luminance of the colorisations in 1/65536 steps; white gives 265.
inline int32_t Luminance(const TFColorA& pixel) {
    return (pixel.R * 13933 + pixel.G * 46871 + pixel.B * 7471) >> 16;
}

} // namespace

// ---- TObjectFilter ----

void TObjectFilter::Dispose() {
    FNext.Reset();
    TRefObject::Dispose();
}

void TObjectFilter::Apply(TSysBitmap*, int32_t, int32_t) {}

bool TObjectFilter::Load(TIniObject* block) {
    // A non-empty FId marks a filter loaded before. It compares without writing, and a refusal
    // leaves its state as it was.
    if (!FId.IsEmpty()) {
        const TIniItem* id = block->FindItem(u"id");
        if (!id || id->Value().View() != FId.View() || TIniItem::GetInt64(block->FindItem(u"$rev"), 0) != FRevision)
            return false;
        FBlock = block;
    } else {
        if (FCaption.empty())
            FCaption = block->Name().ToWide();
        // The project text is shared: after start-up only the slide loader thread, which owns
        // it, loads filters and so writes into it.
        TIniItem* id = block->AddItem(u"id");
        if (id->Value().IsEmpty())
            id->SetValueBytes(GuidToByteString(CreateGuid()));
        FBlock = block;
        FId = id->Value();
        FRevision = TIniItem::GetInt64(block->FindItem(u"$rev"), 0);
    }
    // Read on each accepted load, outside the revision test, so switching a filter on or off needs
    // no new revision.
    FDisabled = TIniItem::GetBoolean(block->FindItem(u"Disable"), false);
    // The + 1 lets 0 mean never read: at revision 0 the first load compares 1 with 0 and reads. A
    // failed read still accepts the block and is reported through ReadFailed.
    if (FRevision + 1 != FAppliedRevision) {
        FAppliedRevision = FRevision + 1;
        FReadFailed = !ReadParams();
    }
    return true;
}

// Raises the member and the block's key together, so this filter still accepts its block while one
// loaded at the old revision refuses it. FAppliedRevision stays behind, which makes the next Load
// read the parameters again.
void TObjectFilter::BumpRevision() {
    if (!FBlock)
        return;
    ++FRevision;
    TIniItem::SetInt64(FBlock->AddItem(u"$rev"), FRevision);
}

WideString TObjectFilter::GetParamText(int32_t index) {
    const TFilterParamInfoArray info = GetParamInfo();
    if (!FBlock || index < 0 || size_t(index) >= info.size())
        return {};
    const TFilterParamInfo& param = info[size_t(index)];
    WideString value = TIniItem::GetString(FBlock->FindItemBytes(param.Name));
    if (param.Kind != kParamChoice)
        return value;
    auto found = std::find(param.Values.begin(), param.Values.end(), value);
    const size_t position = size_t(found - param.Values.begin());
    return position < param.ValueCaptions.size() ? param.ValueCaptions[position] : WideString();
}

int32_t TObjectFilter::SetParamText(int32_t index, std::u16string_view text) {
    const TFilterParamInfoArray info = GetParamInfo();
    if (!FBlock || index < 0 || size_t(index) >= info.size())
        return 0;
    const TFilterParamInfo& param = info[size_t(index)];
    TIniItem* key = FBlock->FindItemBytes(param.Name);
    if (!key)
        return 0;
    WideString value(text);
    if (param.Kind == kParamChoice) {
        // Searched from the back, so of equal captions the last wins. If the last of three
        // matches, rend - found is 3 and the position 2.
        auto found = std::find(param.ValueCaptions.rbegin(), param.ValueCaptions.rend(), text);
        if (found == param.ValueCaptions.rend())
            return 0;
        const size_t position = size_t(param.ValueCaptions.rend() - found) - 1;
        if (position >= param.Values.size())
            return 0;
        value = param.Values[position];
    }
    // An unchanged text must not raise the revision, or a texture keyed on it would be refilled
    // for nothing.
    if (TIniItem::GetString(key) == value)
        return 0;
    TIniItem::SetString(key, value);
    BumpRevision();
    return 1;
}

// Needs FBlock, which Load sets before it calls ReadParams. The default passes through the clamp
// too.
int32_t TObjectFilter::ReadClamped(std::u16string_view key, int32_t defaultValue, int32_t low, int32_t high) const {
    return std::clamp(TIniItem::GetInteger(FBlock->FindItem(key), defaultValue), low, high);
}

void TObjectFilter::DeletePreset() {
    // Repeats until no such key is found, so duplicates go as well; it relies on Free taking the
    // item out of the block.
    while (TIniItem* preset = FBlock->FindItem(u"Preset"))
        Free(preset);
}

TRef<TObjectFilter> TObjectFilter::CreateFromIni(TIniObject* block) {
    const WideString kindName = block->Name().ToWide();
    for (TFilterInfo* info = gRegistry.get(); info; info = info->Next.get()) {
        if (!SameTextFolded(info->KindName, kindName))
            continue;
        TRef<TObjectFilter> filter(info->Factory());
        filter->FCaption = TranslateText(u"Objects", u"filter_" + kindName, info->Caption);
        // A new filter has no id yet, so this load cannot refuse the block. The caption has to be
        // set before it, or Load would take the block's name.
        filter->Load(block);
        return filter;
    }
    return {};
}

TRef<TObjectFilter> TObjectFilter::SetNext(TRef<TObjectFilter> filter, TRef<TObjectFilter> next) {
    if (!filter)
        return next;
    filter->FNext = std::move(next);
    return filter;
}

// Disabled filters are skipped before GetKind is called. The overrides that answer
// GetChainKind(this) when disabled depend on that; asking them again would recurse without end.
uint8_t TObjectFilter::GetChainKind(TObjectFilter* head) {
    uint8_t result = kFilterNone;
    bool valueSeen = false;
    for (TObjectFilter* filter = head; filter; filter = filter->Next()) {
        if (filter->FDisabled)
            continue;
        const uint8_t kind = filter->GetKind();
        ZV_ASSERT_MSG(!(valueSeen && kind > kFilterValue), "Error: Value filters can`t be combined");
        valueSeen = valueSeen || kind == kFilterValue;
        result = std::max(result, kind);
        if (result == kFilterColorMixing)
            break;
    }
    return result;
}

// ---- registry and chains ----

void RegisterObjectFilter(TObjectFilterFactory factory, std::u16string_view kindName, std::u16string_view caption) {
    TRef<TFilterInfo> info = MakeRef<TFilterInfo>();
    info->KindName = kindName;
    info->Caption = caption.empty() ? kindName : caption;
    info->Factory = factory;
    info->Next = std::move(gRegistry);
    gRegistry = std::move(info);
}

// Relinks the filters in place: A, B, C becomes C, B, A. Anyone still holding one of them sees the
// new links.
TRef<TObjectFilter> ReverseFilterChain(TRef<TObjectFilter> head) {
    TRef<TObjectFilter> reversed;
    while (head) {
        TRef<TObjectFilter> rest = std::move(head->FNext);
        head->FNext = std::move(reversed);
        reversed = std::move(head);
        head = std::move(rest);
    }
    return reversed;
}

TRef<TObjectFilter> CutFilterChainHead(TRef<TObjectFilter>& head) {
    if (!head)
        return {};
    return std::move(head->FNext);
}

void FreeFilterChain(TRef<TObjectFilter>& head) {
    head.Reset();
}

// Recurses to the tail before applying, so a chain C, B, A runs A, then B, then C. A disabled
// filter is skipped alone; those behind it still run. Stack depth grows with the chain's length.
void ApplyFilterChain(TObjectFilter* head, TSysBitmap* bitmap, int32_t width, int32_t rows) {
    if (!head)
        return;
    ApplyFilterChain(head->Next(), bitmap, width, rows);
    if (!head->Disabled())
        head->Apply(bitmap, width, rows);
}

void EvaluateValueChain(TObjectFilter* head, double& value) {
    if (!head)
        return;
    EvaluateValueChain(head->Next(), value);
    if (!head->Disabled())
        value = head->GetValue();
}

void EvaluateValueChain(TObjectFilter* head, float& value) {
    if (!head)
        return;
    EvaluateValueChain(head->Next(), value);
    if (!head->Disabled())
        value = float(head->GetValue());
}

// Disabled filters count too. Revisions 2, 0 and 3 give "5". Different chains can have equal sums,
// so a caller also has to compare the head, as TColorGradeWrapper does.
TByteString FilterChainRevisionKey(TObjectFilter* head) {
    int64_t sum = 0;
    for (TObjectFilter* filter = head; filter; filter = filter->Next())
        sum += filter->Revision();
    if (sum <= 0)
        return {};
    TByteStringBuilder builder;
    builder.InsertInt64(TByteStringBuilder::kEnd, sum);
    return builder.ToByteString();
}

void RefreshFilterParamInfo() {
    TParamInfoCache& cache = Cache();
    WideString language = TranslateText(u"", u"", u"");
    if (cache.LanguageKnown && language == cache.Language)
        return;
    cache.Language = std::move(language);
    cache.LanguageKnown = true;
    ClearParamInfo(cache);
}

void InitFilterParamInfo(TFilterParamInfo& info, std::u16string_view name, std::u16string_view caption, uint8_t kind,
                         double minimum, double maximum, double defaultValue) {
    info = {};
    info.Name = WideToByteString(name);
    const WideString shown(caption.empty() ? name : caption);
    info.Caption = TranslateText(u"Objects", u"filteropt_" + shown, shown);
    info.Kind = kind;
    info.Minimum = minimum;
    info.Maximum = maximum;
    info.Default = defaultValue;
}

// The reference points into the cache, so a language change replaces what it shows.
const TColorizationPresets& ColorizationPresets() {
    TParamInfoCache& cache = Cache();
    RefreshFilterParamInfo();
    if (cache.Presets.Names.empty())
        BuildColorizationPresets(cache.Presets);
    return cache.Presets;
}

// ---- TLinearGenerator and its subclasses ----

void TLinearGenerator::Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) {
    ForEachPixel(bitmap, width, rows, [this](TFColorA& pixel) {
        uint8_t* channel[3] = {&pixel.B, &pixel.G, &pixel.R};
        for (int c = 0; c < 3; ++c)
            *channel[c] = ClampByte(std::trunc(double(*channel[c]) * FGain[c] + FOffset[c]));
    });
    // A per-channel curve is the same in each row, so a filtered first row can stand for the rest.
    // The colour-mixing filters below make no such copy.
    CopyFirstRowDown(bitmap, width, rows);
}

// The defaults 1 and 0 leave a channel as it is. With k = 1 and d = 0.5 the offset is 127.5, and
// 100 becomes trunc(227.5) = 227.
bool TLinearGenerator::ReadParams() {
    const float gain = float(TIniItem::GetFloat(Block()->FindItem(u"k"), 1));
    const float offset = float(TIniItem::GetFloat(Block()->FindItem(u"d"), 0) * 255);
    SetLinear(gain, offset);
    return true;
}

void TLinearGenerator::SetLinear(float gain, float offset) {
    std::fill(std::begin(FGain), std::end(FGain), gain);
    std::fill(std::begin(FOffset), std::end(FOffset), offset);
}

bool TBrightContrastGenerator::ReadParams() {
    const int32_t bright = ReadClamped(u"bright", 0, -100, 100);
    const int32_t contrast = ReadClamped(u"contrast", 0, -100, 100);
    // Contrast 0 gives an angle of pi/4 and a gain of about 1; 50 gives pi/8 and about 2.41. At
    // 100 the angle is 0 and its tangent cannot be a divisor, so the gain stays 10000. At -100
    // rounding to float can carry the angle just past pi/2, where the tangent is negative, hence
    // the lower bound of 0.
    const float angle = float((100 - contrast) * std::numbers::pi * 0.0025);
    float gain = 10000;
    if (std::abs(angle) > 0.001f)
        gain = float(std::min(10000.0, std::max(0.0, 1 / std::tan(double(angle)))));
    // Keeps 127.5 in place when bright is 0: for a gain of 2 the offset is -127.5. Brightness is
    // multiplied by the gain, so 20 then adds 40.
    const float offset = float(((1 - double(gain)) * 0.5 + double(gain) * bright / 255) * 255);
    SetLinear(gain, offset);
    return true;
}

TFilterParamInfoArray TBrightContrastGenerator::GetParamInfo() {
    static constexpr TParamRow kRows[] = {
        {u"Bright", u"Brightness", kParamNumber, -100, 100, 0},
        {u"Contrast", u"", kParamNumber, -100, 100, 0},
    };
    return CachedParamInfo(Cache().BrightContrast, kRows);
}

// Gives 255 - v, so 200 becomes 55; no parameter is read.
bool TInvertColor::ReadParams() {
    SetLinear(-1, 255);
    return true;
}

// ---- TLevelsGenerator ----

void TLevelsGenerator::Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) {
    ForEachPixel(bitmap, width, rows, [this](TFColorA& pixel) {
        uint8_t* channel[3] = {&pixel.B, &pixel.G, &pixel.R};
        for (int c = 0; c < 3; ++c) {
            // With Min 50 and Max 200 a channel of 125 gives 75 / 150 = 0.5. Values under the
            // black point give 0. Max below Min makes the scale, and so x, negative.
            const double x = std::max(0, int32_t(*channel[c]) - int32_t(FBlack)) * FScale[c];
            // Without a real power the channel takes the output minimum.
            const double y = LevelsPower(x, FExponent[c], 0);
            // Above Max x passes 1, so the result still has to be clamped to the output range.
            const double v = y * (FOutMax[c] - FOutMin[c]) + FOutMin[c];
            *channel[c] = uint8_t(std::trunc(std::clamp(v, double(FOutMin[c]), double(FOutMax[c]))));
        }
    });
    CopyFirstRowDown(bitmap, width, rows);
}

bool TLevelsGenerator::ReadParams() {
    const int32_t low = ReadClamped(u"Min", 0, 0, 255);
    const int32_t middle = ReadClamped(u"Med", 0, -100, 100);
    const int32_t high = ReadClamped(u"Max", 255, 0, 255);
    // Equal limits would divide by zero. With 1.0 they act as a threshold: a channel above the
    // limit gives x of at least 1 and so 255, the others 0.
    const double scale = high == low ? 1.0 : 1.0 / (high - low);
    // Med 0 gives 1, -50 gives 150 / 50 = 3 and 50 gives about 0.33. -100 would divide by zero and
    // takes 10 directly; 100 gives 0, which the clamp below raises to 0.1.
    const double exponent = middle == -100 ? 10.0 : double(100 - middle) / (middle + 100);
    FBlack = uint8_t(low);
    for (int c = 0; c < 3; ++c) {
        FScale[c] = scale;
        FExponent[c] = std::clamp(exponent, 0.1, 10.0);
        FOutMin[c] = 0;
        FOutMax[c] = 255;
    }
    return true;
}

TFilterParamInfoArray TLevelsGenerator::GetParamInfo() {
    static constexpr TParamRow kRows[] = {
        {u"Min", u"", kParamNumber, 0, 255, 0},
        {u"Med", u"", kParamNumber, -100, 100, 0},
        {u"Max", u"", kParamNumber, 0, 255, 255},
    };
    return CachedParamInfo(Cache().Levels, kRows);
}

// ---- the Colorization family ----

void TColorizationGenerator::Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) {
    ForEachPixel(bitmap, width, rows, [this](TFColorA& pixel) {
        // Taken before the loop, which overwrites the channels it is computed from.
        const int32_t luminance = Luminance(pixel);
        uint8_t* channel[3] = {&pixel.B, &pixel.G, &pixel.R};
        for (int c = 0; c < 3; ++c) {
            const int32_t v = *channel[c];
            // With FAmount 128, v 100 and target 200, d is 50. Targets are not negative and
            // FAmount is at most 256, so v + d cannot fall below 0 and only the upper end needs a
            // limit.
            const int32_t d = FAmount * (Target(luminance, FColor[c], v) - v) / 256;
            *channel[c] = uint8_t(std::min(255, v + d));
        }
    });
}

// A component of 128 yields the luminance itself, which is why #808080 gives grey. Larger ones can
// pass 255 and are cut in Apply.
int32_t TColorizationGenerator::Target(int32_t luminance, int32_t component, int32_t) const {
    return luminance * component / 128;
}

// A component of 128 halves the channel; 255 times 255 gives 254, as the shift divides by 256.
int32_t TColorMultiply::Target(int32_t, int32_t component, int32_t value) const {
    return (component * value) >> 8;
}

int32_t TDoubleColorMultiply::Target(int32_t, int32_t component, int32_t value) const {
    return std::min(255, (component * value) >> 7);
}

bool TColorizationGenerator::ReadParams() {
    const int32_t amount = ReadClamped(u"Amount", 100, 0, 100);
    FAmount = int32_t(std::nearbyint(amount * 0.01 * 256));
    const uint32_t color = TextToColor(TIniItem::GetValueBytes(Block()->FindItem(u"Color")));
    // The low byte goes to blue, matching the channel order in Apply.
    FColor[0] = uint8_t(color);
    FColor[1] = uint8_t(color >> 8);
    FColor[2] = uint8_t(color >> 16);
    return true;
}

// Once disabled it answers for the filters behind it; GetChainKind skips this one, so it does not
// call back here.
uint8_t TColorizationGenerator::GetKind() {
    return Disabled() ? GetChainKind(this) : kFilterColorMixing;
}

TFilterParamInfoArray TColorizationGenerator::GetParamInfo() {
    static constexpr TParamRow kRows[] = {
        {u"Color", u"", kParamColor, 0, 100, 0},
        {u"Amount", u"", kParamNumber, 0, 100, 100},
    };
    ColorizationPresets();
    return CachedParamInfo(Cache().Colorization, kRows);
}

WideString TColorizationGenerator::GetCaption() {
    const WideString preset = TIniItem::GetString(Block() ? Block()->FindItem(u"Preset") : nullptr);
    if (preset.empty())
        return TObjectFilter::GetCaption();
    return TObjectFilter::GetCaption() + u": " + TranslateText(u"ColorCorrect", preset, preset);
}

int32_t TColorizationGenerator::SetParamText(int32_t index, std::u16string_view text) {
    if (TObjectFilter::SetParamText(index, text) == 0)
        return 0;
    // The edited parameters no longer match the named preset, so its name must leave the caption.
    // The base answered nonzero, so the block is set.
    DeletePreset();
    return 2;
}

// ---- THSLGenerator ----

void THSLGenerator::Apply(TSysBitmap* bitmap, int32_t width, int32_t rows) {
    ForEachPixel(bitmap, width, rows, [this](TFColorA& pixel) {
        int32_t h = pixel.R;
        int32_t s = pixel.G;
        int32_t l = pixel.B;
        // Converts in place: the variables enter as red, green and blue and leave as hue,
        // saturation and lightness. HSLToRGB below does the reverse.
        RGBToHSL(h, s, l);
        // Hue is circular, so it wraps while the other two are clamped: 200 + 100 becomes 44. FHue
        // stays within -128..128, so one step of 256 is enough.
        h += FHue;
        if (h < 0)
            h += 256;
        else if (h >= 256)
            h -= 256;
        s = std::clamp(s + FSaturation, 0, 255);
        l = std::clamp(l + FLightness, 0, 255);
        HSLToRGB(h, s, l);
        pixel.R = uint8_t(h);
        pixel.G = uint8_t(s);
        pixel.B = uint8_t(l);
    });
}

bool THSLGenerator::ReadParams() {
    // Hue 180 becomes 128, half the circle. Saturation and lightness of 100 become 256, enough to
    // push any value to the end of its range.
    FHue = int32_t(std::nearbyint(ReadClamped(u"Hue", 0, -180, 180) / 360.0 * 256));
    FSaturation = int32_t(std::nearbyint(ReadClamped(u"Saturation", 0, -100, 100) * 2.56));
    FLightness = int32_t(std::nearbyint(ReadClamped(u"Lightness", 0, -100, 100) * 2.56));
    return true;
}

uint8_t THSLGenerator::GetKind() {
    return Disabled() ? GetChainKind(this) : kFilterColorMixing;
}

TFilterParamInfoArray THSLGenerator::GetParamInfo() {
    static constexpr TParamRow kRows[] = {
        {u"Hue", u"", kParamNumber, -180, 180, 0},
        {u"Saturation", u"", kParamNumber, -100, 100, 0},
        {u"Lightness", u"", kParamNumber, -100, 100, 0},
    };
    return CachedParamInfo(Cache().HSL, kRows);
}

// ---- unit ----

namespace {

// The colour lookups run a chain through this; the table filter shares the chain, so a table
// rebuilt after the object let go of it (a device reset) still finds it.
TColorTableFilter ChainTableFilter(TObjectFilter* chain) {
    return [chain = TRef<TObjectFilter>::Share(chain)](TSysBitmap* table, int32_t width, int32_t rows) {
        ApplyFilterChain(chain.get(), table, width, rows);
    };
}

} // namespace

void InitVrxObjectFilters() {
    SetColorChainHook(&ChainTableFilter);
    RegisterObjectFilter<TLevelsGenerator>(u"Levels");
    RegisterObjectFilter<TColorizationGenerator>(u"Colorization");
    RegisterObjectFilter<TBrightContrastGenerator>(u"BrightContrast");
    RegisterObjectFilter<THSLGenerator>(u"HSL");
    RegisterObjectFilter<TColorMultiply>(u"Colorisation2");
    RegisterObjectFilter<TDoubleColorMultiply>(u"Colorisation3");
    RegisterObjectFilter<TInvertColor>(u"Invert");
}

void DoneVrxObjectFilters() {
    SetColorChainHook(nullptr);
    // Unlinked one by one, so that a long registry never recurses.
    while (gRegistry) {
        // Taken out first, so that the entry dropped by the next line has no successor to release.
        TRef<TFilterInfo> next = std::move(gRegistry->Next);
        gRegistry = std::move(next);
    }
    TParamInfoCache& cache = Cache();
    ClearParamInfo(cache);
    cache.Language.clear();
    // Makes the next request ask for the language again.
    cache.LanguageKnown = false;
}
