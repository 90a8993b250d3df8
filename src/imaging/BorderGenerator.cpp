/*
 * Works out where a picture and its border lie inside an object. The layout runs in a space
 * stretched horizontally by the scale: the picture is fitted to the aspect, shrunk by the size and
 * moved by the offset, then the border width is taken and the crop applied. Dividing x by the
 * scale leads back to object pixels, where the rectangle is widened to a minimum and clipped.
 */
#include "imaging/BorderGenerator.h"

#include <algorithm>
#include <cmath>

namespace {

bool SameRect(const TFloatRect& a, const TFloatRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

float Percent(float value) {
    // clamp would pass NaN through and spoil the whole rectangle, so NaN counts as -100.
    return std::isnan(value) ? -100.0f : std::clamp(value, -100.0f, 100.0f);
}

// A side below 0.001 becomes 1, growing away from the object's far edge when it lies against it.
void Widen(float& low, float& high, float limit) {
    // With limit 100, 99.5..99.5 becomes 98.5..99.5 and 20..20 becomes 20..21. A side turned
    // negative by heavy cropping is caught here too.
    if (high - low >= 0.001f)
        return;
    if (limit - high <= 1.01f)
        low = high - 1;
    else
        high = low + 1;
}

} // namespace

bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) {
    return a.EnableBorder == b.EnableBorder && a.EnableCrop == b.EnableCrop && a.EnableAspect == b.EnableAspect &&
           a.BorderWidth == b.BorderWidth && a.BorderColor == b.BorderColor && SameRect(a.CropRect, b.CropRect) &&
           a.Aspect == b.Aspect && a.Size == b.Size && a.Offset.X == b.Offset.X && a.Offset.Y == b.Offset.Y;
}

void CalcBorderLayout(const TBorderParams& params, int32_t width, int32_t height, float& borderWidth,
                      TFloatRect& pictureRect, float scale) {
    float a = scale <= 0.001f ? 1 : scale;
    float w = float(width) * a, h = float(height);
    TFloatRect rect{0, 0, w, h};
    float pw = w, ph = h;
    if (params.EnableAspect) {
        float ratio = w / h;
        float aspect = params.Aspect <= 0.001f ? ratio : params.Aspect;
        // In a 200 x 100 object (ratio 2), aspect 4 fills the width and gives y 25..75; aspect 1
        // fills the height and gives x 50..150.
        TFloatRect fitted = aspect > ratio ? TFloatRect{0, (h - w / aspect) / 2, w, (h + w / aspect) / 2}
                                           : TFloatRect{(w - aspect * h) / 2, 0, (w + aspect * h) / 2, h};
        float size = params.Size < 0.001f || params.Size > 100 ? 100 : params.Size;
        pw = (fitted.Right - fitted.Left) * size / 100;
        ph = (fitted.Bottom - fitted.Top) * size / 100;
        float cx = (fitted.Left + fitted.Right) / 2, cy = (fitted.Top + fitted.Bottom) / 2;
        // Half the free room lies on each side, so 100 percent moves the picture exactly to the
        // edge: a 100 wide picture in 200 shifts by 50 to 100..200.
        float dx = (w - pw) / 2 * Percent(params.Offset.X) / 100, dy = (h - ph) / 2 * Percent(params.Offset.Y) / 100;
        rect = {cx - pw / 2 + dx, cy - ph / 2 + dy, cx + pw / 2 + dx, cy + ph / 2 + dy};
    }
    // Taken before the crop, so cropping doesn't make the border thinner.
    borderWidth = params.EnableBorder ? (rect.Bottom - rect.Top) * params.BorderWidth / 100 : 0;
    if (params.EnableCrop) {
        // All four cuts refer to the uncropped size: 10 percent left and right of 200 leave 160.
        rect.Left += params.CropRect.Left / 100 * pw;
        rect.Top += params.CropRect.Top / 100 * ph;
        rect.Right -= params.CropRect.Right / 100 * pw;
        rect.Bottom -= params.CropRect.Bottom / 100 * ph;
    }
    rect.Left /= a;
    rect.Right /= a;
    Widen(rect.Left, rect.Right, float(width));
    Widen(rect.Top, rect.Bottom, float(height));
    TFloatRect clipped{std::max(rect.Left, 0.0f), std::max(rect.Top, 0.0f), std::min(rect.Right, float(width)),
                       std::min(rect.Bottom, float(height))};
    // Written as a negated test so that NaN coordinates count as empty as well and give the whole
    // object.
    bool empty = !(clipped.Left < clipped.Right && clipped.Top < clipped.Bottom);
    pictureRect = empty ? TFloatRect{0, 0, float(width), float(height)} : clipped;
}
