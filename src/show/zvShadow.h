// The drop shadow of one slide object: its shadow picture, obtained from the file accessor by its
// "Shadow: " key, prepared, released and drawn through the device drawer. The picture itself is
// made by the shadow generator of the imaging layer.
#pragma once

#include "imaging/ShadowGenerator2.h"
#include "show/zvDrawItem.h"
#include "show/zvVrxFileAccessor2.h"

class TShadow : public TRefObject {
public:
    void Dispose() override;

    // Copies every parameter but the picture name.
    void SetParams(const TShadowParams& params);
    // A generic shadow compares the normalised form of the parameters.
    bool SameParams(const TShadowParams& params) const;

    void Preload(TDeviceDrawer* drawer);
    void Unload(TDeviceDrawer* target);
    // Draws the picture in the colour (24-bit RGB) at the distance and angle (degrees) from the
    // object's origin; offset is the object point, in its pixels, that lands on the origin.
    void Draw(TDeviceDrawer* drawer, const TVector3& origin, const TFloatPoint& offset, const TVector3& axisX,
              const TVector3& axisY, float distance, double angle, float opacity, uint32_t color);

    const TShadowParams& Params() const { return FParams; }
    bool Generic() const { return FGeneric; }
    TImage* Image() const { return FImage.get(); }
    // Set by the owning object before each draw.
    float SizeMeasure = 0;

private:
    friend TRef<TShadow> CreateImageShadow(TImage*, const WideString&, const TShadowParams&, TFileAccessor*, float);
    friend TRef<TShadow> CreateGenericShadow(const TShadowParams&, TFileAccessor*);
    // The picture named by the key parameters, with the stored parameters.
    [[nodiscard]] static TRef<TShadow> FromKey(const TShadowParams& keyParams, const TShadowParams& params,
                                               bool generic, TFileAccessor* accessor);

    TShadowParams FParams;
    bool FGeneric = false;
    TRef<TImage> FImage;
};

// The shadow of a picture's silhouette, or of its rectangle when the picture has no alpha, the
// name is empty or RectangleOnly is set. The blur scale applies to the key only.
[[nodiscard]] TRef<TShadow> CreateImageShadow(TImage* image, const WideString& imageName, const TShadowParams& params,
                                              TFileAccessor* accessor, float blurScale);
// A rectangle shadow made at about 40000 pixels and stretched over the object when drawn.
[[nodiscard]] TRef<TShadow> CreateGenericShadow(const TShadowParams& params, TFileAccessor* accessor);

// The generator's picture with the casting picture loaded through the accessor.
[[nodiscard]] TRef<TImage> MakeShadowImage(TShadowGenerator* generator, const TShadowParams& params,
                                           TFileAccessor* accessor);
