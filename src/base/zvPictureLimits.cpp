#include "base/zvPictureLimits.h"

bool IsPictureSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

void CheckPictureSize(int64_t width, int64_t height) {
    if (!IsPictureSizeAllowed(width, height))
        throw EPictureSizeError("Picture size %dx%d is out of range", {width, height});
}
