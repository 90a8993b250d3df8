// The 3D drawer: the device drawer of the player, drawing every frame through a 3D screen.
// Pictures are uploaded once into multi-textures shared by every object that shows them; filled
// quads, frames, video frames, masks, layers, blur and unsharp passes are drawn on the screen;
// a frame inside a transition hands one slide, as a texture, to the transition filter.
#pragma once

#include "render/Dev3DApp2.h"
#include "render/Dev3DColorGrade.h"
#include "render/DrawManager3D2Textures.h"
#include "render/zvDrawManager2.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

class TBoxAntialiaser;
class TCustomTexture;
class TDrawFilter;
class TEffController;
class TMultiTexture6;
class TRenderTargetManager;
class TRenderTargetTexture;
class TSlideEffFilter;
class TTextureManager6;

// Called as (drawer, visible area) while an executor renders a slide into its target.
using TEffecterRenderCallback = std::function<void(TDeviceDrawer* drawer, const TRect& visible)>;

// The transition executor as the drawer drives it: renders slides into its slide targets and hands
// a filter the tile controller that draws from them. The effect unit implements it and installs
// its maker; without a maker the drawer draws every transition's incoming slide plainly.
class TDrawerEffecter : public TRefObject {
public:
    virtual TRect GetRect() = 0;
    virtual void SetRect(const TRect& rect) = 0;
    virtual void SetClip(const TRect& rect) = 0;
    // Two full-size slide targets, or one of the executor's own.
    virtual void Acquire(bool two) = 0;
    virtual void Release() = 0;
    virtual void SwapTargets() = 0;
    // Slide target A (0) or B (1).
    virtual TRenderTargetTexture* GetTarget(int32_t index) = 0;
    // Renders into the current slide target (for an effect slide).
    virtual void RenderSlide(const TEffecterRenderCallback& callback, TDeviceDrawer* drawer) = 0;
    // Renders into slide target A and answers the controller whose tiles draw from it.
    virtual TEffController* RenderThrough(bool extendEdges, const TEffecterRenderCallback& callback,
                                          TDeviceDrawer* drawer) = 0;
};

// Makes the executor on the drawer's screen and full-size pool.
using TEffecterMaker = TRef<TDrawerEffecter> (*)(T3DScreen* screen, TRenderTargetManager* fullSizePool);
// Installs the maker; answers the one installed before.
TEffecterMaker SetEffecterMaker(TEffecterMaker maker);

// Turns a show object's colour-filter chain into the table filter the lookups run; installed by
// the library that knows the chains.
using TColorChainHook = TColorTableFilter (*)(TObjectFilter* chain);
TColorChainHook SetColorChainHook(TColorChainHook hook);

// A colour-grade lookup handed to show objects.
class T3DColorGrade : public TColorGradeTexture {
public:
    TCustomColorGradeTexture* Texture = nullptr; // owned

    T3DColorGrade(T3DScreen* screen, int32_t kind);
    void Dispose() override;
    int32_t Kind() override;
    void SetLutBitmap(TSysBitmap* table) override;
    void SetFilter(TObjectFilter* chain) override;
};

// The shaders of the drawer, in the order they are made.
enum class T3DShaderId : uint8_t {
    Unsharp,
    VideoMask,
    ColorGrading,
    ColorGradeLinear,
    ColorGradeVideo,
    ColorGradeDeinter,
    ColorGradeChromaKey,
    ColorGradeChromaDeinter,
    Premul,
    Premul2,
    Premul3,
    GaussBlurH7,
    GaussBlurV7,
    GaussMix,
};
constexpr int32_t kDrawerShaderCount = 14;

// The embedded byte code of a drawer shader; empty (and logged) for an unknown name.
TByteString ResolveShaderCode(std::string_view name);

// How a blur of radius g (pixels at half resolution) runs: doubling passes at full strength,
// then one pass at the final step and strength; or, below one pixel, a mix of the sharp picture
// with the half-size one.
struct TBlurPlan {
    bool Mix = false;
    int32_t Passes = 0;
    int32_t FinalStep = 1;
    double Strength = 0;
};
TBlurPlan PlanBlur(double g);

// One multi-texture of a picture and the hold on the store it lives in; nil texture, no hold.
struct TPictureTexture {
    TMultiTexture6* Texture = nullptr;
    TTextureStoreHold Hold;
};

class T3DDrawer : public TDeviceDrawer {
public:
    T3DDrawer();
    void Dispose() override;

    void BeginDraw() override;
    bool Present() override;
    bool IsReady() override;
    TRect GetOutputRect() override;
    bool IsEffectPass() override { return FEffectPass; }
    void InitDeviceObjects(TDrawDevice* device) override;
    void Close() override;
    void PrepareImage(TImage* image, const TImageDrawParams& params) override;
    void ReleaseImage(TImage* image) override;
    void SetFixedSize(const TSize& size) override;
    void DrawFlushQuad() override;
    void Clear(uint32_t colour, int32_t flags) override;
    void FillRect(uint32_t colour, const TRect& rect) override;
    bool DrawItem(TDrawItem* item) override;
    void DrawTransition(TDrawItem* first, TDrawItem* second, TFilterParams* params) override;
    void DrawImage3D(TImage* image, const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                     const TVector3& edgeY, const TFloatRect& source, const TImageDrawParams& params) override;
    void DrawFilledQuad3D(const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                          const TVector3& edgeY, const TQuadFill& fill) override;
    void DrawBorder3D(const TVector3& origin, const TFloatPoint& anchor, const TFloatPoint& widths,
                      const TFloatPoint& size, uint32_t colour, float opacity, bool antialias) override;
    void DrawLine3D(const TFloatPoint& from, const TFloatPoint& to, uint32_t colour) override;
    [[nodiscard]] TYUVImage* CreateVideoImage(int32_t width, int32_t height, bool rgba) override;
    void DrawVideo3D(TYUVImage* image, const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                     const TVector3& edgeY, const TVideoDrawRecord& record) override;
    void DrawMasked(TDrawItem* stencil, TDrawItem* content, int32_t pattern, double opacity) override;
    [[nodiscard]] TRef<TColorGradeTexture> MakeColorGradeTexture(int32_t kind) override;
    void BeginUnsharp() override;
    void EndUnsharp(float amount) override;
    bool ReadPixels(TBitmap* bitmap) override;
    void SetView(const TFloatRect& viewRect, const TFloatPoint& viewSize, const TVector3& camera,
                 bool resetViewport) override;

    // A cleared full-size target pushed as the screen's target; the caller pops it.
    [[nodiscard]] TRenderTargetTexture* BeginLayer();
    // Draws the layer 1:1 at (0, 0) with the opacity (255 opaque) and gives it back to the pool.
    void DrawLayer(TRenderTargetTexture* target, uint8_t opacity);
    // Renders the item into the executor's slide target; answers the controller over it.
    TEffController* RenderThrough(TDrawItem* item, bool extendEdges);
    void PushShader(TShader* shader);
    void PopShader();
    // 0, 1 or 2 for the screen's adapter.
    int32_t GetQualityLevel();
    // View width per frame pixel, 1 without a frame or view.
    double ViewScale();
    // The multi-texture of the picture for these settings, made on first use in the picture's store,
    // with that store held: the texture is used only while the hold lasts.
    [[nodiscard]] TPictureTexture GetMultiTexture(TImage* image, const TImageDrawParams& params);

    T3DScreen* Screen() const { return FScreen; }
    TDrawerEffecter* Effecter() const { return FEffecter.get(); }
    TRenderTargetManager* FullSizePool() const { return FFullPool; }
    TRect FrameRect() const { return FFrameRect; }
    // The pixel bounds of what the running blur pass drew.
    TRect Bounds() const { return FBounds; }

protected:
    void AbortDraw() override;

private:
    void UpdateDeviceObjects();
    void DrawBlurred(TDrawItem* item, double radius);
    void BlurPass(TRenderTargetTexture* source, TRenderTargetTexture* dest, double strength, bool vertical,
                  int32_t step, const TRect& target);
    void ApplyUnsharp(float amount);
    void RestoreView(const TRect& target);
    void SetCameraMoved(float dx, float dy);
    void TrackBounds(const std::array<TVector3, 4>& corners);
    void DrawThrough(TDrawItem* item, TDrawFilter* filter);
    void DrawFilterTransition(TDrawItem* first, TDrawItem* second, TDrawFilter* filter);
    void DrawEffectSlide(TDrawItem* first, TDrawItem* second, TSlideEffFilter* filter);
    TShader* Shader(T3DShaderId id) const { return FShaders[size_t(id)]; }
    void SetConstant(int32_t index, float x, float y = 0, float z = 0, float w = 0);
    void SetTextureStage(int32_t stage, TRefObject* lookup);
    TCustomColorGradeTexture* YuvLookup();
    TRenderTargetTexture* TakeCleared(TRenderTargetManager* pool, uint32_t colour);
    void DrawTexturesOver(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> rects,
                          const TFloatPoint& at, const TFloatPoint& scale, uint32_t colour);

    T3DScreen* FScreen = nullptr;
    TRenderTargetManager* FFullPool = nullptr;
    TRenderTargetManager* FHalfPool = nullptr;
    TTextureManager6* FTextureManager = nullptr;
    TBoxAntialiaser* FAntialiaser = nullptr;
    TList* FVideoImages = nullptr; // T3DYUV, not owned
    TSize FFixedSize;
    TRef<TDrawerEffecter> FEffecter;
    TRenderTargetTexture* FUnsharpTarget = nullptr;
    TDrawItem* FItemToRender = nullptr;
    bool FPass = false;
    int32_t FStencilDepth = 0, FContentDepth = 0;
    bool FEffectPass = false;
    std::array<TShader*, kDrawerShaderCount> FShaders{};
    TRect FBounds;
    TRect FSavedTargetRect;
    T3DCameraState FSavedCamera;
    T3DCameraState FBlurCamera;
    TList* FShaderStack = nullptr; // TShader, not owned
    TCustomColorGradeTexture* FYuvLookup = nullptr;
};

// Serialises making and freeing device textures across threads.
std::mutex& TextureMutex();
