// The transition factory: turns a slide's transition options into the transition filter that
// draws it. Custom transitions (a whole slide used as the transition) come from a creator that the
// slide-effect unit installs.
#pragma once

#include "base/zvIni.h"
#include "render/zvDrawFilter.h"
#include "show/zvVrxTypes2.h"

// Makes the filter of a custom transition from its ini section.
using TCustomEffectCreator = TRef<TDrawFilter> (*)(TDrawItem* item, TIniSection* section, bool fixedSize);

// Nil restores the crossfade for custom transitions.
void SetCustomEffectCreator(TCustomEffectCreator creator);
TCustomEffectCreator GetCustomEffectCreator();

// The filter of the effect's kind and options for an output of that size; nil when the options
// select none. The duration is not used here.
[[nodiscard]] TRef<TDrawFilter> TransitionFactory(const TPoint& size, const TVrxEffect& effect, TDrawItem* item,
                                                  double duration, bool fixedSize);
// The factory's filter set up for the rectangle, the duration and a soft edge of the rectangle's
// width times the smoothness; nil for a nil effect or when the options select none.
[[nodiscard]] TRef<TDrawFilter> CreateTransitionFilter(const TRect& rect, const TVrxEffect* effect, TDrawItem* item,
                                                       double duration, double smoothness, bool fixedSize);
