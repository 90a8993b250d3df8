/*
 * Bounds what a picture may cost by its sides, its area and the memory its file size justifies.
 */
#include "base/zvPictureLimits.h"

#include <cstdint>

bool IsPictureSizeAllowed(int64_t width, int64_t height) {
    // The sides are tested first, so the product is at most 16384 * 16384 = 2^28 and cannot
    // overflow.
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

int64_t PictureBudget(int64_t fileBytes, int64_t bytesPerFileByte) {
    constexpr int64_t kMax = INT64_MAX / 2;
    if (fileBytes <= 0)
        return kPictureBudgetFloor;
    // Dividing first keeps the product from overflowing; 1000 file bytes at 100 each give 67108864
    // + 100000.
    return fileBytes >= (kMax - kPictureBudgetFloor) / bytesPerFileByte
               ? kMax
               : kPictureBudgetFloor + fileBytes * bytesPerFileByte;
}

void CheckPictureSize(int64_t width, int64_t height) {
    if (!IsPictureSizeAllowed(width, height))
        throw EPictureSizeError("Picture size %dx%d is out of range", {width, height});
}

void CheckPictureBudget(int64_t width, int64_t height, int64_t bytesPerPixel, int64_t budget) {
    if (width * height * bytesPerPixel > budget)
        throw EPictureSizeError("Picture size %dx%d exceeds the memory its file allows", {width, height});
}
