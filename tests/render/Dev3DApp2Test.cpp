/*
 * Tests the screen object, its renderer, and the textures, shaders and targets that depend on it.
 * The fixture tests start with Open and draw between BeginScene and EndScene. On the recording
 * backend Control supplies the call log, injected faults and a video memory budget; on OpenGL the
 * pixels are read back and compared. The renderer can vanish or be replaced between frames, so
 * device textures are fetched again with GetTexture. Threaded tests join their loader before they
 * read its results.
 */
#include "render/Dev3DApp2.h"
#include "base/zpExceptions.h"
#include "platform/winBackend.h"
#include "platform/winPS20.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace render3dtest;

namespace {

class Dev3DAppTest : public ScreenFixture {
protected:
    // The vertex counts of the draws logged since the last call.
    std::vector<int> DrawnVertices() {
        // TakeLog hands over the whole log, so lines of other kinds are used up by this call too.
        // The 9 below is the length of "vertices=", and stoi stops after the digits.
        std::vector<int> counts;
        for (const std::string& line : Control->TakeLog())
            if (line.rfind("Draw ", 0) == 0) {
                size_t at = line.find("vertices=");
                counts.push_back(std::stoi(line.substr(at + 9)));
            }
        return counts;
    }
    // No device texture is made here; that waits for GetTexture or for the picture's use as a
    // render target. The caller ends the picture with Free.
    TSolidTexture* Picture(int32_t w, int32_t h, uint32_t color = 0xFFFFFFFF) {
        auto* t = New<TSolidTexture>(Screen);
        t->Color = color;
        t->SetSize(w, h);
        return t;
    }
};

// Builds a minimal shader blob: a four-byte length in the machine's byte order, then the tokens.
// Two tokens give a length of 8 and a string of 12 bytes, as the length leaves itself out.
TByteString PixelShaderCode() {
    const uint32_t tokens[] = {kPSVersion20, kPSEndToken};
    uint32_t length = sizeof tokens;
    std::string bytes(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(tokens), sizeof tokens);
    return TByteString(bytes);
}

// A renderer asked for on another thread stays pending until events are pumped on the test's own
// thread. The shader is made while there is no renderer, so its DeviceShader starts null and is
// filled in once the renderer is ready.
TEST_F(Dev3DAppTest, APendingRendererDrawsNothingAndTurnsReadyWithItsShadersRenewed) {
    Open(TD3DBackend::Recording);
    Screen->ReleaseRenderer();
    auto* shader = New<TShader>(Screen, PixelShaderCode(), false);
    EXPECT_EQ(shader->DeviceShader, nullptr);
    bool began = true;
    std::thread([&] { began = Screen->BeginScene(); }).join();
    EXPECT_FALSE(began);
    T3DRenderer* pending = Screen->Renderer;
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->State, kDxStateCreationPending);
    std::thread([&] { began = Screen->BeginScene(); }).join();
    EXPECT_FALSE(began);
    EXPECT_EQ(Screen->Renderer, pending); // not made again
    Events->Pump();
    EXPECT_TRUE(Screen->BeginScene());
    EXPECT_NE(shader->DeviceShader, nullptr);
    Screen->EndScene(false);
    Free(shader);
}

// The slide loader asks whether the renderer can be used while the engine thread draws, and
// every device call of a frame rewrites the renderer's state.
TEST_F(Dev3DAppTest, TheRendererIsReadyToAnotherThreadWhileFramesAreDrawn) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    Screen->EndScene(false);
    std::atomic<bool> drawing{true};
    // Needs no atomic: only the loader writes it, and the test reads it after join.
    int32_t notReady = 0;
    std::thread loader([&] {
        while (drawing)
            notReady += Screen->IsRendererReady() ? 0 : 1;
    });
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(Screen->BeginScene());
        Screen->EndScene(true);
    }
    drawing = false;
    loader.join();
    EXPECT_EQ(notReady, 0);
}

// A window resized during play gives the screen a new renderer at the next frame while the slide
// loader makes the device textures of the next slide's pictures on the old one or the new one.
TEST_F(Dev3DAppTest, PicturesMadeOnAnotherThreadSurviveTheRendererBeingReplacedOnResize) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    Screen->EndScene(false);
    auto* picture = Picture(32, 32);
    std::atomic<bool> drawing{true};
    int32_t made = 0;
    std::thread loader([&] {
        // The second condition keeps the loader going if all 60 frames end before it got a
        // texture, so made is above zero after join.
        while (drawing || made == 0) {
            if (picture->GetTexture())
                ++made;
            picture->Release();
        }
    });
    for (int32_t i = 0; i < 60; ++i) {
        // Widths alternate between 64 and 80, so from the second pass on each frame finds a
        // changed size.
        Device->SetBounds({0, 0, 64 + 16 * (i % 2), 48}, {0, 0}, false);
        EXPECT_TRUE(Screen->BeginScene());
        EXPECT_EQ(Screen->OutputWidth(), 64 + 16 * (i % 2));
        Screen->EndScene(true);
    }
    drawing = false;
    loader.join();
    EXPECT_GT(made, 0);
    Free(picture);
}

// The loader's pictures join and leave the screen's list while the engine thread makes and frees
// its own objects and, on each new renderer, walks the list to renew the shaders.
TEST_F(Dev3DAppTest, ObjectsRegisterFromTwoThreadsWhileTheListIsWalked) {
    Open(TD3DBackend::Recording);
    // The loader frees what it makes, so only kept is left over at the end. The count is compared
    // after join, because the loader's current picture may be on the list until then.
    const int32_t registered = Screen->Objects->Count();
    std::atomic<bool> drawing{true};
    std::thread loader([&] {
        while (drawing)
            Free(New<TSolidTexture>(Screen));
    });
    auto* kept = New<TShader>(Screen, PixelShaderCode(), false);
    for (int32_t i = 0; i < 100; ++i) {
        Free(New<TShader>(Screen, PixelShaderCode(), false));
        Screen->ReleaseRenderer();
        EXPECT_TRUE(Screen->BeginScene());
        Screen->EndScene(false);
    }
    drawing = false;
    loader.join();
    EXPECT_NE(kept->DeviceShader, nullptr);
    EXPECT_EQ(Screen->Objects->Count(), registered + 1);
    Free(kept);
    EXPECT_EQ(Screen->Objects->Count(), registered);
}

TEST_F(Dev3DAppTest, AFullScreenDeviceTakesTheMonitorItOverlapsMost) {
    win::TDisplay display;
    display.Monitors = {{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, true}, {{1280, 0, 3200, 1080}, {}, false}};
    win::SetNullDisplay(display);
    Open(TD3DBackend::Recording);
    // Shifted by its origin, the window covers x 1000 to 2000 and y 100 to 900. It shares 280 x
    // 800 pixels with the first monitor and 720 x 800 with the second, so the second wins although
    // the window's top left corner lies on the first.
    Device->SetBounds({0, 0, 1000, 800}, {1000, 100}, true);
    Screen->SetDevice(Device);
    EXPECT_EQ(Screen->OutputRect, (TRect{1280, 0, 3200, 1080}));
    // The pointer is cleared because the object is gone. The display set above is global and would
    // otherwise carry over into later tests.
    Free(Screen);
    Screen = nullptr;
    win::SetNullDisplay({});
}

TEST_F(Dev3DAppTest, ALostRendererIsDroppedAndMadeAgainOnTheNextFrame) {
    Open(TD3DBackend::Recording);
    int32_t lost = 0;
    Screen->OnDeviceLost = [&](TRefObject*) { ++lost; };
    auto* picture = Picture(32, 32);
    ASSERT_TRUE(Screen->BeginScene());
    ASSERT_NE(picture->GetTexture(), nullptr);
    // EndScene(true) presents, and there the fault strikes. The screen drops the renderer along
    // with the picture's device texture and calls OnDeviceLost once; the picture itself lives on
    // and gets a texture from the next renderer.
    Control->InjectFault("Present", D3DERR_DEVICELOST);
    EXPECT_FALSE(Screen->EndScene(true));
    EXPECT_EQ(Screen->Renderer, nullptr);
    EXPECT_EQ(picture->Texture, nullptr);
    EXPECT_EQ(lost, 1);
    ASSERT_TRUE(Screen->BeginScene());
    EXPECT_NE(picture->GetTexture(), nullptr);
    Screen->EndScene(false);
    Free(picture);
}

TEST_F(Dev3DAppTest, PushingAndPoppingTargetsRestoresTheTargetAndOrigin) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    T3DSurface* back = Screen->Renderer->GetRenderTarget();
    auto* target = Picture(64, 64);
    target->SetKind(kTexTargetAlpha);
    // Pushes onto the back buffer, taking the depth from 1 to 2, and makes the target's texture.
    // The output rectangle is origin plus size: 100 + 64 = 164 and 50 + 64 = 114.
    Screen->SetRenderTargetAt(target, 100, 50);
    EXPECT_EQ(Screen->GetTargetDepth(), 2);
    EXPECT_EQ(Screen->Renderer->GetRenderTarget(), target->Texture->GetSurface(0));
    TRect out;
    Screen->GetOutputRect(out);
    EXPECT_EQ(out, (TRect{100, 50, 164, 114}));
    Screen->SetRenderTarget(nullptr);
    EXPECT_EQ(Screen->Renderer->GetRenderTarget(), back);
    EXPECT_EQ(Screen->TargetOrigin, (TPoint{0, 0}));
    // One pop too many leaves the bottom entry in place, so the depth stays 1 and the back buffer
    // remains the target.
    Screen->SetRenderTarget(nullptr);
    EXPECT_EQ(Screen->GetTargetDepth(), 1);
    EXPECT_EQ(Screen->Renderer->GetRenderTarget(), back);
    Screen->EndScene(false);
    Free(target);
}

TEST_F(Dev3DAppTest, ATargetWithoutDeviceTextureDiscardsWhatIsDrawn) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* target = Picture(64, 64);
    target->SetKind(kTexTarget);
    Control->InjectFault("CreateTexture", D3DERR_INVALIDCALL);
    // The fault leaves the target without a texture, yet it is pushed all the same. Draws are then
    // dropped instead of landing on the back buffer, and the pop below is still needed.
    Screen->SetRenderTarget(target);
    EXPECT_FALSE(Screen->CanDraw());
    Control->SetLogging(true);
    Screen->DrawColorQuad({TVector3{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {~0u, ~0u, ~0u, ~0u});
    EXPECT_TRUE(DrawnVertices().empty());
    Screen->SetRenderTarget(nullptr);
    EXPECT_TRUE(Screen->CanDraw());
    Screen->EndScene(false);
    Free(target);
}

TEST_F(Dev3DAppTest, PictureTexturesGetPowerOfTwoExtents) {
    Open(TD3DBackend::Recording);
    // Each side is rounded up separately, 100 to 128 and 30 to 32. MapTexCoord divides by these
    // extents, not by the picture's size: 64 / 128 and 16 / 32.
    auto* picture = Picture(100, 30);
    EXPECT_EQ(picture->ExtentWidth, 128);
    EXPECT_EQ(picture->ExtentHeight, 32);
    TFloatPoint t = picture->MapTexCoord({64, 16});
    EXPECT_FLOAT_EQ(t.X, 0.5f);
    EXPECT_FLOAT_EQ(t.Y, 0.5f);
    Free(picture);
    // Sizes of zero or less give 0. Others go up to the next power of two, but at least to 32, so
    // 1 gives 32 and 33 gives 64.
    struct Case {
        int32_t Size, Extent;
    } cases[] = {{0, 0}, {-5, 0}, {1, 32}, {32, 32}, {33, 64}, {512, 512}, {513, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(TextureExtent(c.Size), c.Extent) << c.Size;
}

TEST_F(Dev3DAppTest, ATargetOutOfVideoMemoryDropsHalvesOfThePictures) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    std::vector<TSolidTexture*> pictures;
    for (int i = 0; i < 10; ++i) {
        pictures.push_back(Picture(32, 32));
        ASSERT_NE(pictures.back()->GetTexture(), nullptr);
    }
    // Room for a 64 x 64 target (16 KB) only once nine pictures of 4 KB are gone.
    Control->SetVideoMemoryBudget(Control->VideoMemoryUsed() + 16384 - 9 * 4096);
    // The budget lies 20480 bytes below what is in use, so creating the target fails until nine
    // pictures are gone. Each retry drops half of those left, rounded up: 5 of 10, 3 of 5, 1 of 2.
    // The pictures made last go first.
    auto* target = Picture(64, 64);
    target->SetKind(kTexTarget);
    ASSERT_NE(target->GetTexture(), nullptr);
    std::vector<bool> kept;
    for (auto* p : pictures)
        kept.push_back(p->Texture != nullptr);
    // First retry drops 9..5, the second 4..2, the third 1: one picture is left.
    EXPECT_EQ(kept, (std::vector<bool>{true, false, false, false, false, false, false, false, false, false}));
    Control->SetVideoMemoryBudget(-1);
    Screen->EndScene(false);
    Free(target);
    for (auto* p : pictures)
        Free(p);
}

TEST_F(Dev3DAppTest, OnlyTheFirstMipmapRequestDropsTheDeviceTexture) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* picture = Picture(64, 64);
    ASSERT_NE(picture->GetTexture(), nullptr);
    EXPECT_EQ(picture->Fills, 1);
    picture->SetMipmapped(true);
    EXPECT_EQ(picture->Texture, nullptr);
    ASSERT_NE(picture->GetTexture(), nullptr);
    // The full chain is 64, 32, 16, 8, 4, 2, 1: seven levels.
    EXPECT_EQ(picture->Texture->GetLevelCount(), 7);
    picture->SetMipmapped(false);
    EXPECT_NE(picture->Texture, nullptr);
    Screen->EndScene(false);
    Free(picture);
}

TEST_F(Dev3DAppTest, AFullBatchWithOneTextureFlushesAndGoesOn) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* picture = Picture(32, 32);
    TCustomTexture* one[] = {picture};
    // Leaves room for two triangles, so the third one first flushes 6 vertices, and the explicit
    // Flush sends the remaining 3.
    Screen->Buffer->Reserve(2, 1);
    Control->SetLogging(true);
    Screen->Buffer->BeginBatch(one, 1);
    TFloatPoint coords[] = {{0, 0}};
    for (int i = 0; i < 3; ++i)
        Screen->Buffer->AddTriangle3D({TVector3{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, 1, {~0u, ~0u, ~0u},
                                      {coords, coords, coords});
    Screen->Buffer->Flush();
    EXPECT_EQ(DrawnVertices(), (std::vector<int>{6, 3}));

    auto* second = Picture(32, 32);
    TCustomTexture* two[] = {picture, second};
    Screen->Buffer->BeginBatch(two, 2);
    TFloatPoint pair[] = {{0, 0}, {0, 0}};
    auto add = [&] {
        Screen->Buffer->AddTriangle3D({TVector3{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, 2, {~0u, ~0u, ~0u},
                                      {pair, pair, pair});
    };
    add();
    add();
    // With two textures a full buffer is not flushed on the way: the third triangle throws, so
    // such a batch has to fit the reserved space.
    EXPECT_THROW(add(), EAbort);
    Screen->Buffer->Release();
    Screen->EndScene(false);
    Free(picture);
    Free(second);
}

TEST_F(Dev3DAppTest, EdgeGridsDrawTheCellsOfTheirEdges) {
    Open(TD3DBackend::Recording, {0, 0, 640, 480});
    ASSERT_TRUE(Screen->BeginScene());
    Control->SetLogging(true);
    TVector3 u{1, 0, 0}, v{0, 1, 0};
    // The grid has 4 x 4 points, row by row, and thus 3 x 3 cells of two triangles. Without flags
    // only the middle cell is drawn (6 vertices); 15 turns on all four edges and draws all nine
    // (54).
    struct Case {
        uint32_t Flags;
        int Vertices;
    } cases[] = {{0, 6}, {kEdgeTop, 12}, {kEdgeLeft | kEdgeTop, 36}, {15, 54}};
    for (const Case& c : cases) {
        T3DEdgeGrid grid;
        Screen->BuildEdgeGrid({100, 100, 0}, {0, 0}, grid, c.Flags, {0, 0, 200, 100}, u, v);
        Screen->DrawEdgeGrid({}, c.Flags, {~0u, ~0u, ~0u, ~0u}, grid, 0);
        EXPECT_EQ(DrawnVertices(), (std::vector<int>{c.Vertices})) << c.Flags;
        if (c.Flags == 15) {
            // One pixel of border, the corners completing the parallelograms.
            EXPECT_NEAR(grid.Points[4].X, 99, 1e-3);
            EXPECT_NEAR(grid.Points[1].Y, 99, 1e-3);
            EXPECT_NEAR(grid.Points[0].X, 99, 1e-3);
            EXPECT_NEAR(grid.Points[0].Y, 99, 1e-3);
            EXPECT_NEAR(grid.TexCoords[15].X, 201, 1e-3);
            EXPECT_NEAR(grid.TexCoords[15].Y, 101, 1e-3);
        }
    }
    // Seen almost edge-on, the quad gets no border.
    T3DEdgeGrid grid;
    // This u runs almost straight into the depth, so the 200 wide quad spans only 200 x 0.001 =
    // 0.2 in x, and the outer point stays on the inner one.
    Screen->BuildEdgeGrid({100, 100, 0}, {0, 0}, grid, 15, {0, 0, 200, 100}, {0.001f, 0, 1}, v);
    EXPECT_NEAR(grid.Points[4].X, grid.Points[5].X, 0.01);
    Screen->EndScene(false);
}

TEST(Dev3DApp2Helpers, PremultiplyTruncates) {
    // Channels are multiplied by alpha / 255 and cut off. With alpha 128, 255 becomes 128 and 100
    // becomes 50.2, stored as 50 (0x32). Alpha itself is kept.
    EXPECT_EQ(PremultiplyColor(0x80FF6400), 0x80803200u);
    EXPECT_EQ(PremultiplyColor(0xFF123456), 0xFF123456u);
    EXPECT_EQ(PremultiplyColor(0x00FFFFFF), 0x00000000u);
}

TEST(Dev3DApp2Helpers, HalvingAveragesTwoByTwoBlocks) {
    TSysBitmap* source = CreateSysBitmap(4, 2, PixelFormatA8R8G8B8);
    TSysBitmap* half = CreateSysBitmap(2, 1, PixelFormatA8R8G8B8);
    // The left block sums to 0 + 4 + 2 + 6 = 12 and averages 3. The right one sums to 38, and 9.5
    // is cut to 9.
    const uint8_t values[2][4] = {{0, 4, 8, 9}, {2, 6, 10, 11}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            source->Line32(y)[x] = {values[y][x], values[y][x], values[y][x], 255};
    HalveBitmap(source, half);
    EXPECT_EQ(half->Line32(0)[0].B, 3);
    EXPECT_EQ(half->Line32(0)[1].G, 9);
    EXPECT_EQ(half->Line32(0)[1].A, 255);
    Free(source);
    Free(half);
}

TEST_F(Dev3DAppTest, ProjectionAndUnprojectionAreInverse) {
    Open(TD3DBackend::Recording, {0, 0, 640, 480});
    ASSERT_TRUE(Screen->BeginScene());
    TVector3 camera{320, 240, -480};
    // Unprojecting finds a point on the plane through origin along e1 and e2, so the test points
    // must lie on it. They are origin, origin + 100 e1, and origin + 40 e1 + 200 e2.
    TVector3 origin{50, 60, 200}, e1{1, 0, 0.5f}, e2{0, 1, 0.25f};
    for (TVector3 p : {TVector3{50, 60, 200}, TVector3{150, 60, 250}, TVector3{90, 260, 270}}) {
        TFloatPoint s = Screen->ProjectPoint(p, camera);
        TVector3 back = Screen->UnprojectPoint(s, origin, e1, e2, camera);
        EXPECT_NEAR(back.X, p.X, 0.05);
        EXPECT_NEAR(back.Y, p.Y, 0.05);
        EXPECT_NEAR(back.Z, p.Z, 0.05);
    }
    // A point on the screen plane projects onto itself.
    TFloatPoint same = Screen->ProjectPoint({123, 45, 0}, camera);
    EXPECT_FLOAT_EQ(same.X, 123);
    EXPECT_FLOAT_EQ(same.Y, 45);
    Screen->EndScene(false);
}

TEST_F(Dev3DAppTest, ClosingTheDeviceForgetsItAndItsObjects) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* picture = Picture(32, 32);
    ASSERT_NE(picture->GetTexture(), nullptr);
    Screen->EndScene(false);
    // Closing drops the renderer, the picture's device texture and the link to the device. The
    // device lives on, so its own resource list is searched for a messenger left behind.
    Screen->CloseDevice();
    EXPECT_EQ(Screen->Renderer, nullptr);
    EXPECT_EQ(Screen->DrawDevice, nullptr);
    EXPECT_EQ(picture->Texture, nullptr);
    int32_t index = 0;
    EXPECT_FALSE(Device->Resources->FindByClass<TDeviceKilledMessenger>(index));
    Free(picture);
}

TEST_F(Dev3DAppTest, FreeingTheDrawDeviceDetachesTheScreen) {
    Open(TD3DBackend::Recording);
    // Here the device goes first and the screen outlives it, so BeginScene has to refuse instead
    // of using the freed device.
    FreeAndNil(Device);
    EXPECT_EQ(Screen->DrawDevice, nullptr);
    EXPECT_FALSE(Screen->BeginScene());
}

// --- pixels on OpenGL ---

class Dev3DAppGLTest : public Dev3DAppTest {};

TEST_F(Dev3DAppGLTest, TheCameraMapsPixelEdgesOntoPixelEdges) {
    Open(TD3DBackend::OpenGL, {0, 0, 64, 48});
    ASSERT_TRUE(Screen->BeginScene());
    Screen->Clear(0xFF000000, false);
    // A quad from x 10 to 11 and y 5 to 40 must fill column 10, rows 5 to 39. A shift by one pixel
    // would show in the neighbours checked below.
    Screen->DrawColorQuad({TVector3{10, 5, 0}, {11, 5, 0}, {11, 40, 0}, {10, 40, 0}},
                          {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
    ASSERT_TRUE(Screen->EndScene(false));
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 5), 0xFF0000u);
    EXPECT_EQ(at(10, 39), 0xFF0000u);
    EXPECT_EQ(at(9, 20), 0u);
    EXPECT_EQ(at(11, 20), 0u);
    EXPECT_EQ(at(10, 4), 0u);
    EXPECT_EQ(at(10, 40), 0u);
    // The clear reaches every edge pixel.
    EXPECT_EQ(pixels[0] >> 24, 0xFFu);
    EXPECT_EQ(pixels.back() >> 24, 0xFFu);
}

TEST_F(Dev3DAppGLTest, TexturedQuadsBlendByTheirKind) {
    Open(TD3DBackend::OpenGL, {0, 0, 64, 48});
    ASSERT_TRUE(Screen->BeginScene());
    // Half transparent red in two forms: straight 255 with alpha 128, and 128 already multiplied.
    // Over blue 255 both give red 128 and blue 255 x 127 / 255 = 127, provided each is blended by
    // its own rule.
    auto* plain = Picture(32, 32, 0x80FF0000);
    auto* premultiplied = Picture(32, 32, 0x80800000);
    premultiplied->SetPremultiplied(true);
    Screen->Clear(0xFF0000FF, false);
    TFloatRect rect{0, 0, 32, 32};
    const std::array<uint32_t, 4> white{~0u, ~0u, ~0u, ~0u};
    TCustomTexture* one[] = {plain};
    Screen->DrawQuad3D(one, white, {&rect, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0, 0}, 1);
    one[0] = premultiplied;
    Screen->DrawQuad3D(one, white, {&rect, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {32, 0, 0}, 1);
    ASSERT_TRUE(Screen->EndScene(false));
    std::vector<uint32_t> pixels = ReadBack();
    auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
    // Both come out as half red over blue: straight alpha and premultiplied alike.
    for (uint32_t p : {at(16, 16), at(48, 16)}) {
        EXPECT_NEAR(int(p >> 16 & 0xFF), 128, 3) << std::hex << p;
        EXPECT_NEAR(int(p & 0xFF), 127, 3) << std::hex << p;
    }
    Free(plain);
    Free(premultiplied);
}

// A picture whose first row is red, its last green and the rest white.
class TEdgeRowsTexture : public TCustomTexture {
public:
    // The view has the picture's size, not the texture's, so the green line lands on the last
    // picture row. Rectangles leave out their right and bottom edges.
    void FillLevel0(TSysBitmap* view, int32_t) override {
        view->FillRect({0, 0, view->Width, view->Height}, 0xFFFFFFFF);
        view->FillRect({0, 0, view->Width, 1}, 0xFFFF0000);
        view->FillRect({0, view->Height - 1, view->Width, view->Height}, 0xFF00FF00);
    }
};

TEST_F(Dev3DAppGLTest, APictureLowerThanItsTextureStartsAtTheTextureTop) {
    Open(TD3DBackend::OpenGL, {0, 0, 64, 48});
    ASSERT_TRUE(Screen->BeginScene());
    auto* picture = New<TEdgeRowsTexture>(Screen);
    picture->SetSize(40, 20); // a 64 x 32 texture
    Screen->Clear(0xFF0000FF, false);
    TFloatRect rect{0, 0, 40, 20};
    TCustomTexture* one[] = {picture};
    // Drawn at y 10, the picture fills rows 10 to 29. Were it stored at the other end of its 32
    // row texture, the 12 unused rows would show and row 10 would not be red.
    Screen->DrawQuad3D(one, {~0u, ~0u, ~0u, ~0u}, {&rect, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 10, 0}, 1);
    ASSERT_TRUE(Screen->EndScene(false));
    std::vector<uint32_t> pixels = ReadBack();
    auto at = [&](int y) { return pixels[size_t(y) * 64 + 20] & 0xFFFFFF; };
    EXPECT_EQ(at(9), 0x0000FFu);
    EXPECT_EQ(at(10), 0xFF0000u);
    EXPECT_EQ(at(20), 0xFFFFFFu);
    EXPECT_EQ(at(29), 0x00FF00u);
    EXPECT_EQ(at(30), 0x0000FFu);
    Free(picture);
}

TEST_F(Dev3DAppGLTest, BlendModesDecideColourAndAlphaOfATarget) {
    Open(TD3DBackend::OpenGL, {0, 0, 64, 48});
    ASSERT_TRUE(Screen->BeginScene());
    auto* texel = Picture(32, 32, 0x80FF0000);
    auto* target = Picture(32, 32);
    target->SetKind(kTexTargetAlpha);
    // The texel is red 255 with alpha 128; the target starts as blue 255 with alpha 0. Normal
    // blending scales the source alpha by itself as well: 128 x 128 / 255 = 64. The maximum takes
    // the larger value of each channel unscaled. Separate alpha mixes colours like normal but
    // keeps the source alpha of 128.
    struct Case {
        uint8_t Mode;
        int R, B, A;
    } cases[] = {{kBlendNormal, 128, 127, 64}, {kBlendMax, 255, 255, 128}, {kBlendSeparateAlpha, 128, 127, 128}};
    for (const Case& c : cases) {
        Screen->SetRenderTarget(target);
        Screen->Clear(0x000000FF, false);
        Screen->Renderer->SetBlendMode(c.Mode);
        TFloatRect rect{0, 0, 32, 32};
        TCustomTexture* one[] = {texel};
        Screen->DrawQuad3D(one, {~0u, ~0u, ~0u, ~0u}, {&rect, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0, 0}, 1);
        Screen->Renderer->SetBlendMode(kBlendNormal);
        Screen->SetRenderTarget(nullptr);
        TSysBitmap* read = CreateSysBitmap(32, 32, PixelFormatA8R8G8B8);
        ASSERT_TRUE(target->Texture->GetSurface(0)->ReadToBitmap(read));
        TFColorA p = read->Line32(16)[16];
        EXPECT_NEAR(p.R, c.R, 3) << int(c.Mode);
        EXPECT_NEAR(p.B, c.B, 3) << int(c.Mode);
        EXPECT_NEAR(p.A, c.A, 3) << int(c.Mode);
        Free(read);
    }
    Screen->EndScene(false);
    Free(texel);
    Free(target);
}

} // namespace
