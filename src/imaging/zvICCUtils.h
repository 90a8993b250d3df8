// Colour transforms between ICC profiles held as bytes, through LittleCMS.
#pragma once

#include "base/zvByteString.h"
#include "imaging/SysBitmap.h"
#include "imaging/lcms3.h"

inline constexpr char16_t kSRGBProfilePath[] = u"..\\Common\\sRGB.icm";

// The whole file "..\Common\sRGB.icm" beside the program, or empty.
TByteString LoadSRGBProfile();
// nullptr for empty bytes or bytes LittleCMS refuses.
cmsHPROFILE OpenProfileFromMemory(TLcmsDll* dll, const TByteString& bytes);
// Precalculation kind: 0 no optimisation, 1 high resolution, 3 low resolution, others none.
uint32_t TransformFlags(bool blackPointCompensation, int32_t precalculation, bool nullTransform);
// Converts height rows of width blue-green-red pixels from the source profile to the destination
// profile (rows may be the same). Without a transform (LittleCMS missing, a profile refused) the
// rows are copied and the result is false.
bool TransformRows(const TScanLines& dest, const TScanLines& source, int32_t width, int32_t height,
                   const TByteString& destProfile, const TByteString& sourceProfile, int32_t precalculation);
