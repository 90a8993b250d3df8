// Drawing a picture through an affine quad onto a 24-bit bitmap, row span by row span with
// 16.16 source stepping: nearest-pixel or bilinear sampling, an overall opacity and a clip.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/zvAffineUtils.h"

// Pixels whose centres map inside the source are drawn; the source is R8G8B8 or A8R8G8B8.
void AffineDrawNearest(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, int32_t opacity,
                       const TRect& clip);
void AffineDrawBilinear(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, int32_t opacity,
                        const TRect& clip);
