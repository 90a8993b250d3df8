// The draw manager: the drawable item base that show objects and the root item derive from, the
// abstract device drawer they draw themselves through, and the records they pass it.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvImage.h"

#include <array>
#include <cstdint>
#include <functional>

class TBitmap;
class TDeviceDrawer;
class TDrawDevice;
class TSafeCriticalSection;
class TSysBitmap;
class TYUVImage;
class TObjectFilter;

// The parameters of a transition between two items; the drawer acts only on the slide's kind.
class TFilterParams : public TRefObject {};

// Base of everything the drawer draws.
class TDrawItem : public TRefObject {
public:
    virtual bool IsChanged() { return FChanged || FLayoutChanged; }
    // Positive blurs (radius in thousandths of an output pixel), negative sharpens (amount in hundredths).
    virtual double GetBlur() { return 0; }
    // Called once after every top-level draw that included the item.
    virtual void AfterDraw(TDeviceDrawer* /*drawer*/) {}
    virtual void Draw(TDeviceDrawer* drawer) = 0;

    bool Changed() const { return FChanged; }
    bool LayoutChanged() const { return FLayoutChanged; }
    // Set by the drawer only while it renders the item into an effect slide's texture with a
    // transparent background: a slide then leaves out its background.
    bool TransparentBg() const { return FTransparentBg; }
    void SetTransparentBg(bool value) { FTransparentBg = value; }

protected:
    bool FChanged = false;
    bool FLayoutChanged = false;
    bool FTransparentBg = false;
};

// The per-draw parameters of a picture.
struct TImageDrawParams {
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

// Fill kinds of a filled quad: the diagonal gradients 0 .. 3, the edge gradients 4 .. 7, solid 8.
constexpr uint8_t kFillTLBRGradient = 0;
constexpr uint8_t kFillTRBLGradient = 1;
constexpr uint8_t kFillVGradient = 5;
constexpr uint8_t kFillHGradient = 6;
constexpr uint8_t kFillSolid = 8;

struct TQuadFill {
    bool EdgeAntialias[4] = {false, false, false, false}; // left, top, right, bottom
    uint8_t Kind = kFillSolid;
    uint32_t Color1 = 0xFF000000; // ARGB
    uint32_t Color2 = 0xFF000000;
    float ScaleX = 1, ScaleY = 1; // applied to the two edge vectors
    float Opacity = 100;          // percent; at or below 0 nothing is drawn
};

// The colours at the corners origin, + first edge, + both edges, + second edge, each alpha scaled
// by the opacity below 100. A kind above 8 is an assertion failure.
std::array<uint32_t, 4> QuadCornerColours(const TQuadFill& fill);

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
    // The colour grade, as in the image draw record: a mix of lookups A and B by the fraction;
    // mode 0 none, 1 the 3D lookup volumes (with the YUV-to-RGB lookup in them), 2 curves tables.
    double ColorFraction = 0;
    TRefObject* TextureA = nullptr;
    TRefObject* TextureB = nullptr;
    uint8_t ColorMode = 0;
};

// A colour-grade lookup texture of the device: a pixel shader looks the colours of a picture up
// in it. Kind 1 is a 3D lookup volume, kind 0 a curves table.
class TColorGradeTexture : public TRefObject {
public:
    virtual int32_t Kind() = 0;
    // A 3D table to start from instead of the identity; nil keeps the identity.
    virtual void SetLutBitmap(TSysBitmap* table) = 0;
    // The show's colour-filter chain run over the table; nil leaves the table as it is.
    virtual void SetFilter(TObjectFilter* chain) = 0;
};

// Called as (drawer, item, code): 0 at BeginDraw, 1 before an item's Draw, 2 after it, 3 at EndDraw.
using TDrawCallback = std::function<void(TDeviceDrawer*, TDrawItem*, int32_t)>;

// The abstract drawer; the 3D drawer implements it on the device.
class TDeviceDrawer : public TRefObject {
public:
    virtual void BeginDraw();
    virtual void EndDraw(int32_t code);
    virtual bool Present() = 0;
    // The device can draw now.
    virtual bool IsReady() = 0;
    virtual void SetClipRect(const TRect& rect) { FClipRect = rect; }
    virtual TRect GetOutputRect() = 0;
    // True while the two slides of an effect slide are rendered into textures.
    virtual bool IsEffectPass() { return false; }
    virtual void InitDeviceObjects(TDrawDevice* device) = 0;
    virtual void Close() = 0;
    virtual void PrepareImage(TImage* image, const TImageDrawParams& params) = 0;
    virtual void ReleaseImage(TImage* image) = 0;
    virtual void SetFixedSize(const TSize& size) = 0;
    virtual void DrawFlushQuad() = 0;
    virtual void Clear(uint32_t colour, int32_t flags) = 0;
    virtual void FillRect(uint32_t colour, const TRect& rect) = 0;
    virtual void SetShift(const TFloatPoint& shift);
    // A top-level draw presents one frame; nested draws only draw (false when not ready).
    virtual bool DrawItem(TDrawItem* item);
    virtual void DrawTransition(TDrawItem* first, TDrawItem* second, TFilterParams* params) = 0;
    // The source rectangle (picture pixels) of the picture on the parallelogram spanned from the
    // origin by the axes (per picture pixel); offset is the picture point landing on the origin.
    virtual void DrawImage3D(TImage* image, const TVector3& origin, const TFloatPoint& offset, const TVector3& axisX,
                             const TVector3& axisY, const TFloatRect& source, const TImageDrawParams& params) = 0;
    virtual void DrawFilledQuad3D(const TVector3& corner, const TFloatPoint& shift, const TVector3& edge1,
                                  const TVector3& edge2, const TQuadFill& fill) = 0;
    // The frame around a picture as four strips.
    virtual void DrawBorder3D(const TVector3& origin, const TFloatPoint& offset, const TFloatPoint& borderOffset,
                              const TFloatPoint& size, uint32_t colour, float opacity, bool antialias) = 0;
    virtual void DrawLine3D(const TFloatPoint& from, const TFloatPoint& to, uint32_t colour) = 0;
    // ---- video; a drawer without video support makes no frame images and draws none
    [[nodiscard]] virtual TYUVImage* CreateVideoImage(int32_t /*width*/, int32_t /*height*/, bool /*rgb*/) {
        return nullptr;
    }
    // The frame on the parallelogram spanned from the origin by the axes (per frame pixel).
    virtual void DrawVideo3D(TYUVImage* /*image*/, const TVector3& /*origin*/, const TFloatPoint& /*offset*/,
                             const TVector3& /*axisX*/, const TVector3& /*axisY*/, const TVideoDrawRecord& /*record*/) {
    }
    // True during an off-screen capture, which must show the exact frames.
    virtual bool IsCapture() { return CaptureMode; }
    // ---- masks and colour grading; a drawer without them draws no masked content and makes no grade
    // Draws the content item where the stencil item covers the target; pattern is a tile pattern or 0.
    virtual void DrawMasked(TDrawItem* /*stencil*/, TDrawItem* /*content*/, int32_t /*pattern*/, double /*opacity*/) {}
    [[nodiscard]] virtual TRef<TColorGradeTexture> MakeColorGradeTexture(int32_t /*kind*/) { return {}; }
    virtual void BeginUnsharp() {}
    virtual void EndUnsharp(float /*amount*/) {}
    virtual bool ReadPixels(TBitmap* bitmap) = 0;
    // The output as a picture, or nil when it cannot be read back.
    [[nodiscard]] virtual TImage* GetScreenshot();
    virtual void SetView(const TFloatRect& viewRect, const TFloatPoint& viewSize, const TVector3& camera,
                         bool resetViewport);

    // The clip rectangle, or the output rectangle while it is empty.
    TRect GetClipRect();
    TFloatRect GetViewRect();
    TFloatPoint GetViewSize();
    // Paints the bars between the clip rectangle and the output rectangle grown by one pixel.
    void FillOutsideClip(uint8_t blue, uint8_t green, uint8_t red);

    bool Shifted() const { return FShifted; }
    TFloatPoint Shift() const { return FShift; }
    int32_t NestingLevel() const { return FNestingLevel; }
    TVector3 CameraPosition() const { return FCamera; }

    TDrawCallback OnDraw; // must be assigned before the first draw
    bool FixedSizeMode = false;
    bool CaptureMode = false;

protected:
    // A top-level draw left by an exception before it ended: undo what BeginDraw set up.
    virtual void AbortDraw() {}

    TRect FFrameRect;
    TVector3 FCamera;

private:
    void DrawChild(TDrawItem* item);

    bool FShifted = false;
    TFloatPoint FShift;
    int32_t FNestingLevel = 0;
    TFloatRect FViewRect;
    TFloatPoint FViewSize;
    TRect FClipRect;
};

// The one lock that every top-level draw holds, whichever drawer draws.
TSafeCriticalSection& DrawLock();

// Fills the parallelogram with one corner and its two neighbours in one colour.
void DrawSolidQuad(TDeviceDrawer* drawer, const TFloatPoint& corner, const TFloatPoint& first, uint32_t colour,
                   const TFloatPoint& second);
