/*
 * Renders transition slides into offscreen targets and draws them back as textured or coloured
 * triangles. The executor takes targets with Acquire; RenderSlide or RenderThrough clears one,
 * lets the callback draw and can then repeat the last column and row outwards; Release gives the
 * targets back. Tiles made by the controller draw between BeginDraw and EndDraw, which pick one of
 * two vertex buffers held by the executor and flush it. Textured tiles sample target A. SetRect
 * comes before all this, since target offsets and texture coordinates are measured from the effect
 * rectangle.
 */
#include "render/Dev3DEffects2.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"

#include <algorithm>
#include <array>
#include <span>

namespace {
constexpr int32_t kScratchSize = 256;
constexpr int32_t kMaxPieces = 20;
constexpr int32_t kMaxRepeat = 32;
constexpr float kEdgeOverlap = 2;
constexpr uint32_t kClearTransparentBlack = 0x00000000;
constexpr uint32_t kClearTransparentGrey = 0x00808080;

uint8_t ToByte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

TEffTriangle3D Flat(const TEffTriangle& points) {
    return {{{points[0].X, points[0].Y, 0}, {points[1].X, points[1].Y, 0}, {points[2].X, points[2].Y, 0}}};
}

// Free places of the scratch target, taken from its bottom-right corner towards the top-left.
class TScratchPacker {
public:
    // The piece goes into the bottom-right corner of the free area. A wide piece then takes its
    // width off, any other its height, so what stays free never overlaps it: after 200 x 50 in an
    // empty target, 56 x 256 is left. On false nothing changes.
    bool Place(int32_t width, int32_t height, TRect& place) {
        if (width > FFreeWidth || height > FFreeHeight)
            return false;
        place = {FFreeWidth - width, FFreeHeight - height, FFreeWidth, FFreeHeight};
        if (width > height)
            FFreeWidth -= width;
        else
            FFreeHeight -= height;
        return true;
    }
    void Reset() { FFreeWidth = FFreeHeight = kScratchSize; }

private:
    int32_t FFreeWidth = kScratchSize, FFreeHeight = kScratchSize;
};

// Pieces collected for one pair of surface copies: target to scratch, then scratch to target.
struct TPieceBatch {
    std::vector<TRect> Source, Scratch, Dest;

    void Flush(T3DRenderer* renderer, T3DSurface* target, T3DSurface* scratch) {
        const int32_t count = int32_t(Source.size());
        if (count > 0) {
            // Every piece leaves the target before the first one is written back, so pieces in one
            // batch cannot read each other's results.
            renderer->CopySurface(target, scratch, Source, Scratch, count);
            renderer->CopySurface(scratch, target, Scratch, Dest, count);
        }
        Source.clear();
        Scratch.clear();
        Dest.clear();
    }
};

// Each copy starts at the last picture column and takes in the columns made before it, so the
// width doubles and the order matters. With free = 4, band 1 makes one column and band 2 two more;
// band 4 would need 7 in all, so it stops at 3. A free below 1 adds nothing.
void AppendColumns(std::vector<TBlockCopy>& plan, const TRect& area, int32_t free) {
    for (int32_t band = 1; 2 * band - 1 <= free; band *= 2)
        plan.push_back(
            {{area.Right - 1, area.Top, area.Right - 1 + band, area.Bottom}, {area.Right - 1 + band, area.Top}});
}

void AppendRows(std::vector<TBlockCopy>& plan, const TRect& area, int32_t width, int32_t free) {
    for (int32_t band = 1; 2 * band - 1 <= free; band *= 2)
        plan.push_back({{area.Left, area.Bottom - 1, area.Left + width, area.Bottom - 1 + band},
                        {area.Left, area.Bottom - 1 + band}});
}
} // namespace

std::vector<TBlockCopy> EdgeCopyPlan(const TSize& target, const TRect& area, bool doubling) {
    std::vector<TBlockCopy> plan;
    if (IsRectEmpty(area))
        return plan;
    const int32_t width = area.Right - area.Left;
    if (doubling) {
        // Negative when the area reaches past the target, hence the max below. With 32 free, bands
        // 1 to 16 give 31 columns.
        const int32_t f = std::min(kMaxRepeat, target.Width - area.Right);
        AppendColumns(plan, area, f);
        // Rows are widened by the column strip and must come after it, so that the corner beyond
        // both edges is filled as well.
        AppendRows(plan, area, width + std::max(f, 0), std::min(kMaxRepeat, target.Height - area.Bottom));
        return plan;
    }
    // Without doubling a single column and row are added, each only where the target has room.
    const bool column = area.Right < target.Width;
    if (column)
        AppendColumns(plan, area, 1);
    if (area.Bottom < target.Height)
        AppendRows(plan, area, width + (column ? 1 : 0), 1);
    return plan;
}

// ---- tiles

TVertexBuffer* TD3DTriTile::OpenBuffer() {
    ZV_ASSERT_MSG(FBuffer, "Effect tile drawn outside a batch");
    return FBuffer;
}

// A nonzero kind selects the buffer that samples target A, which takes AddTextured calls; kind 0
// selects the untextured one for AddColoured. Batches do not nest.
void TD3DTriTile::BeginDraw(int32_t kind, uint8_t flag) {
    ZV_ASSERT_MSG(!FBuffer, "Effect tile batch begun twice");
    if (kind != 0) {
        FBuffer = FExecutor->TexturedBuffer();
        TCustomTexture* slide = FExecutor->TargetA();
        FBuffer->BeginBatch(std::span<TCustomTexture* const>(&slide, 1), 1);
    } else {
        FBuffer = FExecutor->PlainBuffer();
        FBuffer->BeginBatch({}, 0);
    }
    FBuffer->ForceModulate = flag != 0;
}

void TD3DTriTile::EndDraw() {
    ZV_ASSERT_MSG(FBuffer, "Effect tile batch ended without being begun");
    FBuffer->Flush();
    FBuffer->ForceModulate = false;
    FBuffer = nullptr;
}

void TD3DTriTile::AddTextured(const TEffTriangle& texture, const TEffTriangle3D& points, const TEffColours& colours) {
    // Target A holds the output pixel at the effect rectangle's origin at texel (0, 0).
    const TRect& effect = FExecutor->EffectRect();
    std::array<TFloatPoint, 3> tex{};
    std::array<TVector3, 3> positions{};
    for (size_t i = 0; i < 3; ++i) {
        // With an effect rectangle at (100, 50), the point (110, 70) reads texel (10, 20).
        tex[i] = {texture[i].X - float(effect.Left), texture[i].Y - float(effect.Top)};
        positions[i] = {points[i].X, points[i].Y, points[i].Z};
    }
    OpenBuffer()->AddTriangle3D(positions, 1, colours,
                                {std::span(&tex[0], 1), std::span(&tex[1], 1), std::span(&tex[2], 1)});
}

void TD3DTriTile::AddColoured(const TEffTriangle3D& points, const TEffColours& colours) {
    std::array<TVector3, 3> positions{};
    for (size_t i = 0; i < 3; ++i)
        positions[i] = {points[i].X, points[i].Y, points[i].Z};
    OpenBuffer()->AddTriangle3D(positions, 0, colours, {});
}

void TD3DTriTile::DrawTriangles(const TEffTriangle& points) {
    // Edge vertices reach two pixels beyond the rectangle, so its border is not left uncovered.
    const TRect& effect = FExecutor->EffectRect();
    // The copy serves as both position and texture point, so a vertex moved from 100 to 98 also
    // reads two texels further left and the picture does not shift.
    TEffTriangle moved = points;
    TEffColours colours{};
    for (size_t i = 0; i < 3; ++i) {
        if (moved[i].X == float(effect.Left))
            moved[i].X -= kEdgeOverlap;
        if (moved[i].Y == float(effect.Top))
            moved[i].Y -= kEdgeOverlap;
        // V becomes the alpha: 128 gives 0x80FFFFFF.
        colours[i] = uint32_t(ToByte(moved[i].V)) << 24 | 0x00FFFFFF;
    }
    AddTextured(moved, Flat(moved), colours);
}

void TD3DTriTile::DrawColoured(const TEffTriangle& points, const TEffColours& colours) {
    AddColoured(Flat(points), colours);
}

namespace {
// V is brightness here, not opacity: 128 gives 0xFF808080.
TEffColours Greys(const TEffTriangle& texture) {
    TEffColours colours{};
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t v = ToByte(texture[i].V);
        colours[i] = 0xFF000000 | v << 16 | v << 8 | v;
    }
    return colours;
}
} // namespace

void TD3DTriTile::DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) {
    AddTextured(texture, Flat(screen), Greys(texture));
}

void TD3DTriTile::DrawColoured3D(const TEffTriangle3D& points, const TEffColours& colours) {
    AddColoured(points, colours);
}

void TD3DTriTile::DrawMapped3D(const TEffTriangle& texture, const TEffTriangle3D& points) {
    AddTextured(texture, points, Greys(texture));
}

// ---- controller

TEffTile* TD3DTriController::CreateTile(const TRect& cell, int32_t column, int32_t row) {
    return New<TD3DTriTile>(this, cell, column, row, FExecutor);
}

TRect TD3DTriController::GetRect() {
    return FExecutor->ClipRect();
}

// ---- executor

TCustomD3DEffecter::TCustomD3DEffecter(T3DScreen* screen, TRenderTargetManager* fullSizePool)
    : FScreen(screen), FFullSizePool(fullSizePool) {
    ZV_ASSERT_MSG(screen, "Transition executor without screen");
    FOwnPool = New<TRenderTargetManager>(false);
    // The own pool starts at the output size; SetRect replaces this with the effect's size.
    TRect device{};
    FScreen->GetOutputRect(device);
    FOwnPool->SetSize(device.Right - device.Left, device.Bottom - device.Top);
    FTextured = New<TVertexBuffer>(FScreen);
    FPlain = New<TVertexBuffer>(FScreen);
    FController = New<TD3DTriController>(this);
}

void TCustomD3DEffecter::Dispose() {
    // Targets go back before the pool that may have lent them is freed. FFullSizePool is borrowed
    // and not freed here.
    Release();
    FreeAndNil(FTextured);
    FreeAndNil(FPlain);
    FreeAndNil(FScratch);
    FreeAndNil(FController);
    FreeAndNil(FOwnPool);
    TRefObject::Dispose();
}

void TCustomD3DEffecter::SetRect(const TRect& rect) {
    FOwnPool->SetSize(rect.Right - rect.Left, rect.Bottom - rect.Top);
    FEffectRect = rect;
    const std::array<float, 2> columns{float(rect.Left), float(rect.Right)};
    const std::array<float, 2> rows{float(rect.Top), float(rect.Bottom)};
    FController->SetGrid(columns, 1, rows, 1);
}

void TCustomD3DEffecter::Acquire(bool two) {
    // Two slides share the full-size pool, a single one uses the pool sized to the effect. Targets
    // already held are kept whichever pool they came from, so switching between the two needs
    // Release first.
    if (two) {
        if (!FTargetA)
            FTargetA = FFullSizePool->Acquire(FScreen);
        if (!FTargetB)
            FTargetB = FFullSizePool->Acquire(FScreen);
    } else if (!FTargetA)
        FTargetA = FOwnPool->Acquire(FScreen);
}

void TCustomD3DEffecter::Release() {
    ReleaseRenderTarget(FTargetA);
    ReleaseRenderTarget(FTargetB);
}

TRenderTargetTexture* TCustomD3DEffecter::GetTarget(int32_t index) {
    ZV_ASSERT_MSG(index == 0 || index == 1, "Slide target index other than 0 or 1");
    return index == 0 ? FTargetA : FTargetB;
}

TRect TCustomD3DEffecter::VisibleArea(const TRenderTargetTexture* target) const {
    // The target's area placed at the effect's origin, then cut to the clip: a 640 x 480 target at
    // (100, 50) with clip {0, 0, 400, 300} gives {100, 50, 400, 300}.
    const TRect full{FEffectRect.Left, FEffectRect.Top, FEffectRect.Left + target->Width,
                     FEffectRect.Top + target->Height};
    return IntersectIntRect(full, FClipRect);
}

void TCustomD3DEffecter::RenderSlide(const TEffecterRenderCallback& callback, TDeviceDrawer* drawer) {
    TRenderTargetTexture* target = FCurrent == 0 ? FTargetA : FTargetB;
    ZV_ASSERT_MSG(target, "Slide rendered without its target");
    const TRect visible = VisibleArea(target);
    // The visible corner becomes texel (0, 0) here, so the edge area below starts at zero;
    // RenderThrough puts the effect's origin there instead.
    FScreen->SetRenderTargetAt(target, visible.Left, visible.Top);
    FScreen->Clear(kClearTransparentBlack, false);
    callback(drawer, visible);
    FScreen->SetRenderTarget(nullptr);
    ExtendEdges(target, {0, 0, visible.Right - visible.Left, visible.Bottom - visible.Top}, true);
}

TEffController* TCustomD3DEffecter::RenderThrough(bool extendEdges, const TEffecterRenderCallback& callback,
                                                  TDeviceDrawer* drawer) {
    TRenderTargetTexture* target = FTargetA;
    ZV_ASSERT_MSG(target, "Slide rendered without its target");
    const TRect visible = VisibleArea(target);
    // The effect's origin lands on texel (0, 0), as AddTextured expects, even when clipping moves
    // the visible corner.
    FScreen->SetRenderTargetAt(target, FEffectRect.Left, FEffectRect.Top);
    FScreen->Clear(kClearTransparentGrey, false);
    callback(drawer, visible);
    FScreen->SetRenderTarget(nullptr);
    if (extendEdges) {
        TRect area = visible;
        // From screen to texel coordinates, matching the offset given to SetRenderTargetAt.
        MoveRect(area, -FEffectRect.Left, -FEffectRect.Top);
        ExtendEdges(target, area, false);
    }
    return FController;
}

void TCustomD3DEffecter::ExtendEdges(TRenderTargetTexture* target, const TRect& area, bool doubling) {
    // One block per call: a later block reads what an earlier one wrote, and CopyBlocks may hold
    // back writes until its flush.
    for (const TBlockCopy& block : EdgeCopyPlan({target->Width, target->Height}, area, doubling))
        CopyBlocks(target, {block});
}

void TCustomD3DEffecter::CopyBlocks(TRenderTargetTexture* target, const std::vector<TBlockCopy>& blocks) {
    // An exception is logged and ends here, so the caller carries on with a slide whose edges may
    // not be extended.
    try {
        if (!FScratch)
            FScratch = New<TRenderTargetTexture>(FScreen, true, TSize{kScratchSize, kScratchSize});
        T3DTexture* scratchTexture = FScratch->GetTexture();
        T3DTexture* targetTexture = target->GetTexture();
        T3DSurface* scratch = scratchTexture ? scratchTexture->GetSurface(0) : nullptr;
        T3DSurface* surface = targetTexture ? targetTexture->GetSurface(0) : nullptr;
        if (!scratch || !surface || !FScreen->Renderer)
            return;
        TScratchPacker packer;
        TPieceBatch batch;
        auto flush = [&] {
            batch.Flush(FScreen->Renderer, surface, scratch);
            packer.Reset();
        };
        // Blocks are cut to fit the scratch target: a column 600 high gives pieces of 256, 256 and
        // 88. Thus Place cannot fail again after the reset.
        for (const TBlockCopy& block : blocks)
            for (int32_t y = block.Source.Top; y < block.Source.Bottom; y += kScratchSize)
                for (int32_t x = block.Source.Left; x < block.Source.Right; x += kScratchSize) {
                    const TRect piece{x, y, std::min(x + kScratchSize, block.Source.Right),
                                      std::min(y + kScratchSize, block.Source.Bottom)};
                    const int32_t w = piece.Right - piece.Left, h = piece.Bottom - piece.Top;
                    TRect place{};
                    if (!packer.Place(w, h, place)) {
                        flush();
                        packer.Place(w, h, place);
                    }
                    const int32_t dx = block.Dest.X + x - block.Source.Left, dy = block.Dest.Y + y - block.Source.Top;
                    batch.Source.push_back(piece);
                    batch.Scratch.push_back(place);
                    batch.Dest.push_back({dx, dy, dx + w, dy + h});
                    if (int32_t(batch.Source.size()) == kMaxPieces)
                        flush();
                }
        flush();
    } catch (...) {
        LogCurrentException("Extending the edges of a slide target");
    }
}

namespace {
TEffecterMaker PreviousMaker = nullptr;

TRef<TDrawerEffecter> MakeEffecter(T3DScreen* screen, TRenderTargetManager* fullSizePool) {
    return MakeRef<TCustomD3DEffecter>(screen, fullSizePool);
}
} // namespace

void InitDev3DEffects2() {
    // The replaced maker is kept so that DoneDev3DEffects2 can put it back.
    PreviousMaker = SetEffecterMaker(MakeEffecter);
}

void DoneDev3DEffects2() {
    SetEffecterMaker(PreviousMaker);
    PreviousMaker = nullptr;
}
