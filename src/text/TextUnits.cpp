#include "TextUnits.h"

#include "zvUnicodeCharInfo.h"
#include "zvWideStringUtils.h"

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
