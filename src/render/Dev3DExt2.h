// Pictures of any size drawn through textures of at most 512 x 512 texels. A multi-texture
// covers one picture (or one framed cell grid) with tiles lent by a texture manager, which keeps
// pools of nine tile sizes and recycles tiles between pictures. Neighbouring tiles overlap by one
// texel so that filtering shows no seams; texels outside the picture repeat its edge; the
// picture's own outer edges can be smoothed with the screen's edge grid.
#pragma once

#include "render/Dev3DApp2.h"

#include <array>
#include <cstdint>
#include <mutex>

class TBitmap;
class TMultiTexture6;
class TTextureManager6;
class TTileManager;

// The tile of a multi-texture: texel (0, 0) shows the owner's view at the source offset.
class TTextureTile : public TCustomTexture {
public:
    TTileManager* Manager = nullptr;
    TMultiTexture6* Owner = nullptr;
    TPoint SourceOffset;
    int32_t UsedWidth = 0, UsedHeight = 0; // texels filled, borders included
    bool NeedsUpload = true;
    bool Drawn = false;

    void Create(TTileManager* manager);
    // Back to the manager's free list, or freed when the manager is gone.
    void ReturnToManager();
    void FillLevel0(TSysBitmap* view, int32_t level) override;
    void Preload() override;
    // The rectangle of tile texels drawn on the plane origin + u (x - anchor x) + v (y - anchor y).
    void DrawTile(const TVector3& origin, const TFloatPoint& anchor, const TFloatRect& rect, const TVector3& u,
                  const TVector3& v);
    void DrawTile2D(const TFloatPoint& origin, const TFloatPoint& anchor, const TFloatRect& rect, const TFloatPoint& u,
                    const TFloatPoint& v);
    // The same with the edges in flags smoothed through the screen's edge grid.
    void DrawEdged(const TVector3& origin, const TFloatPoint& anchor, uint32_t flags, const TFloatRect& rect,
                   const TVector3& u, const TVector3& v);

private:
    uint32_t VertexColor() const;
};

class TTileManager : public TRefObject {
public:
    TTextureManager6* Manager = nullptr;
    int32_t TileWidth = 0, TileHeight = 0;
    TList* FreeTiles = nullptr; // owned
    TList* AllTiles = nullptr;

    TTileManager(TTextureManager6* manager, int32_t tileWidth, int32_t tileHeight);
    void Dispose() override;
    // A free tile or a new one, its used size the request limited to the tile size.
    TTextureTile* GetTile(int32_t width, int32_t height);

private:
    // The last free tile taken off the free list, nullptr when there is none.
    TTextureTile* TakeFreeTile();
};

// Pictures are prepared on the slide loader thread and drawn on the engine thread, and a slide
// dropped by the loader frees its multi-textures there, so the lists of live multi-textures and
// of tiles are shared: ListLock guards them (and a tile's hand-over between them) and is held for
// the list edit only, never around a device call.
class TTextureManager6 : public TRefObject {
public:
    T3DScreen* Screen = nullptr;
    int32_t MultiCount = 0;
    std::array<TTileManager*, 16> Managers{};
    int32_t ManagerCount = 0;
    TList* Multis = nullptr; // the live multi-textures
    std::mutex ListLock;

    explicit TTextureManager6(T3DScreen* screen);
    void Dispose() override;
    // A tile from the manager whose size holds most of (width, height), wasting least on ties.
    TTextureTile* AllocateTile(int32_t width, int32_t height);
};

class TMultiTexture6 : public TRefObject {
public:
    TTextureManager6* Manager = nullptr;
    int32_t Index = -1;
    TList* Tiles = nullptr;
    bool Premultiplied = false;
    bool OwnsSource = false;
    TRect ContentRect;
    TBitmap* View = nullptr; // a TTileBitmap or a crop view of the bitmap
    TCustomTexture* Overlay = nullptr;
    TFloatPoint OverlayOrigin;
    int32_t Opacity = 255;
    bool Nearest = false;
    bool Mipmapped = false;
    float LodBias = 0;
    bool SmoothEdges = false;
    bool ColorFlag = false;
    uint8_t ColorB = 0, ColorG = 0, ColorR = 0;

    explicit TMultiTexture6(TTextureManager6* manager);
    void Dispose() override;

    // A cell grid becomes a framed TTileBitmap of rows x columns cells, else a crop view of rect.
    void SetBitmap(TSysBitmap* bitmap, bool ownsSource, bool cellGrid, bool premultiplied, int32_t rows,
                   int32_t columns, const TRect& rect);
    void ReleaseTiles();
    // Covers the view area (x, y, width, height) with tiles that hold one texel of each neighbour.
    void BuildTiles(int32_t x, int32_t y, int32_t width, int32_t height);
    void RebuildTiles();
    void UpdateTiles();
    void PreloadTiles();
    // The content rectangle of the view on the plane origin + u (x - anchor x) + v (y - anchor y).
    void Draw(const TVector3& origin, const TFloatPoint& anchor, const TFloatRect& rect, const TVector3& u,
              const TVector3& v);

private:
    void FreeView();
};

// Repeats the filled rectangle's edge pixels into the rest of a 32-bit bitmap; stops when the
// bitmap's progress answer says so.
void ExtendEdges(TSysBitmap* bitmap, const TRect& filled);
// The part of rect that a copy from sourceOffset out of a source of sourceSize fills.
bool ClipCopyRect(const TRect& rect, TPoint sourceOffset, TSize sourceSize, TRect& filled);
