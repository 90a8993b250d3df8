#include "show/ShowUnits.h"

#include "show/VrxSlideEffect.h"
#include "show/VrxVideoObject.h"
#include "show/zvCalcUtils.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxObjectFactory.h"
#include "show/zvVrxObjectFilters.h"
#include "show/zvVrxObjectMods.h"
#include "show/zvVrxSlideRandom.h"
#include "show/zvVrxViewPort.h"

namespace {

// The show units that need start-up work, in start order.
const TUnit kShowUnits[] = {
    {"zvCalcUtils", InitCalcUtils, DoneCalcUtils},
    {"zvVrxFileAccessor2", InitFileAccessor, DoneFileAccessor},
    {"zvVrxSlideRandom", InitSlideRandom, DoneSlideRandom},
    {"zvVrxLoader2", InitShowLoader, DoneShowLoader},
    {"zvVrxObjectFilters", InitVrxObjectFilters, DoneVrxObjectFilters},
    {"zvVrxObjectMods", InitVrxObjectMods, nullptr},
    // Object factories chain: video in front of viewports in front of the standard kinds.
    {"zvVrxObjectFactory", InitVrxObjectFactory, DoneVrxObjectFactory},
    {"zvVrxViewPort", InitVrxViewPort, DoneVrxViewPort},
    {"VrxVideoObject", InitVideoObject, nullptr},
    {"VrxSlideEffect", InitSlideEffect, DoneSlideEffect},
};

} // namespace

std::span<const TUnit> ShowUnits() {
    return kShowUnits;
}
