// Thumbnails: a picture scaled to fit a box, for the picture preview.
#pragma once

#include "imaging/winDib.h"
#include "imaging/zvImage.h"

// The size of a sw x sh picture scaled to fit a bw x bh box, keeping its proportions.
TSize FitSize(int32_t sourceWidth, int32_t sourceHeight, int32_t boxWidth, int32_t boxHeight);
// A 24-bit DIB (or a 32-bit one for a picture with alpha on a transparent background) owned by
// the caller; nullptr for no image.
[[nodiscard]] TRef<TFastDIB> MakeThumbnail(TImage* image, int32_t boxWidth, int32_t boxHeight, bool opaqueBackground,
                                           bool neverEnlarge, uint32_t backgroundColor);
