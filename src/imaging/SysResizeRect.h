// Linear resize of a source rectangle onto a destination rectangle in 16.16 fixed point; the
// corners of the destination take the corners of the source, pixels outside the destination
// bitmap are skipped.
#pragma once

#include "imaging/SysBitmap.h"

#include <cstdint>

// Both "R8G8B8".
void ResizeRect24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect);
// Both "A8R8G8B8"; a result with alpha 0 is stored as transparentColor.
void ResizeRect32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect,
                  uint32_t transparentColor);
