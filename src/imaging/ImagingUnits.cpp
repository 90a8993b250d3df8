/*
 * Gathers the start and finish functions of the imaging units into one constant table and hands it
 * out as a view. Nothing is run here: whoever walks the table decides when the functions are
 * called. The order of the rows is the contract, so a new unit belongs after the units its own
 * start function relies on.
 */
#include "imaging/ImagingUnits.h"

#include "imaging/GifVideoSource.h"
#include "imaging/SysAlphaUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapLoader.h"
#include "imaging/SysGfxLoader.h"
#include "imaging/SysGifLoader.h"
#include "imaging/SysImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/VrxColorProfile.h"
#include "imaging/lcms3.h"
#include "imaging/winDib.h"
#include "imaging/winJpegColorProfile.h"
#include "imaging/winJpegLoader.h"
#include "imaging/winScreen.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvColorProfile.h"
#include "imaging/zvImageLib.h"

namespace {

// The imaging units that need start-up work, in start order.
const TUnit kImagingUnits[] = {
    {"SysPixelFormat", InitSysPixelFormat, DoneSysPixelFormat},
    {"zvBitmap", InitBitmapFactory, DoneBitmapFactory},
    {"SysBitmap", InitSysBitmapFactory, DoneSysBitmapFactory},
    {"SysAlphaUtils", InitAlphaUtils, DoneAlphaUtils},
    {"winScreen", InitScreen, DoneScreen},
    {"winDib", InitDibBitmapFactory, DoneDibBitmapFactory},
    {"zvColorProfile", nullptr, DoneColorProfileLoaders},
    {"lcms3", InitLcms, DoneLcms},
    {"SysImage", InitSysImage, DoneSysImage},
    {"SysGfxLoader", InitGfxLoader, nullptr},
    {"SysBitmapLoader", InitBitmapLoader, nullptr},
    {"winJpegLoader", InitJpegLoader, nullptr},
    {"SysGifLoader", InitGifLoader, nullptr},
    {"GifVideoSource", InitGifVideoSource, DoneGifVideoSource},
    {"zvImageLib", nullptr, DoneImageLib},
    {"VrxColorProfile", InitVrxColorProfile, nullptr},
    {"winJpegColorProfile", InitJpegColorProfile, DoneJpegColorProfile},
};

} // namespace

// The view points at a constant array with static lifetime, so it may be kept. Some rows have a
// null start or finish function, which a caller must test before calling.
std::span<const TUnit> ImagingUnits() {
    return kImagingUnits;
}
