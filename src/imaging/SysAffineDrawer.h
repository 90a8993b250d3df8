// The tiled affine drawer: the destination of a transformed source is cut into tiles, and each
// tile is drawn by the routine of its kind: 1 for tiles that touch the source's border (their
// pixels are tested and their neighbours clamped), 2 and 3 for tiles wholly inside one of two
// inner regions, where every sample's right and lower neighbours exist.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/zvGeometry.h"

#include <cstdint>
#include <vector>

class TAffineDrawer : public TRefObject {
public:
    struct TTile {
        TRect Dest;
        float U = 0, V = 0;     // source position of the top-left pixel centre minus half a pixel
        int64_t FU = 0, FV = 0; // the same in 16.16
        uint8_t Kind = 0;
    };
    struct TTileRow {
        int32_t FirstColumn = 0;
        std::vector<TTile> Tiles;
    };
    // Draws one tile; the drawer holds the source, steps and opacity.
    using TTileRoutine = void (*)(const TAffineDrawer& drawer, const TTile& tile, TSysBitmap* dest);

    int32_t TileWidth = 0, TileHeight = 0;
    int32_t Opacity = 255;
    TSize SourceSize;
    TFrame2D Frame;
    int64_t StepXU = 0, StepXV = 0, StepYU = 0, StepYV = 0; // source steps per destination pixel, 16.16
    TRect SourceRect;
    TRect Inner[2];
    TRect Extent; // the destination the transformed source covers
    std::vector<TTileRow> Rows;
    TTileRoutine Routines[3] = {};

    void Create(int32_t tileWidth, int32_t tileHeight);
    virtual void Prepare() = 0;
    // A degenerate frame leaves nothing to draw.
    void SetTransform(const TRect& destRect, const TFloatPoint& origin, const TFloatPoint& axisU,
                      const TFloatPoint& axisV);
    virtual void Draw(TSysBitmap* dest);

private:
    void MarkInnerTiles(const TRect& region, uint8_t kind);
};

class TImageDrawer : public TAffineDrawer {
public:
    TRef<TSysBitmap> Source;

    // R8G8B8 or A8R8G8B8 (else the assertion "Unsupported PixelFormat"); the drawer keeps a reference.
    virtual void SetSource(TSysBitmap* bitmap);
};
