/*
 * Sets and copies a transition's parameters and makes the draw filter for one slide's transition.
 */
#include "show/zvVrxTypes2.h"

#include "show/VrxTransitionFactory.h"

void TVrxEffect::SetSmoothness(double value) {
    // Exactly 0.1 stays, while 0.09 becomes 0.001.
    Smoothness = value < 0.1 ? 0.001 : value;
}

TRef<TVrxEffect> TVrxEffect::Clone() const {
    TRef<TVrxEffect> copy = MakeRef<TVrxEffect>(Kind);
    copy->Smoothness = Smoothness;
    copy->VariantCount = VariantCount;
    // The lists are copied by value, so changing a clone's leaves these alone.
    copy->Integers = Integers;
    copy->Reals = Reals;
    copy->Booleans = Booleans;
    copy->CustomSectionName = CustomSectionName;
    copy->CustomSection = CustomSection;
    return copy;
}

TRef<TDrawFilter> TVrxFilter::MakeFilter(const TRect& frame, TDrawItem* first, bool fixedSize) {
    return CreateTransitionFilter(frame, Effect.get(), first, Duration, Smoothness, fixedSize);
}
