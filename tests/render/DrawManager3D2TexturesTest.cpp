/*
 * Exercises video images and multi-textures on a test screen, checking their sizes, plane locks,
 * release and sharing between threads. Start opens the screen, makes the list and drawer object
 * that Make hands to new images, and begins a scene. The tests then lock, unlock and free images
 * inside that scene, and TearDown ends it before freeing the list and drawer object. Most tests
 * use the Recording backend; the preload test needs OpenGL and returns early when that was
 * skipped.
 */
#include "render/DrawManager3D2Textures.h"
#include "render/Dev3DExt2.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

using namespace render3dtest;

namespace {

// Freeing an image that still has its drawer takes it out of Images, so the list has to outlive
// the images made in a test.
class VideoImages : public ScreenFixture {
protected:
    TList* Images = nullptr;
    TRefObject* Drawer = nullptr;

    // A skip or a failed assertion in here leaves only this method, so a test on a backend that
    // may be absent has to check IsSkipped() itself before using the fields.
    void Start(TD3DBackend backend) {
        Open(backend);
        if (IsSkipped())
            return;
        Images = New<TList>();
        Drawer = New<TRefObject>();
        ASSERT_TRUE(Screen->BeginScene());
    }
    void TearDown() override {
        if (Screen && Screen->Ready)
            Screen->EndScene(false);
        Free(Images);
        Free(Drawer);
        ScreenFixture::TearDown();
    }
    // The defaults give an image with separate Y, U and V planes; quality 0 gives a grey texture
    // instead, and rgba a single RGBA one.
    T3DYUV* Make(int32_t w, int32_t h, bool rgba = false, int32_t quality = 1) {
        return CreateVideoImage3D(Screen, quality, Drawer, Images, w, h, rgba);
    }
    // A refused lock comes back as an empty size, so the caller's comparison fails instead of a
    // null lock being read. The size is copied before UnlockPlane takes the lock back.
    static TSize LockSize(T3DYUV* image, uint8_t plane) {
        TSysBitmap* lock = image->LockPlane(plane);
        if (!lock)
            return {};
        TSize size{lock->Width, lock->Height};
        EXPECT_TRUE(image->UnlockPlane(plane, lock));
        return size;
    }
};

TEST_F(VideoImages, PlanesLockTheFramePlusAMarginWithinTheirTextures) {
    Start(TD3DBackend::Recording);
    struct TCase {
        int32_t W, H;
        TSize Plane, Chroma, Lock, ChromaLock;
    };
    // The margin is up to 8 pixels for Y and 4 for chroma, on the right and bottom. So 641 x 481
    // locks 649 x 489, while its chroma halves round down to 320 x 240 and lock 324 x 244. A 256 x
    // 256 frame already fills its texture and gets no margin.
    const TCase cases[] = {
        {1920, 1080, {1920, 1080}, {960, 540}, {1928, 1088}, {964, 544}},
        {256, 256, {256, 256}, {128, 128}, {256, 256}, {128, 128}},
        {641, 481, {641, 481}, {320, 240}, {649, 489}, {324, 244}},
        // The chroma lock (36 x 36) would overrun the 32 x 32 chroma texture: it is clipped.
        {65, 65, {65, 65}, {32, 32}, {73, 73}, {32, 32}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        T3DYUV* image = Make(c.W, c.H);
        ASSERT_NE(image->Planes[0], nullptr);
        EXPECT_EQ((TSize{image->Planes[0]->Width, image->Planes[0]->Height}), c.Plane);
        EXPECT_EQ((TSize{image->Planes[1]->Width, image->Planes[1]->Height}), c.Chroma);
        EXPECT_EQ(LockSize(image, TYUVImage::kPlaneY), c.Lock);
        EXPECT_EQ(LockSize(image, TYUVImage::kPlaneU), c.ChromaLock);
        EXPECT_EQ(LockSize(image, TYUVImage::kPlaneV), c.ChromaLock);
        EXPECT_EQ(image->LockCount, 0);
        Free(image);
    }
    EXPECT_EQ(Images->Count(), 0);
}

TEST_F(VideoImages, EachKindOfFrameGetsItsOneSetOfTextures) {
    Start(TD3DBackend::Recording);
    struct TCase {
        const char* Name;
        bool Rgba;
        int32_t Quality;
        bool Planes, Rgb, Grey;
    };
    const TCase cases[] = {
        {"YUV with shaders", false, 1, true, false, false},
        {"YUV at quality 0 is shown grey", false, 0, false, false, true},
        {"RGBA", true, 2, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        T3DYUV* image = Make(64, 32, c.Rgba, c.Quality);
        EXPECT_EQ(image->Planes[0] != nullptr, c.Planes);
        EXPECT_EQ(image->RGBATexture != nullptr, c.Rgb);
        EXPECT_EQ(image->GreyTexture != nullptr, c.Grey);
        EXPECT_EQ(image->Grey, c.Grey);
        // Only the image with planes can be locked; the grey and RGBA ones return null, and then
        // there is nothing to unlock.
        TSysBitmap* lock = image->LockPlane(TYUVImage::kPlaneY);
        EXPECT_EQ(lock != nullptr, c.Planes);
        if (lock) {
            EXPECT_TRUE(image->UnlockPlane(TYUVImage::kPlaneY, lock));
        }
        if (c.Grey) {
            EXPECT_EQ(image->GreyTexture->Kind, kTexPicture16);
        }
        EXPECT_EQ(image->Drawer, Drawer);
        // Index 0 holds in every round because the image of the round before left the list when it
        // was freed.
        EXPECT_EQ(Images->IndexOf(image), 0);
        Free(image);
    }
}

TEST_F(VideoImages, UnlockingRepeatsTheFramesEdgeIntoTheMargin) {
    Start(TD3DBackend::Recording);
    // The margin is cut at the texture's edge: 10 + 8 = 18 becomes 16, and 6 + 8 = 14 becomes 8.
    T3DYUV* image = Make(10, 6); // Y locks 16 x 8
    TSysBitmap* lock = image->LockPlane(TYUVImage::kPlaneY);
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ((TSize{lock->Width, lock->Height}), (TSize{16, 8}));
    // Frame pixels hold 10 * y + x, at most 59, so each is distinct and none can be mistaken for
    // the 0xEE that fills the margin.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            lock->Line(y)[x] = x < 10 && y < 6 ? uint8_t(10 * y + x) : 0xEE;
    ASSERT_TRUE(image->UnlockPlane(TYUVImage::kPlaneY, lock));
    lock = image->LockPlane(TYUVImage::kPlaneY);
    ASSERT_NE(lock, nullptr);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Clamping to the last row and column gives the repeated edge: (12, 3) expects 39, the
            // value at (9, 3), and (4, 7) expects 54, the value at (4, 5).
            uint8_t want = uint8_t(10 * std::min(y, 5) + std::min(x, 9));
            if (y >= 6 && x >= 10)
                want = 0xEE; // right of the repeated rows stays as it was
            ASSERT_EQ(lock->Line(y)[x], want) << x << "," << y;
        }
    EXPECT_TRUE(image->UnlockPlane(TYUVImage::kPlaneY, lock));
    Free(image);
}

TEST_F(VideoImages, ADroppedDeviceTextureMarksTheFrameStale) {
    Start(TD3DBackend::Recording);
    T3DYUV* image = Make(64, 32);
    EXPECT_FALSE(image->Stale);
    Screen->ReleaseDeviceObjects();
    EXPECT_TRUE(image->Stale);
    EXPECT_EQ(image->LockPlane(TYUVImage::kPlaneY), nullptr); // no device texture: nothing to write
    Free(image);
}

TEST_F(VideoImages, ReleasingWaitsForTheWriterAndNeverFreesUnderIt) {
    Start(TD3DBackend::Recording);
    T3DYUV* image = Make(64, 32);
    // An open lock on one plane is enough to hold back the release of the whole image.
    TSysBitmap* lock = image->LockPlane(TYUVImage::kPlaneU);
    ASSERT_NE(lock, nullptr);
    // At the limit nothing is freed.
    image->UnlockWaitLimit = 5;
    // The wait runs out while the lock is open, and the call returns with the textures and Drawer
    // still set, so a later call can finish the job.
    image->ReleaseTextures();
    EXPECT_NE(image->Planes[1], nullptr);
    EXPECT_EQ(image->Drawer, Drawer);
    // A release waiting on another thread frees once the writer has unlocked.
    image->UnlockWaitLimit = 60000;
    // The thread may reach its wait before or after the unlock below, and both orders must pass.
    // The long limit keeps it from giving up first.
    std::thread releaser([&] { image->ReleaseTextures(); });
    EXPECT_TRUE(image->UnlockPlane(TYUVImage::kPlaneU, lock)); // the texture is still there to unlock
    releaser.join();
    EXPECT_EQ(image->Planes[1], nullptr);
    EXPECT_EQ(image->Drawer, nullptr);
    // Without textures the image stays a plain frame image: locks give nothing.
    EXPECT_EQ(image->LockPlane(TYUVImage::kPlaneY), nullptr);
    Free(image);
    EXPECT_EQ(Images->Count(), 1); // released by the drawer: it keeps the list itself
    // The image lost its Drawer in the release, so freeing it left its pointer in the list;
    // clearing drops that pointer before the list is used again.
    Images->Clear();
}

TEST_F(VideoImages, PreloadMakesEveryTextureResident) {
    Start(TD3DBackend::OpenGL);
    if (IsSkipped())
        return;
    T3DYUV* image = Make(64, 32);
    // Dropping the device textures first means that Preload itself has to bring them back for the
    // check to pass.
    Screen->ReleaseDeviceObjects();
    image->Preload();
    for (TVideoTexture* plane : image->Planes)
        EXPECT_NE(plane->Texture, nullptr);
    Free(image);
}

// The slide loader prepares a picture while the engine thread draws another: the first of the
// two makes the drawer's texture manager and the other uses it.
TEST_F(VideoImages, PicturesMadeOnTwoThreadsShareOneTextureManager) {
    Start(TD3DBackend::Recording);
    TSysBitmap* bitmap = CreateSysBitmap(40, 20, PixelFormatA8R8G8B8);
    // Each round starts with a null manager, so the race to create it is run again; a single round
    // could easily miss a bad interleaving.
    for (int32_t round = 0; round < 50; ++round) {
        TTextureManager6* manager = nullptr;
        std::array<TMultiTexture6*, 2> made{};
        std::latch start(2);
        // Both threads share manager by reference but write separate slots of made. The latch
        // holds each until the other arrives, so the two calls overlap as closely as possible.
        auto make = [&](size_t i) {
            start.arrive_and_wait();
            made[i] = CreateMultiTexture3D(manager, Screen, bitmap, false, false, 1, 1);
        };
        std::thread loader(make, 0);
        make(1);
        loader.join();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(made[0]->Manager, manager);
        EXPECT_EQ(made[1]->Manager, manager);
        EXPECT_EQ(manager->MultiCount, 2);
        // The multi-textures point to the manager and are counted by it, so they go first.
        Free(made[0]);
        Free(made[1]);
        Free(manager);
    }
    Free(bitmap);
}

TEST_F(VideoImages, PictureStoresFindTheirMultiTexturesByExactKey) {
    Start(TD3DBackend::Recording);
    TSysBitmap* bitmap = CreateSysBitmap(40, 20, PixelFormatA8R8G8B8);
    TTextureManager6* manager = nullptr;
    auto* store = New<TTextureStore2>();
    TMultiTexture6* first = CreateMultiTexture3D(manager, Screen, bitmap, false, true, 1, 1);
    ASSERT_NE(manager, nullptr);
    // Kept to show that the second call reuses the manager made by the first instead of replacing
    // it.
    TTextureManager6* made = manager;
    TMultiTexture6* second = CreateMultiTexture3D(manager, Screen, bitmap, true, false, 2, 2);
    EXPECT_EQ(manager, made);
    EXPECT_EQ(first->ContentRect.Right, 40);
    EXPECT_EQ(first->ContentRect.Bottom, 20);
    EXPECT_TRUE(first->Premultiplied);
    EXPECT_FALSE(first->OwnsSource);
    store->Add(New<TTextureWrapper>(first, u"Key"));
    store->Add(New<TTextureWrapper>(second, u"key"));
    // The keys differ only in case. A lookup that ignored case could return the first entry here
    // and would find something for KEY.
    EXPECT_EQ(store->Find(u"key")->Texture, second);
    EXPECT_EQ(store->Find(u"Key")->Texture, first);
    EXPECT_EQ(store->Find(u"KEY"), nullptr);
    // Two entries take indexes 0 and 1, so 2 is just past the end and gives null.
    EXPECT_EQ(store->Get(2), nullptr);
    Free(store); // frees the wrappers and their multi-textures
    EXPECT_EQ(manager->MultiCount, 0);
    Free(manager);
    Free(bitmap);
}

} // namespace
