#include "show/ShowUnits.h"

#include "show/zvCalcUtils.h"
#include "show/zvVrxObjectFilters.h"
#include "show/zvVrxObjectMods.h"

namespace {

// The show units that need start-up work, in start order.
const TUnit kShowUnits[] = {
    {"zvCalcUtils", InitCalcUtils, DoneCalcUtils},
    {"zvVrxObjectFilters", InitVrxObjectFilters, DoneVrxObjectFilters},
    {"zvVrxObjectMods", InitVrxObjectMods, nullptr},
};

} // namespace

std::span<const TUnit> ShowUnits() {
    return kShowUnits;
}
