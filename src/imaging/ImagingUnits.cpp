#include "ImagingUnits.h"

#include "SysAlphaUtils.h"
#include "SysBitmap.h"
#include "SysPixelFormat.h"
#include "winDib.h"
#include "winDisplay.h"
#include "winScreen.h"
#include "zvBitmap.h"

namespace {

// The imaging units that need start-up work, in start order.
const TUnit kImagingUnits[] = {
    {"SysPixelFormat", InitSysPixelFormat, DoneSysPixelFormat},
    {"zvBitmap", InitBitmapFactory, DoneBitmapFactory},
    {"SysBitmap", InitSysBitmapFactory, DoneSysBitmapFactory},
    {"SysAlphaUtils", InitAlphaUtils, DoneAlphaUtils},
    {"winDisplay", win::InitVirtualDisplay, win::DoneVirtualDisplay},
    {"winScreen", InitScreen, DoneScreen},
    {"winDib", InitDibBitmapFactory, DoneDibBitmapFactory},
};

} // namespace

std::span<const TUnit> ImagingUnits() {
    return kImagingUnits;
}
