// The one size cap for pictures whose size comes from outside input (files, show keys), and the
// memory budget of a picture decode.
#pragma once

#include "base/zpExceptions.h"

#include <cstdint>

constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;

ZV_DECLARE_EXCEPTION(EPictureSizeError, TCommonException);

// True when both sides are 1..kMaxPictureSide and the area is at most kMaxPicturePixels.
bool IsPictureSizeAllowed(int64_t width, int64_t height);
// A picture decode may allocate kPictureBudgetFloor bytes plus a multiple of the bytes its file
// holds, so that a tiny file never costs a big allocation. Each compressed form sets its
// multiple from the densest real pictures of that form.
constexpr int64_t kPictureBudgetFloor = int64_t(64) << 20;
int64_t PictureBudget(int64_t fileBytes, int64_t bytesPerFileByte);
// Raises EPictureSizeError when width x height pixels of bytesPerPixel pass the budget.
void CheckPictureBudget(int64_t width, int64_t height, int64_t bytesPerPixel, int64_t budget);

// Raises EPictureSizeError naming the size when IsPictureSizeAllowed is false.
void CheckPictureSize(int64_t width, int64_t height);
