// The parameters of one transition (TVrxEffect) and the transition of one produced slide handed
// to the renderer (TVrxFilter).
#pragma once

#include "base/SysObj2.h"
#include "base/zvIni.h"
#include "render/zvDrawFilter.h" // TTransitionParams

#include <cstdint>
#include <vector>

// Transition kinds.
inline constexpr int32_t kEffectDissolve = 1;
inline constexpr int32_t kEffectHourhand = 2;
inline constexpr int32_t kEffectShapes = 3;
inline constexpr int32_t kEffectGates = 4;
inline constexpr int32_t kEffectPage = 5;
inline constexpr int32_t kEffectMosaic = 6;
inline constexpr int32_t kEffectPush = 7;
inline constexpr int32_t kEffectSlide = 8;
inline constexpr int32_t kEffectCurling = 9;
inline constexpr int32_t kEffectFlip = 10;
inline constexpr int32_t kEffectSwap = 11;
inline constexpr int32_t kEffectCustom = 12;

class TVrxEffect : public TRefObject {
public:
    int32_t Kind = 0;
    double Smoothness = 0.001;
    int32_t VariantCount = 0;
    std::vector<int32_t> Integers;
    std::vector<float> Reals;
    std::vector<uint8_t> Booleans;
    WideString CustomSectionName;
    TRef<TIniSection> CustomSection; // custom kind only; clones share it

    void Create(int32_t kind) { Kind = kind; }
    // Below 0.1 becomes 0.001.
    void SetSmoothness(double value);
    [[nodiscard]] TRef<TVrxEffect> Clone() const;
};

// Its draw filter is made from the effect by the drawer when first needed.
class TVrxFilter : public TTransitionParams {
public:
    TRef<TVrxEffect> Effect;
    double Duration = 0; // ms
    float Smoothness = 0;

    [[nodiscard]] TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem* first, bool fixedSize) override;
};
