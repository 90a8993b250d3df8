#include "ImagingUnits.h"

#include "SysAlphaUtils.h"
#include "SysBitmap.h"
#include "SysBitmapLoader.h"
#include "SysGfxLoader.h"
#include "SysImage.h"
#include "SysPixelFormat.h"
#include "VrxColorProfile.h"
#include "lcms3.h"
#include "winDib.h"
#include "winDisplay.h"
#include "winJpegColorProfile.h"
#include "winJpegLoader.h"
#include "winScreen.h"
#include "zvBitmap.h"
#include "zvColorProfile.h"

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
    {"zvColorProfile", nullptr, DoneColorProfileLoaders},
    {"lcms3", InitLcms, DoneLcms},
    {"SysImage", InitSysImage, DoneSysImage},
    {"SysGfxLoader", InitGfxLoader, nullptr},
    {"SysBitmapLoader", InitBitmapLoader, nullptr},
    {"winJpegLoader", InitJpegLoader, nullptr},
    {"VrxColorProfile", InitVrxColorProfile, nullptr},
    {"winJpegColorProfile", InitJpegColorProfile, DoneJpegColorProfile},
};

} // namespace

std::span<const TUnit> ImagingUnits() {
    return kImagingUnits;
}
