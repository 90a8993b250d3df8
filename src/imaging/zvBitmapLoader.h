// The decoder of Windows bitmap files: uncompressed 1, 4, 8, 16, 24 and 32 bits, bit-field
// masks, RLE8 and RLE4.
#pragma once

#include "base/zvStream.h"
#include "imaging/zvBitmap.h"

// The BMP file at the stream's position as R8G8B8, A8R8G8B8, X1R5G5B5 or R5G6B5, or nullptr with
// the stream set back; it never raises.
[[nodiscard]] TDirectBitmap* ReadBmp(TStream* stream);
