/*
 * Checks pictures that are cut into overlapping texture tiles, where the tiles come from pools
 * sorted by size. Start opens a screen and makes the manager; Picture then paints a gradient,
 * hands it to a new multi-texture and builds its tiles. The recording tests look at tile
 * positions, texels, reuse and lifetime, the last of them on two threads. The OpenGL tests draw
 * the picture and compare the pixels read back. A test frees its multi-textures itself, while
 * TearDown frees the manager and the bitmap.
 */
#include "render/Dev3DExt2.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace render3dtest;

namespace {

// Pixel (x, y): blue x mod 256, green y mod 256, red x div 256 + 16 x (y div 256), opaque.
TSysBitmap* Gradient(int32_t w, int32_t h) {
    // Red carries the parts of x and y above 255, so every position up to 4096 x 4096 has its own
    // colour and a misplaced texel shows. At (300, 600) blue is 44, green 88 and red 1 + 16 x 2 =
    // 33.
    TSysBitmap* b = CreateSysBitmap(w, h, PixelFormatA8R8G8B8);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Line32(y)[x] = {uint8_t(x), uint8_t(y), uint8_t(x / 256 + 16 * (y / 256)), 255};
    return b;
}

class TiledTextures : public ScreenFixture {
protected:
    TTextureManager6* Manager = nullptr;
    TSysBitmap* Bitmap = nullptr;

    void Start(TD3DBackend backend, TRect bounds = {0, 0, 64, 48}) {
        Open(backend, bounds);
        // A skipped backend leaves no usable screen, so Manager stays null and the test has to
        // return before using it.
        if (!IsSkipped())
            Manager = New<TTextureManager6>(Screen);
    }
    void TearDown() override {
        Free(Manager);
        Free(Bitmap);
        ScreenFixture::TearDown();
    }
    TMultiTexture6* Picture(int32_t w, int32_t h, bool cellGrid = false, int32_t rows = 1, int32_t columns = 1) {
        // Only the latest bitmap is kept. Tests that read a multi-texture's texels do so before
        // they call Picture again.
        Free(Bitmap);
        Bitmap = Gradient(w, h);
        auto* multi = New<TMultiTexture6>(Manager);
        multi->SetBitmap(Bitmap, false, cellGrid, false, rows, columns, {0, 0, w, h});
        // Comes after SetBitmap, because the tiles are laid out from the size and cell grid given
        // there.
        multi->RebuildTiles();
        return multi;
    }
    static TTextureTile* Tile(TMultiTexture6* multi, int32_t i) {
        return static_cast<TTextureTile*>(multi->Tiles->Get(i));
    }
    // The tile's level 0 as FillLevel0 writes it.
    static TSysBitmap* Filled(TTextureTile* tile) {
        // As large as the whole tile rather than its used part, so the texels past the picture can
        // be checked too. The caller frees the bitmap.
        TSysBitmap* view = CreateSysBitmap(tile->Width, tile->Height, PixelFormatA8R8G8B8);
        tile->FillLevel0(view, 0);
        return view;
    }
};

TEST_F(TiledTextures, TilesOverlapByOneTexelAndCoverPicturesOfAnySize) {
    Start(TD3DBackend::Recording);
    struct TCase {
        int32_t W, H;
        std::vector<std::array<int32_t, 4>> Tiles; // source offset x, y, used width, height
    };
    // A border of one texel is added on each side, so 1000 x 300 needs 1002 x 302. The first tile
    // holds columns -1 to 510, the next starts 510 further on at 509 and needs 492 columns to
    // reach 1000. A width of 510 just fits one tile with its border; 511 spills over and needs a
    // second tile of 3 columns.
    const TCase cases[] = {
        {1000, 300, {{-1, -1, 512, 302}, {509, -1, 492, 302}}},
        {510, 510, {{-1, -1, 512, 512}}},
        {100, 40, {{-1, -1, 102, 42}}},
        {511, 20, {{-1, -1, 512, 22}, {509, -1, 3, 22}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        TMultiTexture6* multi = Picture(c.W, c.H);
        ASSERT_EQ(multi->Tiles->Count(), int32_t(c.Tiles.size()));
        for (size_t i = 0; i < c.Tiles.size(); ++i) {
            TTextureTile* t = Tile(multi, int32_t(i));
            EXPECT_EQ((std::array<int32_t, 4>{t->SourceOffset.X, t->SourceOffset.Y, t->UsedWidth, t->UsedHeight}),
                      c.Tiles[i]);
        }
        EXPECT_EQ(Tile(multi, 0)->Width, c.W > 200 ? 512 : 256); // 256 x 128 comes before 128 x 256
        Free(multi);
    }
}

TEST_F(TiledTextures, TheManagerPicksTheTileHoldingMostAndWastingLeast) {
    Start(TD3DBackend::Recording);
    struct TCase {
        int32_t W, H, TileW, TileH;
    };
    // A tile first has to hold as much of the request as possible, then waste the least. For 1000
    // x 100 a width of 512 holds the most, and 512 x 256 wastes less than 512 x 512. No tile holds
    // 600 x 600, so the largest is taken.
    const TCase cases[] = {{600, 600, 512, 512}, {300, 200, 512, 256}, {200, 300, 256, 512}, {100, 100, 256, 128},
                           {60, 60, 64, 64},     {250, 60, 256, 64},   {1000, 100, 512, 256}};
    for (const TCase& c : cases) {
        TTextureTile* tile = Manager->AllocateTile(c.W, c.H);
        EXPECT_EQ(tile->Width, c.TileW) << c.W << "x" << c.H;
        EXPECT_EQ(tile->Height, c.TileH) << c.W << "x" << c.H;
        tile->ReturnToManager();
    }
}

TEST_F(TiledTextures, NeighbouringTilesHoldEachOthersEdgeTexelsAndTheEdgeRepeatsOutward) {
    Start(TD3DBackend::Recording);
    TMultiTexture6* multi = Picture(1000, 300);
    TSysBitmap* left = Filled(Tile(multi, 0));
    TSysBitmap* right = Filled(Tile(multi, 1));
    // Rows 0 and 301 are the border, and rows 1 to 300 hold picture rows 0 to 299.
    for (int32_t y : {0, 1, 150, 300, 301}) {
        SCOPED_TRACE(y);
        // Left tile column 511 is picture column 510, the right tile's first inner column.
        EXPECT_EQ(left->Line32(y)[511], right->Line32(y)[1]);
        EXPECT_EQ(left->Line32(y)[510], right->Line32(y)[0]);
        // Ties the shared column to the picture itself; the two tiles could otherwise agree on a
        // wrong column.
        EXPECT_EQ(right->Line32(y)[1].B, 510 % 256);
    }
    // The top-left texel and the rows and columns around the picture repeat its edge.
    EXPECT_EQ(left->Line32(0)[0], Bitmap->Line32(0)[0]);
    // Tile coordinates run one ahead of the picture's and are clamped to it: row 5 is picture row
    // 4, and column 0 is -1, clamped to 0. Row 400 below clamps to 299, and column 500 of the
    // right tile is 509 + 500 = 1009, clamped to 999.
    EXPECT_EQ(left->Line32(5)[0], Bitmap->Line32(4)[0]);
    EXPECT_EQ(left->Line32(400)[7], Bitmap->Line32(299)[6]);
    EXPECT_EQ(right->Line32(10)[500], Bitmap->Line32(9)[999]);
    EXPECT_FALSE(Tile(multi, 0)->NeedsUpload);
    Free(left);
    Free(right);
    Free(multi);
}

TEST_F(TiledTextures, ReleasedTilesAreLentAgainAndFilledAgain) {
    Start(TD3DBackend::Recording);
    TMultiTexture6* first = Picture(300, 200);
    TTextureTile* tile = Tile(first, 0);
    // Filling clears NeedsUpload; only then does the flag show that ReleaseTiles sets it again.
    Free(Filled(tile));
    first->ReleaseTiles();
    EXPECT_TRUE(tile->NeedsUpload);
    EXPECT_EQ(tile->Owner, nullptr);
    TMultiTexture6* second = Picture(280, 180);
    // Both pictures need a 512 x 256 tile (302 x 202 and 282 x 182 with borders), so the second
    // gets the one just returned.
    EXPECT_EQ(Tile(second, 0), tile);
    EXPECT_EQ(tile->Owner, second);
    EXPECT_EQ(tile->UsedWidth, 282);
    Free(second);
    Free(first);
}

TEST_F(TiledTextures, MultiTexturesLeaveTheManagersListByIndexAndOutliveTheirManager) {
    Start(TD3DBackend::Recording);
    TMultiTexture6* a = Picture(10, 10);
    TMultiTexture6* b = Picture(10, 10);
    TMultiTexture6* c = Picture(10, 10);
    Free(a); // the last one moves into its place
    // The list is unordered: c moves from index 2 to the gap at 0, and its Index must follow or
    // its own removal would hit the wrong entry.
    EXPECT_EQ(c->Index, 0);
    EXPECT_EQ(Manager->Multis->Get(0), c);
    EXPECT_EQ(Manager->MultiCount, 2);
    Free(c);
    // Also nulls the pointer, so TearDown does not free the manager a second time.
    FreeAndNil(Manager); // reports the live one
    EXPECT_EQ(b->Manager, nullptr);
    Free(b); // its tiles are freed, their managers being gone
}

TEST_F(TiledTextures, AFramedCellGridIsTiledInFramedCoordinates) {
    Start(TD3DBackend::Recording);
    TMultiTexture6* multi = Picture(300, 100, true, 2, 3);
    ASSERT_EQ(multi->Tiles->Count(), 1);
    // Each cell gets a frame of one texel on both sides: 300 + 3 x 2 + 2 for the outer border =
    // 308, and 100 + 2 x 2 + 2 = 106.
    EXPECT_EQ(Tile(multi, 0)->UsedWidth, 308);
    EXPECT_EQ(Tile(multi, 0)->UsedHeight, 106);
    TSysBitmap* level = Filled(Tile(multi, 0));
    // Column 102 is the right frame of the first cell, 103 the left frame of the second, and 104
    // the second cell's first picture column.
    EXPECT_EQ(level->Line32(2)[102].A, 0); // a frame column between two cells
    EXPECT_EQ(level->Line32(2)[104].A, 255);
    Free(level);
    Free(multi);
}

// The engine thread builds pictures while the slide loader frees the ones it dropped: both draw
// on the same tile pools and list of live multi-textures.
TEST_F(TiledTextures, PicturesBuiltOnOneThreadAndFreedOnAnotherShareThePools) {
    Start(TD3DBackend::Recording);
    // Every round uses this one bitmap; Picture would free it while other multi-textures made from
    // it are still live.
    Bitmap = Gradient(700, 300); // two tiles of different sizes each
    std::mutex handOver;
    std::vector<TMultiTexture6*> dropped;
    std::atomic<bool> built{false};
    std::thread loader([&] {
        for (bool last = false; !last;) {
            // Read before the swap: once built is true, everything has been pushed, so this last
            // swap takes all of it. Read afterwards, pictures pushed in between could be left
            // behind.
            last = built;
            std::vector<TMultiTexture6*> batch;
            {
                // Held for the swap alone. Freeing outside the lock lets it run at the same time
                // as the building, which is what the test is after.
                std::lock_guard lock(handOver);
                batch.swap(dropped);
            }
            for (TMultiTexture6* multi : batch)
                Free(multi);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto* multi = New<TMultiTexture6>(Manager);
        multi->SetBitmap(Bitmap, false, false, false, 1, 1, {0, 0, 700, 300});
        multi->RebuildTiles();
        EXPECT_EQ(multi->Tiles->Count(), 2);
        std::lock_guard lock(handOver);
        dropped.push_back(multi);
    }
    built = true;
    loader.join();
    EXPECT_EQ(Manager->MultiCount, 0);
    EXPECT_EQ(Manager->Multis->Count(), 0);
    for (int32_t i = 0; i < Manager->ManagerCount; ++i) {
        TTileManager* pool = Manager->Managers[size_t(i)];
        // Every tile is back in its pool, so none was lost between the threads.
        EXPECT_EQ(pool->FreeTiles->Count(), pool->AllTiles->Count()) << pool->TileWidth << " x " << pool->TileHeight;
    }
}

class TiledTexturesGL : public TiledTextures {
protected:
    std::vector<uint32_t> DrawOneToOne(TMultiTexture6* multi, int32_t w, int32_t h) {
        EXPECT_TRUE(Screen->BeginScene());
        // Opaque black, so pixels that no tile covers can be told from drawn ones.
        Screen->Clear(0xFF000000, false);
        multi->Draw({0, 0, 0}, {0, 0}, {0, 0, float(w), float(h)}, {1, 0, 0}, {0, 1, 0});
        EXPECT_TRUE(Screen->EndScene(false));
        return ReadBack();
    }
};

TEST_F(TiledTexturesGL, ALargeGradientDrawnOneToOneShowsNoSeams) {
    Start(TD3DBackend::OpenGL, {0, 0, 1100, 700});
    if (IsSkipped())
        return;
    TMultiTexture6* multi = Picture(1100, 700);
    // With borders the picture is 1102 x 702, which takes 3 columns and 2 rows of tiles.
    EXPECT_GT(multi->Tiles->Count(), 4);
    std::vector<uint32_t> pixels = DrawOneToOne(multi, 1100, 700);
    ASSERT_EQ(pixels.size(), 1100u * 700u);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 700; ++y)
        for (int32_t x = 0; x < 1100; ++x) {
            // The gradient again as 0xAARRGGBB; (300, 600) gives 0xFF21582C.
            uint32_t want =
                0xFF000000u | uint32_t(x / 256 + 16 * (y / 256)) << 16 | uint32_t(y % 256) << 8 | uint32_t(x % 256);
            // The right side runs for wrong pixels alone, so wrong counts them all while only the
            // first five are reported.
            if (pixels[size_t(y) * 1100 + size_t(x)] != want && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << std::hex << " " << pixels[size_t(y) * 1100 + size_t(x)] << " vs "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    Free(multi);
}

TEST_F(TiledTexturesGL, SmoothEdgesWithNearestSamplingDrawEveryTilePlainly) {
    Start(TD3DBackend::OpenGL, {0, 0, 64, 48});
    if (IsSkipped())
        return;
    TMultiTexture6* multi = Picture(40, 30);
    multi->Nearest = true;
    std::vector<uint32_t> plain = DrawOneToOne(multi, 40, 30);
    multi->SmoothEdges = true;
    EXPECT_EQ(DrawOneToOne(multi, 40, 30), plain);
    // With filtering the edges are smoothed: the pixels just outside get some coverage.
    multi->Nearest = false;
    std::vector<uint32_t> smoothed = DrawOneToOne(multi, 40, 30);
    // Pixel (20, 15) is well inside and must not change. Pixel (40, 15) is the first one right of
    // the 40 wide picture.
    EXPECT_EQ(smoothed[size_t(15) * 64 + 20], plain[size_t(15) * 64 + 20]);
    EXPECT_EQ(plain[size_t(15) * 64 + 40], 0xFF000000u);
    EXPECT_NE(smoothed[size_t(15) * 64 + 40], 0xFF000000u);
    Free(multi);
}

} // namespace
