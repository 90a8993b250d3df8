#include "ImagingUnits.h"

#include "SysPixelFormat.h"

namespace {

// The imaging units that need start-up work, in start order.
const TUnit kImagingUnits[] = {
    {"SysPixelFormat", InitSysPixelFormat, DoneSysPixelFormat},
};

} // namespace

std::span<const TUnit> ImagingUnits() {
    return kImagingUnits;
}
