// The decoder of Windows bitmap files: uncompressed 1, 4, 8, 16, 24 and 32 bits, bit-field
// masks, RLE8 and RLE4.
#pragma once

#include "base/zvStream.h"
#include "imaging/zvBitmap.h"

#include <cstdint>

// The BMP file at the stream's position as R8G8B8, A8R8G8B8, X1R5G5B5 or R5G6B5, or nullptr with
// the stream set back; it never raises. Before anything is allocated an uncompressed file must
// hold at least one complete row (all rows at 8 bits or fewer, whose short rows refuse the file),
// and a run-length file a share of the claimed size; budget caps the bytes the decode allocates.
[[nodiscard]] TDirectBitmap* ReadBmp(TStream* stream, int64_t budget = INT64_MAX);
