#include "show/zvVrxTypes2.h"

#include "show/VrxTransitionFactory.h"

void TVrxEffect::SetSmoothness(double value) {
    Smoothness = value < 0.1 ? 0.001 : value;
}

TRef<TVrxEffect> TVrxEffect::Clone() const {
    TRef<TVrxEffect> copy = MakeRef<TVrxEffect>(Kind);
    copy->Smoothness = Smoothness;
    copy->VariantCount = VariantCount;
    copy->Integers = Integers;
    copy->Reals = Reals;
    copy->Booleans = Booleans;
    copy->CustomSectionName = CustomSectionName;
    copy->CustomSection = CustomSection;
    return copy;
}

TDrawFilter* TVrxFilter::GetDrawFilter(const TRect& frame, TDrawItem* outgoing, bool fixedSize) {
    if (!DrawFilter)
        DrawFilter = CreateTransitionFilter(frame, Effect.get(), outgoing, Duration, Smoothness, fixedSize);
    return DrawFilter.get();
}
