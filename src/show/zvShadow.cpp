/*
 * Builds a shadow object from parameters and draws its picture under a slide object. Both
 * factories derive a key from the caller's parameters, load the picture by that key and store a
 * separate set of parameters for later comparison and drawing. An image shadow is measured in
 * object pixels, while a generic one is stretched to the object's axes.
 */
#include "show/zvShadow.h"

#include "base/zvLog.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

float Length2D(const TVector3& v) {
    return std::sqrt(v.X * v.X + v.Y * v.Y);
}

} // namespace

void TShadow::Dispose() {
    FImage.Reset();
    TRefObject::Dispose();
}

TRef<TShadow> TShadow::FromKey(const TShadowParams& keyParams, const TShadowParams& params, bool generic,
                               TFileAccessor* accessor) {
    TRef<TShadow> shadow = MakeRef<TShadow>();
    shadow->FImage = accessor->LoadImage(MakeShadowKey(keyParams));
    // A missing picture is logged and the shadow is still returned; preloading, unloading and
    // drawing then do nothing.
    if (!shadow->FImage)
        GetLog()->Write(u"No shadow picture for " + MakeShadowKey(keyParams));
    shadow->FGeneric = generic;
    shadow->SetParams(params);
    return shadow;
}

void TShadow::SetParams(const TShadowParams& params) {
    FParams = params;
    FParams.ImageName.clear();
}

bool TShadow::SameParams(const TShadowParams& params) const {
    if (!FGeneric)
        return SameShadowParams(params, FParams);
    TShadowParams normalised = params;
    NormalizeGenericShadow(normalised);
    return SameShadowParams(normalised, FParams);
}

void TShadow::Preload(TDeviceDrawer* drawer) {
    if (FImage)
        drawer->PrepareImage(FImage.get(), TImageDrawParams{});
}

void TShadow::Unload(TDeviceDrawer* target) {
    if (FImage)
        target->ReleaseImage(FImage.get());
}

void TShadow::Draw(TDeviceDrawer* drawer, const TVector3& origin, const TFloatPoint& offset, const TVector3& axisX,
                   const TVector3& axisY, float distance, double angle, float opacity, uint32_t color) {
    // The negated test also turns away a NaN opacity.
    if (!(opacity > 0) || !FImage)
        return;
    // Two to the power of the mip level, so level 3 gives 8; the cap keeps the result finite in a
    // float.
    const float level = std::ldexp(1.0f, int32_t(std::min<uint32_t>(FParams.MipLevel, 126)));
    float width = FParams.SourceRect.Right - FParams.SourceRect.Left + 2 * FParams.MarginX;
    float height = FParams.SourceRect.Bottom - FParams.SourceRect.Top + 2 * FParams.MarginY;
    TVector3 x = axisX, y = axisY;
    // A generic shadow's axes span the whole object, so they are divided down to one canvas unit
    // each; a zero size is left alone to avoid dividing by zero.
    if (FGeneric && width != 0 && height != 0)
        x = ScaleVector3(x, 1 / width), y = ScaleVector3(y, 1 / height);

    // Distance is a percentage of SizeMeasure, scaled by the geometric mean of the axis lengths:
    // unit axes, distance 5 and SizeMeasure 800 shift by 40.
    const float shift = std::sqrt(Length2D(x) * Length2D(y)) * distance * SizeMeasure / 100;
    const double radians = angle * std::numbers::pi / 180;
    const float cosA = float(std::cos(radians)), sinA = float(std::sin(radians));
    TVector3 at = origin;
    // A 3D shadow shifts along the object's own axes and so turns with it; otherwise the shift
    // follows the screen's x and y.
    if (FParams.Shadow3D) {
        at = AddVector3(at, BlendVector3(x, cosA * shift, y, sinA * shift));
    } else {
        at.X += cosA * shift;
        at.Y += sinA * shift;
    }

    // The picture is the reduced canvas plus the blur border on every side.
    const float step = float(ReduceShadowSize(width, height)) * level;
    // The difference is negative when the picture is larger, which moves the origin outwards by
    // one border: canvas 100, picture 120 and step 2 give -20.
    at = AddVector3(at, BlendVector3(x, (width - float(FImage->Params.Width)) / 2 * step, y,
                                     (height - float(FImage->Params.Height)) / 2 * step));

    TImageDrawParams record;
    record.Opacity = opacity;
    record.TintColor = color & 0xFFFFFF;
    record.Flag = 1; // tinted: the white picture takes the colour
    const TFloatRect source{0, 0, float(FImage->Params.Width), float(FImage->Params.Height)};
    // One picture pixel covers step units, so the axes grow by step and the offset shrinks by it
    // to stay on the same object point.
    drawer->DrawImage3D(FImage.get(), at, FloatPoint(offset.X / step, offset.Y / step), ScaleVector3(x, step),
                        ScaleVector3(y, step), source, record);
}

TRef<TShadow> CreateImageShadow(TImage* image, const WideString& imageName, const TShadowParams& params,
                                TFileAccessor* accessor, float blurScale) {
    TShadowParams keyParams = params;
    const bool silhouette =
        image && image->Params.PixelFormat == PixelFormatA8R8G8B8 && !imageName.empty() && !params.RectangleOnly;
    keyParams.ImageName = silhouette ? imageName : WideString(kNoShadowImage);
    // Scaled in the key alone, so SameParams still compares against the caller's unscaled blur.
    keyParams.Blur = params.Blur * blurScale;
    return TShadow::FromKey(keyParams, params, false, accessor);
}

TRef<TShadow> CreateGenericShadow(const TShadowParams& params, TFileAccessor* accessor) {
    TShadowParams normalised = params;
    NormalizeGenericShadow(normalised);
    normalised.ImageName = kNoShadowImage;
    TShadowParams keyParams = normalised;
    const float w = normalised.SourceRect.Right - normalised.SourceRect.Left;
    const float h = normalised.SourceRect.Bottom - normalised.SourceRect.Top;
    // Blur is scaled by the side of a square of equal area over 400: a 200 by 200 rectangle halves
    // it.
    keyParams.Blur = normalised.Blur * std::sqrt(w * h) / 400;
    return TShadow::FromKey(keyParams, normalised, true, accessor);
}

TRef<TImage> MakeShadowImage(TShadowGenerator* generator, const TShadowParams& params, TFileAccessor* accessor) {
    return TRef<TImage>(
        generator->MakeShadowImage(params, [accessor](const WideString& file) { return accessor->LoadImage(file); }));
}
