#include "ImagingUnits.h"

// No imaging unit needs start-up work yet; a unit that does lists its entry here, in start order.
std::span<const TUnit> ImagingUnits() {
    return {};
}
