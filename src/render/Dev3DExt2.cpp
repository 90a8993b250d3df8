/*
 * Splits a picture into overlapping texture tiles and draws it tile by tile on a plane in space.
 * SetBitmap makes a view of the picture and drops the old tiles; the next Draw, UpdateTiles or
 * PreloadTiles builds new ones, with AllocateTile picking the pool for each. FillLevel0 copies a
 * tile's share of the view into its texture, and Draw cuts the requested rectangle to the inner
 * texels of each tile. NeedsUpload and Drawn carry a tile's state between these steps. Managers
 * and multi-textures may go in either order, since a disposed manager clears the pointers back to
 * it.
 */
#include "render/Dev3DExt2.h"

#include "base/zpAssertions.h"
#include "base/zpLoadCallBack.h"
#include "base/zpTime.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "render/TileBitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The order settles full ties in AllocateTile, where the earlier size wins: a 100 x 100 request
// wastes the same in 256 x 128 and 128 x 256 and gets 256 x 128.
constexpr std::array<TSize, 9> kTileSizes = {
    {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128}, {128, 256}, {256, 64}, {64, 256}, {64, 64}}};

TTextureTile* TileAt(TList* tiles, int32_t i) {
    return static_cast<TTextureTile*>(tiles->Get(i));
}

} // namespace

// --- helpers ---

bool ClipCopyRect(const TRect& rect, TPoint sourceOffset, TSize sourceSize, TRect& filled) {
    int32_t x = rect.Left, y = rect.Top, w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    int32_t px = sourceOffset.X, py = sourceOffset.Y;
    // A used area of 512 x 302 at offset (-1, -1) in a 600 x 300 source gives (1, 1, 512, 301).
    // When nothing is left, filled keeps its old value.
    if (!ClipBlitRect(x, y, w, h, px, py, {rect.Right, rect.Bottom}, sourceSize))
        return false;
    filled = {x, y, x + w, y + h};
    return true;
}

void ExtendEdges(TSysBitmap* bitmap, const TRect& filled) {
    ZV_ASSERT_MSG(bitmap->BytesPerPixel() == 4, "ExtendEdges needs 4 bytes per pixel");
    TRect r;
    if (!ClipRectToSize(filled, bitmap->Size(), r))
        return;
    // Rows go first, so that the whole-row copies below fill the corners too. In a row 8 wide
    // filled from 2 to 5, texels 0 and 1 take texel 2, and texels 5 to 7 take texel 4.
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        TFColorA* row = bitmap->Line32(y);
        std::fill(row, row + r.Left, row[r.Left]);
        std::fill(row + r.Right, row + bitmap->Width, row[r.Right - 1]);
        if (!bitmap->DoProgress(float(y - r.Top) / float(bitmap->Height)))
            return;
    }
    size_t rowBytes = size_t(bitmap->Width) * 4;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        if (y >= r.Top && y < r.Bottom)
            continue;
        std::memcpy(bitmap->Line(y), bitmap->Line(y < r.Top ? r.Top : r.Bottom - 1), rowBytes);
        if (!bitmap->DoProgress(float(y) / float(bitmap->Height)))
            return;
    }
}

// --- tiles ---

void TTextureTile::Create(TTileManager* manager) {
    Manager = manager;
    TCustomTexture::Create(manager->Manager->Screen);
    SetSize(manager->TileWidth, manager->TileHeight);
    NeedsUpload = true;
}

// The state is reset before the tile enters the free list, because another thread may take it from
// there as soon as the lock is released. NeedsUpload makes the next owner replace the old
// picture's texels.
void TTextureTile::ReturnToManager() {
    Owner = nullptr;
    NeedsUpload = true;
    Drawn = false;
    // TTileManager::Dispose clears Manager in tiles still lent out, so those free themselves here.
    if (!Manager) {
        Free(this);
        return;
    }
    std::lock_guard lock(Manager->Manager->ListLock);
    Manager->FreeTiles->Add(this);
}

// The load callback is asked before and after the copy; a refusal leaves NeedsUpload set, so a
// later update tries again.
void TTextureTile::FillLevel0(TSysBitmap* view, int32_t level) {
    TLoadCallBack callBack = LoadCallBack();
    if (!callBack(this, level))
        return;
    if (Owner && Owner->View) {
        TRect used{0, 0, UsedWidth, UsedHeight};
        view->Draw(used, Owner->View, SourceOffset.X, SourceOffset.Y, 0);
        if (!callBack(this, level))
            return;
        // Tiles at the picture's left and top start at offset -1, where the source has no pixel,
        // so these texels are repeated from the edge. The texture past the used size is filled the
        // same way.
        TRect filled;
        if (ClipCopyRect(used, SourceOffset, Owner->View->Size(), filled))
            ExtendEdges(view, filled);
    }
    NeedsUpload = false;
    Drawn = false;
}

void TTextureTile::Preload() {
    if (Texture && NeedsUpload)
        Upload();
    // FillLevel0 clears Drawn, so a refilled tile is preloaded again, while one already drawn with
    // its present texels returns here.
    if (Drawn)
        return;
    TCustomTexture::Preload();
    SleepMs(1);
    Drawn = true;
    LoadCallBack()(this, 0);
}

// Packs alpha, red, green and blue from the top byte down: opacity 128 with pure red gives
// 0x80FF0000, and without ColorFlag 0x80FFFFFF. Callers must have checked Owner.
uint32_t TTextureTile::VertexColor() const {
    uint32_t alpha = uint32_t(Opacity) << 24;
    if (Owner->ColorFlag)
        return alpha | uint32_t(Owner->ColorR) << 16 | uint32_t(Owner->ColorG) << 8 | Owner->ColorB;
    return alpha | 0xFFFFFF;
}

void TTextureTile::DrawTile(const TVector3& origin, const TFloatPoint& anchor, const TFloatRect& r, const TVector3& u,
                            const TVector3& v) {
    if (Opacity == 0 || !Owner || !Screen->Buffer)
        return;
    // Texel distances from the anchor become steps along u and v, so these two vectors carry scale
    // and rotation.
    auto corner = [&](float x, float y) { return CombineVector3(origin, 1, u, x - anchor.X, v, y - anchor.Y); };
    TVector3 bl = corner(r.Left, r.Bottom), tl = corner(r.Left, r.Top), br = corner(r.Right, r.Bottom),
             tr = corner(r.Right, r.Top);
    uint32_t c = VertexColor();
    PointSampling = Owner->Nearest;
    TCustomTexture* overlay = Owner->Overlay;
    std::array<TCustomTexture*, 2> textures{this, overlay};
    int32_t count = overlay ? 2 : 1;
    // Per corner: the tile texel, then the overlay's coordinate (the picture position minus its origin).
    auto coords = [&](float x, float y) {
        // Texel 1 of a tile at source offset 509 is picture position 510; with an overlay origin
        // of 500 it reads the overlay at 10.
        return std::array<TFloatPoint, 2>{TFloatPoint{x, y},
                                          TFloatPoint{x + float(SourceOffset.X) - Owner->OverlayOrigin.X,
                                                      y + float(SourceOffset.Y) - Owner->OverlayOrigin.Y}};
    };
    auto cbl = coords(r.Left, r.Bottom), ctl = coords(r.Left, r.Top), cbr = coords(r.Right, r.Bottom),
         ctr = coords(r.Right, r.Top);
    TVertexBuffer* buffer = Screen->Buffer;
    // The buffer belongs to the screen, so the flag is set before the batch opens and cleared
    // after Flush; otherwise it would carry over to later batches.
    buffer->ForceModulate = Owner->ColorFlag || overlay;
    buffer->BeginBatch(textures, count);
    // The two triangles share the diagonal from bottom right to top left and have the same
    // winding.
    buffer->AddTriangle3D({bl, tl, br}, count, {c, c, c}, {cbl, ctl, cbr});
    buffer->AddTriangle3D({br, tl, tr}, count, {c, c, c}, {cbr, ctl, ctr});
    buffer->Flush();
    buffer->ForceModulate = false;
    Drawn = true;
}

void TTextureTile::DrawTile2D(const TFloatPoint& origin, const TFloatPoint& anchor, const TFloatRect& rect,
                              const TFloatPoint& u, const TFloatPoint& v) {
    DrawTile({origin.X, origin.Y, 0}, anchor, rect, {u.X, u.Y, 0}, {v.X, v.Y, 0});
}

void TTextureTile::DrawEdged(const TVector3& origin, const TFloatPoint& anchor, uint32_t flags, const TFloatRect& rect,
                             const TVector3& u, const TVector3& v) {
    if (Opacity == 0 || !Owner)
        return;
    ZV_ASSERT_MSG(!Owner->Overlay, "An overlay texture cannot be drawn with smoothed edges");
    T3DEdgeGrid grid;
    Screen->BuildEdgeGrid(origin, anchor, grid, flags, rect, u, v);
    // Keeps sampling within the used texels: with a used width of 92, a coordinate of 92.5 becomes
    // 92.
    for (TFloatPoint& t : grid.TexCoords) {
        t.X = std::clamp(t.X, 0.0f, float(UsedWidth));
        t.Y = std::clamp(t.Y, 0.0f, float(UsedHeight));
    }
    PointSampling = Owner->Nearest;
    uint32_t c = VertexColor();
    TCustomTexture* textures[] = {this};
    Screen->DrawEdgeGrid(textures, flags, {c, c, c, c}, grid, 1);
    Drawn = true;
}

// --- tile managers ---

TTileManager::TTileManager(TTextureManager6* manager, int32_t tileWidth, int32_t tileHeight)
    : Manager(manager), TileWidth(tileWidth), TileHeight(tileHeight) {
    ZV_ASSERT_MSG(manager, "Tile manager without texture manager");
    FreeTiles = New<TList>();
    AllTiles = New<TList>();
}

void TTileManager::Dispose() {
    // Tiles lent to multi-textures outlive the manager and must not return to its lists. Only the
    // free tiles are freed below; AllTiles merely refers to them.
    for (int32_t i = 0; i < AllTiles->Count(); ++i)
        TileAt(AllTiles, i)->Manager = nullptr;
    ClearAndFreeList(FreeTiles);
    FreeAndNil(FreeTiles);
    FreeAndNil(AllTiles);
    TRefObject::Dispose();
}

// The two list edits lock separately: TakeFreeTile takes ListLock itself, and a std::mutex must
// not be locked twice by one thread. Creating the tile stays outside the lock.
TTextureTile* TTileManager::GetTile(int32_t width, int32_t height) {
    TTextureTile* tile = TakeFreeTile();
    if (!tile) {
        tile = New<TTextureTile>(this);
        std::lock_guard lock(Manager->ListLock);
        AllTiles->Add(tile);
    }
    tile->UsedWidth = std::min(width, TileWidth);
    tile->UsedHeight = std::min(height, TileHeight);
    return tile;
}

TTextureTile* TTileManager::TakeFreeTile() {
    std::lock_guard lock(Manager->ListLock);
    if (FreeTiles->Count() == 0)
        return nullptr;
    return static_cast<TTextureTile*>(FreeTiles->Extract(FreeTiles->Count() - 1));
}

// --- texture manager ---

TTextureManager6::TTextureManager6(T3DScreen* screen) : Screen(screen) {
    ZV_ASSERT_MSG(screen, "Texture manager without screen");
    Multis = New<TList>();
    for (const TSize& size : kTileSizes)
        Managers[size_t(ManagerCount++)] = New<TTileManager>(this, size.Width, size.Height);
}

void TTextureManager6::Dispose() {
    // Without their Manager, surviving multi-textures skip the list removal in Dispose and build
    // no more tiles.
    for (int32_t i = 0; Multis && i < Multis->Count(); ++i)
        static_cast<TMultiTexture6*>(Multis->Get(i))->Manager = nullptr;
    FreeAndNil(Multis);
    for (int32_t i = 0; i < ManagerCount; ++i)
        FreeAndNil(Managers[size_t(i)]);
    ManagerCount = 0;
    // Reported without raising: the manager is gone either way and the live ones draw nothing.
    if (MultiCount != 0)
        ReportAssertion("Error: Multi Textures Count = " + std::to_string(MultiCount), __FILE__, __LINE__);
    TRefObject::Dispose();
}

TTextureTile* TTextureManager6::AllocateTile(int32_t width, int32_t height) {
    TTileManager* best = nullptr;
    int64_t bestUsed = -1, bestSpare = 0;
    for (int32_t i = 0; i < ManagerCount; ++i) {
        TTileManager* m = Managers[size_t(i)];
        // The part of the request that one tile can hold. For 92 x 302, both 512 x 512 and 256 x
        // 512 hold 27784 texels, and 256 x 512 wins with less to spare.
        int64_t used = int64_t(std::min(width, m->TileWidth)) * std::min(height, m->TileHeight);
        int64_t spare = int64_t(m->TileWidth) * m->TileHeight - used;
        if (used > bestUsed || (used == bestUsed && spare < bestSpare)) {
            best = m;
            bestUsed = used;
            bestSpare = spare;
        }
    }
    return best->GetTile(width, height);
}

// --- multi-textures ---

TMultiTexture6::TMultiTexture6(TTextureManager6* manager) : Manager(manager) {
    ZV_ASSERT_MSG(manager, "Multi-texture without texture manager");
    Tiles = New<TList>();
    std::lock_guard lock(manager->ListLock);
    Index = manager->Multis->Add(this);
    ++manager->MultiCount;
}

void TMultiTexture6::Dispose() {
    // Must run before ListLock is taken below, because ReturnToManager locks it too.
    ReleaseTiles();
    FreeAndNil(Tiles);
    FreeView();
    if (Manager) {
        std::lock_guard lock(Manager->ListLock);
        TList* list = Manager->Multis;
        ZV_ASSERT_MSG(list->Get(Index) == this, "Multi-texture not at its index");
        // The last entry fills the gap, so removal needs no shifting and only one Index changes.
        // With five entries and Index 1, entry 4 moves to 1 and slot 4 is deleted.
        auto* last = static_cast<TMultiTexture6*>(list->Last());
        list->Put(Index, last);
        last->Index = Index;
        list->Delete(list->Count() - 1);
        --Manager->MultiCount;
    }
    TRefObject::Dispose();
}

void TMultiTexture6::FreeView() {
    FreeAndNil(View);
}

void TMultiTexture6::SetBitmap(TSysBitmap* bitmap, bool ownsSource, bool cellGrid, bool premultiplied, int32_t rows,
                               int32_t columns, const TRect& rect) {
    ZV_ASSERT_MSG(bitmap, "Multi-texture without bitmap");
    ZV_ASSERT_MSG(!IsRectEmpty(rect), "Empty content rectangle");
    ZV_ASSERT_MSG(rect.Left >= 0 && rect.Top >= 0 && rect.Right <= bitmap->Width && rect.Bottom <= bitmap->Height,
                  "Content rectangle outside the bitmap");
    // The tiles hold texels of the old view, so they go with it. For a cell grid, rect does not
    // shape the new view and is only kept in ContentRect.
    FreeView();
    ReleaseTiles();
    OwnsSource = ownsSource;
    Premultiplied = premultiplied;
    ContentRect = rect;
    if (cellGrid)
        View = New<TTileBitmap>(bitmap, ownsSource, rows, columns);
    else
        View = TRefBitmap::CreateOnRect(rect, ownsSource, bitmap);
}

void TMultiTexture6::ReleaseTiles() {
    for (int32_t i = 0; i < Tiles->Count(); ++i)
        TileAt(Tiles, i)->ReturnToManager();
    Tiles->Clear();
}

// Each pass lays one tile, leaves the strip to its right, as high as that tile covers, to a
// recursive call, and moves down. A tile covers two texels less each way than its used size. A 600
// x 300 view asks for 602 x 302 and gets a 512 x 512 tile with 512 x 302 used, covering 510 x 300;
// the call for the remaining 90 x 300 at x 510 gets a 256 x 512 tile with 92 x 302 used.
void TMultiTexture6::BuildTiles(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!Manager)
        return;
    while (height > 0) {
        TTextureTile* tile = Manager->AllocateTile(width + 2, height + 2);
        tile->Owner = this;
        tile->SourceOffset = {x - 1, y - 1};
        Tiles->Add(tile);
        int32_t ew = tile->UsedWidth, eh = tile->UsedHeight;
        if (ew - 2 < width)
            BuildTiles(x + ew - 2, y, width - ew + 2, eh - 2);
        y += eh - 2;
        height -= eh - 2;
    }
}

void TMultiTexture6::RebuildTiles() {
    ReleaseTiles();
    if (View)
        BuildTiles(0, 0, View->Width, View->Height);
}

void TMultiTexture6::UpdateTiles() {
    if (Tiles->Count() == 0)
        RebuildTiles();
    // An exception ends the pass and is only logged: later tiles stay as they were, and Draw goes
    // on with them.
    try {
        for (int32_t i = 0; i < Tiles->Count(); ++i) {
            TTextureTile* tile = TileAt(Tiles, i);
            tile->SetMipmapped(Mipmapped);
            tile->LodBias = LodBias;
            tile->SetPremultiplied(Premultiplied);
            if (tile->Texture && tile->NeedsUpload)
                tile->Upload();
        }
    } catch (...) {
        LogCurrentException("TMultiTexture6.UpdateTiles");
    }
}

void TMultiTexture6::PreloadTiles() {
    if (Tiles->Count() == 0)
        RebuildTiles();
    try {
        for (int32_t i = 0; i < Tiles->Count(); ++i) {
            TTextureTile* tile = TileAt(Tiles, i);
            tile->SetMipmapped(Mipmapped);
            tile->SetPremultiplied(Premultiplied);
            tile->Preload();
        }
    } catch (...) {
        LogCurrentException("TMultiTexture6.PreloadTiles");
    }
}

void TMultiTexture6::Draw(const TVector3& origin, const TFloatPoint& anchor, const TFloatRect& rect, const TVector3& u,
                          const TVector3& v) {
    if (Opacity == 0)
        return;
    UpdateTiles();
    bool smooth = SmoothEdges && !Nearest;
    for (int32_t i = 0; i < Tiles->Count(); ++i) {
        TTextureTile* tile = TileAt(Tiles, i);
        // An opacity of 300 draws as 255; a negative one becomes 0, which the tile's draw methods
        // skip.
        tile->Opacity = uint8_t(std::clamp(Opacity, 0, 255));
        float ox = float(tile->SourceOffset.X), oy = float(tile->SourceOffset.Y);
        float ew = float(tile->UsedWidth), eh = float(tile->UsedHeight);
        TFloatRect p{rect.Left - ox, rect.Top - oy, rect.Right - ox, rect.Bottom - oy}, q;
        // The tile's border texels belong to its neighbours and are never drawn.
        if (!IntersectFloatRect(q, p, {1, 1, ew - 1, eh - 1}))
            continue;
        // Only edges where the rectangle itself ends within this tile are smoothed, never a seam.
        // With the 600 x 300 picture drawn whole, the first tile has p from 1 to 601 across but
        // inner texels 1 to 511, so it gets left, top and bottom; the second, at offset 509, has p
        // from -509 to 91 and gets right, top and bottom.
        uint32_t flags = 0;
        if (smooth) {
            flags |= p.Left >= 1 ? kEdgeLeft : 0;
            flags |= p.Top >= 1 ? kEdgeTop : 0;
            flags |= p.Right <= ew - 1 ? kEdgeRight : 0;
            flags |= p.Bottom <= eh - 1 ? kEdgeBottom : 0;
        }
        TFloatPoint tileAnchor{anchor.X - ox, anchor.Y - oy};
        if (flags)
            tile->DrawEdged(origin, tileAnchor, flags, q, u, v);
        else
            tile->DrawTile(origin, tileAnchor, q, u, v);
    }
}
