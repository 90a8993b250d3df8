// The one size cap for pictures whose size comes from outside input (files, show keys).
#pragma once

#include "base/zpExceptions.h"

#include <cstdint>

constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;

ZV_DECLARE_EXCEPTION(EPictureSizeError, TCommonException);

// True when both sides are 1..kMaxPictureSide and the area is at most kMaxPicturePixels.
bool IsPictureSizeAllowed(int64_t width, int64_t height);
// Raises EPictureSizeError naming the size when IsPictureSizeAllowed is false.
void CheckPictureSize(int64_t width, int64_t height);
