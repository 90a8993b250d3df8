// Finds the ICC profile embedded in a JPEG file (its first APP2 segment).
#pragma once

#include "base/zvByteString.h"
#include "base/zvStream.h"

// Streams larger than this are not scanned.
constexpr int64_t kMaxIccScanSize = 104857600;

// The first APP2 segment's payload after its 14-byte chunk header; empty when there is none.
TByteString ExtractJpegIccProfile(TStream* stream);
// From the stream, or from the named file when no stream is given.
TByteString ReadJpegIccProfile(TStream* stream, const WideString& fileName);
