// What show objects need of the device drawer: the drawable item base, the drawer operations
// they call while they prepare and draw, the records they pass, and the projection between the
// screen plane and an object's plane as seen from the slide's camera.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvImage.h"

#include <cstdint>

class T3DDrawer;
class TYUVImage;
class TObjectFilter;
class TSysBitmap;

// Base of everything the drawer draws.
class TDrawItem : public TRefObject {
public:
    virtual bool IsChanged() { return FChanged || FLayoutChanged; }
    // Positive blurs, negative sharpens, 0 none.
    virtual double GetBlur() { return 0; }
    // Called after a top-level draw.
    virtual void AfterDraw(T3DDrawer* /*drawer*/) {}
    virtual void Draw(T3DDrawer* drawer) = 0;

    bool Changed() const { return FChanged; }
    bool LayoutChanged() const { return FLayoutChanged; }
    bool ForegroundOnly() const { return FForegroundOnly; }
    void SetForegroundOnly(bool value) { FForegroundOnly = value; }

protected:
    bool FChanged = false;
    bool FLayoutChanged = false;
    bool FForegroundOnly = false;
};

// The per-draw parameters of a picture.
struct TImageDrawRecord {
    bool Filtering = true; // antialiased edges
    uint8_t Reserved = 0;
    float Opacity = 100;    // percent
    uint8_t FilterMode = 2; // 0 nearest, 1 bilinear, 2 default
    uint8_t Flag = 1;
    uint32_t TintColor = 0xFFFFFF; // 24-bit RGB
    int32_t MipLevel = 0;
    float MipBias = 0;
    bool Atlas = false;
    int32_t AtlasColumns = 1;
    int32_t AtlasRows = 1;
    uint32_t BorderColor = 0xFFFFFFFF;
    double ColorFraction = 0;
    TRefObject* TextureA = nullptr;
    TRefObject* TextureB = nullptr;
    uint8_t ColorMode = 0;
};

// Fill kinds of a filled quad.
constexpr uint8_t kFillSolid = 8;
constexpr uint8_t kFillHGradient = 6;
constexpr uint8_t kFillVGradient = 5;
constexpr uint8_t kFillTLBRGradient = 0;
constexpr uint8_t kFillTRBLGradient = 1;

struct TFillRecord {
    bool EdgeAntialias[4] = {false, false, false, false};
    uint8_t Kind = kFillSolid;
    uint32_t Color1 = 0; // ARGB
    uint32_t Color2 = 0;
    float Opacity = 100; // percent
};

// The chroma key of a video: pixels near the key colour become transparent.
struct TVideoChroma {
    bool Enable = false;
    float Key[3] = {0, 0, 0};
    float Tolerance = 0;
};

// The per-draw parameters of a video frame.
struct TVideoDrawRecord {
    float Opacity = 100; // percent
    bool Antialiased = true;
    uint8_t Deinterlace = 0; // 0 none; 1 and 2 the two field choices
    TFloatRect Source;       // frame pixels
    TVideoChroma Chroma;
    bool YuvLookup = false; // YUV frames reach RGB through the drawer's YUV-to-RGB lookup
};

// The camera of a slide; z negative in front of the screen plane z = 0.
struct TViewRecord {
    TVector3 Camera;
};

// A colour-grade lookup texture of the device: a pixel shader looks the colours of a picture up
// in it. Kind 1 is a 3D lookup volume, kind 0 a curves table.
class TColorGradeTexture : public TRefObject {
public:
    virtual int32_t Kind() = 0;
    // A 3D table to start from instead of the identity; nil keeps the identity.
    virtual void SetLutBitmap(TSysBitmap* table) = 0;
    // The colour-filter chain run over the table; nil leaves the table as it is.
    virtual void SetFilter(TObjectFilter* chain) = 0;
};

// The drawer as objects see it.
class T3DDrawer {
public:
    virtual ~T3DDrawer() = default;

    // Objects prepare device data or send time only when it is true.
    virtual bool IsReady() = 0;
    // True while the two slides of a slide-effect transition are rendered into textures.
    virtual bool IsEffectPass() = 0;
    // Draws a child item: its Draw when the device is ready.
    virtual void DrawItem(TDrawItem* item) = 0;
    // Makes the device textures of the picture at the record's mip level.
    virtual void PrepareImage(TImage* image, const TImageDrawRecord& record) = 0;
    virtual void ReleaseImage(TImage* image) = 0;
    // The source rectangle (picture pixels) of the picture on the parallelogram spanned from the
    // origin by the axes (per picture pixel); offset is the picture point landing on the origin.
    virtual void DrawImage3D(TImage* image, const TVector3& origin, const TFloatPoint& offset, const TVector3& axisX,
                             const TVector3& axisY, const TFloatRect& source, const TImageDrawRecord& record) = 0;
    virtual void DrawFilledQuad3D(const TVector3& corner, const TFloatPoint& shift, const TVector3& edge1,
                                  const TVector3& edge2, const TFillRecord& fill) = 0;
    // The frame around a picture as four strips.
    virtual void DrawBorder3D(const TVector3& origin, const TFloatPoint& offset, const TFloatPoint& borderOffset,
                              const TFloatPoint& size, uint32_t color, float opacity, bool antialias) = 0;
    // ---- video; a drawer without video support makes no frame images and draws none
    [[nodiscard]] virtual TYUVImage* CreateVideoImage(int32_t /*width*/, int32_t /*height*/, bool /*rgb*/) {
        return nullptr;
    }
    // The frame on the parallelogram spanned from the origin by the axes (per frame pixel).
    virtual void DrawVideo3D(TYUVImage* /*image*/, const TVector3& /*origin*/, const TFloatPoint& /*offset*/,
                             const TVector3& /*axisX*/, const TVector3& /*axisY*/, const TVideoDrawRecord& /*record*/) {
    }
    // True during an off-screen capture, which must show the exact frames.
    virtual bool IsCapture() { return false; }
    // ---- masks and colour grading; a drawer without them draws no masked content and makes no grade
    // Draws the content item where the stencil item covers the target; pattern is a tile pattern or 0.
    virtual void DrawMasked(TDrawItem* /*stencil*/, TDrawItem* /*content*/, int32_t /*pattern*/, double /*opacity*/) {}
    [[nodiscard]] virtual TRef<TColorGradeTexture> MakeColorGradeTexture(int32_t /*kind*/) { return {}; }
};
