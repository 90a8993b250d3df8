// Shadow pictures: the parameters that shape one, the "Shadow: " key that names it, and its
// generation (a canvas with the silhouette of a picture or a rectangle, blurred and coloured white).
#pragma once

#include "imaging/zpShadowProducer2.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvImage.h"

#include <functional>

struct TShadowParams {
    WideString ImageName; // "N\A" for a plain rectangle
    TFloatRect SourceRect;
    float MarginX = 0, MarginY = 0;
    uint8_t FillAlpha = 0;
    float Blur = 0;
    uint32_t SpreadIndex = 0;
    uint8_t AlphaFrom = 0, AlphaTo = 0;
    uint8_t GradientKind = 8;
    uint32_t MipLevel = 0;
    uint8_t Shadow3D = 0;      // not part of the key
    uint8_t RectangleOnly = 0; // not part of the key
};

inline constexpr char16_t kNoShadowImage[] = u"N\\A";

WideString MakeShadowKey(const TShadowParams& params);
// Pieces that do not read give 0, FillAlpha 255 and GradientKind 8; the name is the rest of the key.
void ParseShadowKey(std::u16string_view key, TShadowParams& params);
// Equal but for the name and Shadow3D, blurs within 0.001.
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b);
// Scales a rectangle shadow (SourceRect at 0, 0, an assertion otherwise) to a canvas of about 40000 pixels.
void NormalizeGenericShadow(TShadowParams& params);
// Halves width and height while they hold more than 700000 pixels, then while a side is above
// 10000; answers 2 to the power of the halvings.
int32_t ReduceShadowSize(float& width, float& height);
// Black of a gradient of alpha from AlphaFrom to AlphaTo in the direction of GradientKind (8: uniform).
void FillShadowGradient(TSysBitmap* canvas, const TShadowParams& params, const std::function<bool()>& stop);

using TShadowImageLoader = std::function<TRef<TImage>(const WideString& name)>;

class TShadowGenerator : public TRefObject {
public:
    // stop: asked after every row of the long loops; true ends them.
    explicit TShadowGenerator(std::function<bool()> stop = {});
    // The white shadow picture named by the key. A canvas that is not finite or below a pixel a
    // side gives a 1 x 1 transparent picture; pictures come through the loader.
    [[nodiscard]] TImage* MakeShadowImage(const TShadowParams& params, const TShadowImageLoader& loader);
    TShadowProducer* Producer() const { return FProducer.get(); }

private:
    void DrawPicture(TSysBitmap* canvas, const TShadowParams& params, const TShadowImageLoader& loader, int32_t s,
                     float width, float height);

    TRef<TShadowProducer> FProducer;
    std::function<bool()> FStop;
};
