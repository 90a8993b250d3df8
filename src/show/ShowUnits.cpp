#include "show/ShowUnits.h"

#include "show/zvCalcUtils.h"

namespace {

// The show units that need start-up work, in start order.
const TUnit kShowUnits[] = {
    {"zvCalcUtils", InitCalcUtils, DoneCalcUtils},
};

} // namespace

std::span<const TUnit> ShowUnits() {
    return kShowUnits;
}
