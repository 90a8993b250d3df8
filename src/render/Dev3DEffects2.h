// The transition executor of the 3D drawer: renders a slide into a pooled render target, repeats
// the target's edge pixels outward so that filtering at the border does not bleed, and hands the
// transition filter a tile controller whose tiles turn the filter's triangles into textured or
// coloured triangles on the 3D screen. Texture points and positions are output pixels.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvGeometry.h"
#include "render/Dev3DRTPool.h"
#include "render/DrawManager3D2.h"
#include "render/zvTriController.h"

#include <cstdint>
#include <vector>

class TCustomD3DEffecter;

class TD3DTriTile : public TEffTile {
public:
    TD3DTriTile(TEffController* owner, const TRect& cell, int32_t column, int32_t row, TCustomD3DEffecter* executor)
        : TEffTile(owner, cell, column, row), FExecutor(executor) {}

    // Kind not 0: textured with slide target A; 0: untextured. The flag modulates the texture by
    // the vertex colour.
    void BeginDraw(int32_t kind, uint8_t flag) override;
    void DrawTriangles(const TEffTriangle& points) override;
    void DrawColoured(const TEffTriangle& points, const TEffColours& colours) override;
    void DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) override;
    void DrawColoured3D(const TEffTriangle3D& points, const TEffColours& colours) override;
    void DrawMapped3D(const TEffTriangle& texture, const TEffTriangle3D& points) override;
    void EndDraw() override;

private:
    void AddTextured(const TEffTriangle& texture, const TEffTriangle3D& points, const TEffColours& colours);
    void AddColoured(const TEffTriangle3D& points, const TEffColours& colours);
    TVertexBuffer* OpenBuffer();

    TCustomD3DEffecter* FExecutor;
    TVertexBuffer* FBuffer = nullptr; // open batch, nil between batches
};

class TD3DTriController : public TEffController {
public:
    explicit TD3DTriController(TCustomD3DEffecter* executor) : FExecutor(executor) {}
    [[nodiscard]] TEffTile* CreateTile(const TRect& cell, int32_t column, int32_t row) override;
    // The executor's clip rectangle.
    TRect GetRect() override;

private:
    TCustomD3DEffecter* FExecutor;
};

// One block copy within a target: the source rectangle lands with its top-left corner at Dest.
struct TBlockCopy {
    TRect Source;
    TPoint Dest;
    friend bool operator==(const TBlockCopy&, const TBlockCopy&) = default;
};

// The copies that repeat the last column and row of the area outward within a target of that
// size: doubling repeats them into up to 31 further columns and rows, otherwise into one.
std::vector<TBlockCopy> EdgeCopyPlan(const TSize& target, const TRect& area, bool doubling);

class TCustomD3DEffecter : public TDrawerEffecter {
public:
    // The screen must be given; the full-size pool is the drawer's and stays its.
    TCustomD3DEffecter(T3DScreen* screen, TRenderTargetManager* fullSizePool);
    void Dispose() override;

    TRect GetRect() override { return FEffectRect; }
    // Sizes the own pool and gives the controller one cell over the rectangle.
    void SetRect(const TRect& rect) override;
    void SetClip(const TRect& rect) override { FClipRect = rect; }
    // With two, targets A and B from the full-size pool, else target A from the own pool; only the missing ones.
    void Acquire(bool two) override;
    void Release() override;
    void SwapTargets() override { FCurrent = uint8_t(1 - FCurrent); }
    // Index 0 gives target A, 1 target B.
    TRenderTargetTexture* GetTarget(int32_t index) override;
    // Renders a slide of an effect slide into the current target and repeats its edges.
    void RenderSlide(const TEffecterRenderCallback& callback, TDeviceDrawer* drawer) override;
    // Renders a slide to be drawn through a filter into target A, the part outside the clip
    // rectangle transparent grey.
    TEffController* RenderThrough(bool extendEdges, const TEffecterRenderCallback& callback,
                                  TDeviceDrawer* drawer) override;

    T3DScreen* Screen() const { return FScreen; }
    TRenderTargetTexture* TargetA() const { return FTargetA; }
    const TRect& EffectRect() const { return FEffectRect; }
    const TRect& ClipRect() const { return FClipRect; }
    TEffController* Controller() const { return FController; }
    TVertexBuffer* TexturedBuffer() const { return FTextured; }
    TVertexBuffer* PlainBuffer() const { return FPlain; }

private:
    // The part of the target at the effect rectangle's origin that the clip rectangle shows.
    TRect VisibleArea(const TRenderTargetTexture* target) const;
    void ExtendEdges(TRenderTargetTexture* target, const TRect& area, bool doubling);
    void CopyBlocks(TRenderTargetTexture* target, const std::vector<TBlockCopy>& blocks);

    T3DScreen* FScreen;
    TRenderTargetManager* FFullSizePool;
    TRenderTargetManager* FOwnPool = nullptr;
    TRect FEffectRect;
    TRect FClipRect;
    TVertexBuffer* FTextured = nullptr;
    TVertexBuffer* FPlain = nullptr;
    TD3DTriController* FController = nullptr;
    TRenderTargetTexture* FTargetA = nullptr;
    TRenderTargetTexture* FTargetB = nullptr;
    TRenderTargetTexture* FScratch = nullptr;
    uint8_t FCurrent = 0;
};

// Installs the executor as the 3D drawer's, and takes it out again.
void InitDev3DEffects2();
void DoneDev3DEffects2();
