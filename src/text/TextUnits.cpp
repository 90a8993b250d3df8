#include "text/TextUnits.h"

#include "text/zvUnicodeCharInfo.h"
#include "text/zvWideStringUtils.h"

namespace {

// The text units that need start-up work, in start order.
const TUnit kTextUnits[] = {
    {"zvUnicodeCharInfo", InitUnicodeCharInfo, DoneUnicodeCharInfo},
    {"zvWideStringUtils", InitWideStringUtils, DoneWideStringUtils},
};

} // namespace

std::span<const TUnit> TextUnits() {
    return kTextUnits;
}
