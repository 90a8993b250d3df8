/*
 * Exercises the Direct3D 9 renderer on a recording backend, from creation and device loss to
 * vertex layout, textures, blending and presenting. The fixture supplies the draw device, the
 * engine and MakeRenderer. Control injects faults, counts live objects and hands out the call log,
 * while Events->Pump does the work queued for the GUI thread. State shared between renderers, such
 * as the device store, hangs on the draw device's resource list, where the tests look it up by
 * class. A test opens the backend before it makes a renderer.
 */
#include "render/DXDev3D.h"
#include "imaging/SysBitmap.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace render3dtest;

namespace {

class DXDev3DTest : public EngineFixture {};

std::string LastDraw(const std::vector<std::string>& log) {
    // Searches from the end, since earlier draws may be in the log too. With position 0, rfind
    // matches just at the start of an entry, so other entries that mention a draw are passed over.
    // Without any draw the result is empty, and a check that expects to find text in it then
    // fails.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind("Draw ", 0) == 0)
            return *it;
    return {};
}

TEST_F(DXDev3DTest, CreationOffTheGuiThreadIsPendingUntilTheGuiThreadServesIt) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = nullptr;
    // The join makes sure that the request has been queued before the state is read. The GUI
    // thread is this one and has not pumped yet, so the renderer must still be pending and have no
    // swap chain.
    std::thread([&] { renderer = MakeRenderer(); }).join();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->State, kDxStateCreationPending);
    EXPECT_FALSE(renderer->SwapChain);
    EXPECT_GE(Events->Pump(), 1);
    EXPECT_EQ(renderer->State, kDxStateReady);
    EXPECT_TRUE(renderer->SwapChain);
    EXPECT_EQ(renderer->Pending, nullptr);
    Free(renderer);
}

TEST_F(DXDev3DTest, AQueuedRequestWhoseRendererWasFreedDoesNothing) {
    Open(TD3DBackend::Recording);
    // Served first, so that its objects are part of the baseline and are not mistaken for
    // something the stale request created.
    Events->Pump(); // the probe device
    int32_t live = Control->LiveObjects();
    T3DRenderer9* renderer = nullptr;
    std::thread([&] { renderer = MakeRenderer(); }).join();
    // The request is still queued at this point. When the pump reaches it, it has to notice that
    // its renderer is gone and create nothing.
    Free(renderer);
    Events->Pump();
    EXPECT_EQ(Control->LiveObjects(), live);
}

TEST_F(DXDev3DTest, TwoWindowedRenderersShareOneDeviceWithTheirOwnSwapChains) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* first = MakeRenderer();
    T3DRenderer9* second = MakeRenderer();
    ASSERT_TRUE(first && second);
    // Both renderers sit in one store and so use one device. What belongs to each alone is its
    // swap chain.
    EXPECT_EQ(first->Store, second->Store);
    EXPECT_EQ(first->Store->Renderers->Count(), 2);
    EXPECT_NE(first->SwapChain.get(), second->SwapChain.get());
    EXPECT_FALSE(first->Exclusive);
    Free(first);
    Free(second);
}

TEST_F(DXDev3DTest, ALostDeviceDropsTheStoreAndTellsEveryObjectLastFirst) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    std::vector<std::string> told;
    T3DTexture* a = renderer->CreateTexture(kTexPicture, 32, 32, false);
    T3DTexture* b = renderer->CreateTexture(kTexPicture, 32, 32, false);
    T3DVertexList* list = renderer->CreateVertexList(6, kVertexDiffuse, 1);
    a->OnDeviceLost = [&] { told.push_back("a"); };
    b->OnDeviceLost = [&] { told.push_back("b"); };
    list->OnDeviceLost = [&] { told.push_back("list"); };
    renderer->OnDeviceLost = [&] {
        told.push_back("renderer");
        // The owner frees the renderer from inside its own Present call. Present must therefore
        // not touch the renderer once this callback has returned.
        FreeAndNil(renderer);
    };
    int32_t index = 0;
    ASSERT_TRUE(Device->Resources->FindByClass<TDevStore>(index));

    Control->InjectFault("Present", D3DERR_DEVICELOST);
    // The callback sets renderer to null during the call, so the call is made through a second
    // pointer. That copy dangles afterwards and is not used again.
    T3DRenderer9* calling = renderer;
    EXPECT_FALSE(calling->Present({}, {}, 0));
    EXPECT_EQ(renderer, nullptr); // freed by its owner inside the call
    // The renderer is told first, then the textures from newest to oldest, b before a. The vertex
    // list comes last although it was created after both textures.
    EXPECT_EQ(told, (std::vector<std::string>{"renderer", "b", "a", "list"}));
    EXPECT_FALSE(Device->Resources->FindByClass<TDevStore>(index));
    // The texture object outlives its device: it is marked lost and remains the caller's to free.
    EXPECT_EQ(a->State, kDxStateLost);
    Free(a);
    Free(b);
    Free(list);
}

TEST_F(DXDev3DTest, AFailedCreationHandsTheRendererToItsOwnerOrFreesIt) {
    Open(TD3DBackend::Recording);
    // The fault is used up by the first attempt, which is why the second MakeRenderer below
    // succeeds without any reset.
    Control->InjectFault("CreateDevice", D3DERR_NOTAVAILABLE);
    EXPECT_EQ(MakeRenderer(), nullptr);
    // The store stays for the next attempt.
    int32_t index = 0;
    EXPECT_TRUE(Device->Resources->FindByClass<TDevStore>(index));
    T3DRenderer9* renderer = MakeRenderer();
    EXPECT_NE(renderer, nullptr);
    Free(renderer);
}

TEST_F(DXDev3DTest, AnExclusiveDeviceLostWhileDevicesAreUsableComesBackWindowedOnce) {
    Open(TD3DBackend::Recording);
    // The last argument makes the device full screen, and a renderer made for it then takes the
    // exclusive mode.
    Device->SetBounds({0, 0, 1920, 1080}, {0, 0}, true);
    T3DRenderer9* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->Exclusive);
    renderer->OnDeviceLost = [&] { FreeAndNil(renderer); };
    Control->InjectFault("Present", D3DERR_DEVICELOST);
    renderer->Present({}, {}, 0);
    ASSERT_EQ(renderer, nullptr);
    int32_t index = 0;
    ASSERT_TRUE(Device->Resources->FindByClass<TRectangleWrapper>(index));
    // The loss leaves this mark on the draw device's resources. It outlives the renderer and
    // steers the choice of mode for the next one.
    EXPECT_TRUE(static_cast<TRectangleWrapper*>(Device->Resources->Get(index))->ForceWindowed);

    // This renderer uses the mark up: it comes out windowed although the draw device is still full
    // screen, and the one after it is exclusive again.
    T3DRenderer9* windowed = MakeRenderer();
    ASSERT_NE(windowed, nullptr);
    EXPECT_FALSE(windowed->Exclusive);
    Free(windowed);
    Events->Pump(); // the full-screen window's release
    T3DRenderer9* exclusive = MakeRenderer();
    ASSERT_NE(exclusive, nullptr);
    EXPECT_TRUE(exclusive->Exclusive);
    Free(exclusive);
}

TEST_F(DXDev3DTest, AFullScreenDeviceWithoutExclusiveModeIsWindowedOnTheMonitor) {
    Open(TD3DBackend::Recording);
    // The draw device asks for full screen, but the mode is not allowed, so the renderer gets a
    // windowed swap chain as large as the monitor.
    SetExclusiveAllowed(false);
    Device->SetBounds({0, 0, 1920, 1080}, {0, 0}, true);
    T3DRenderer9* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->Exclusive);
    D3DPRESENT_PARAMETERS present;
    renderer->SwapChain->GetPresentParameters(&present);
    EXPECT_TRUE(present.Windowed);
    EXPECT_EQ(present.BackBufferWidth, 1920u);
    EXPECT_EQ(present.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    Free(renderer);
}

// A draw device whose window's activity the test decides.
class TSwitchedDevice : public TDrawDevice {
public:
    using TDrawDevice::TDrawDevice;
    bool Active = true;
    bool IsActive() override { return Active; }
};

TEST_F(DXDev3DTest, RegainingTheForegroundDropsAnExclusiveDeviceOnce) {
    Open(TD3DBackend::Recording);
    // The new device takes over the window of the old one, so it has to be built before the old
    // one is freed. Storing it in Device lets the fixture's helpers work with it.
    auto* device = New<TSwitchedDevice>(Device->Window);
    Free(Device);
    Device = device;
    Device->SetBounds({0, 0, 1920, 1080}, {0, 0}, true);
    T3DRenderer9* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->Exclusive);
    int32_t lost = 0;
    // Unlike in the loss tests above, the callback just counts and does not free the renderer, so
    // its state can still be examined after the loss.
    renderer->OnDeviceLost = [&] { ++lost; };
    device->Active = false;
    // Losing the foreground does no harm by itself: the scene begins and the renderer merely
    // remembers that its window is inactive.
    EXPECT_TRUE(renderer->BeginScene());
    renderer->EndScene();
    EXPECT_FALSE(renderer->WindowActive);
    device->Active = true;
    // The change from inactive to active is what drops the device. BeginScene reports failure, so
    // no EndScene belongs to it.
    EXPECT_FALSE(renderer->BeginScene());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(renderer->Store, nullptr);
    int32_t index = 0;
    EXPECT_FALSE(Device->Resources->FindByClass<TDevStore>(index));
    Free(renderer);
    Events->Pump();
}

TEST_F(DXDev3DTest, AnExclusiveRendererFreedOffTheGuiThreadHandsItsDeviceToTheGuiThread) {
    Open(TD3DBackend::Recording);
    Events->Pump();
    // Counted after the pump and before the exclusive renderer exists, so the device made next
    // shows up as a surplus over this number.
    int32_t before = Control->LiveObjects();
    Device->SetBounds({0, 0, 1920, 1080}, {0, 0}, true);
    T3DRenderer9* renderer = MakeRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->Exclusive);
    // Freeing on another thread ends the renderer but leaves its device alive, and the release is
    // queued as a single event.
    std::thread([&] { Free(renderer); }).join();
    EXPECT_GT(Control->LiveObjects(), before); // the device waits for the GUI thread
    EXPECT_EQ(Events->Pump(), 1);
    EXPECT_EQ(Control->LiveObjects(), before);
    int32_t index = 0;
    ASSERT_TRUE(Device->Resources->FindByClass<TDevStore>(index));
    // The store itself stays on the resource list for later renderers; just its device is gone.
    EXPECT_FALSE(static_cast<TDevStore*>(Device->Resources->Get(index))->Device);
}

TEST(DXDev3DQuality, FollowsTheVendorAndThePixelShaderVersion) {
    // The low two bytes of Version hold the major and minor number, so 0xFFFF0104 is 1.4 and gives
    // level 0 for both vendors. At 2.0 vendor 0x8086 gets 1 where 0x10DE gets 2, and 3.0 raises
    // 0x8086 to 2 as well.
    struct Case {
        uint32_t Vendor, Version;
        int32_t Level;
    } cases[] = {{0x8086, 0xFFFF0200, 1},
                 {0x8086, 0xFFFF0300, 2},
                 {0x10DE, 0xFFFF0200, 2},
                 {0x8086, 0xFFFF0104, 0},
                 {0x10DE, 0xFFFF0104, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(QualityLevelFor(c.Vendor, c.Version), c.Level) << std::hex << c.Vendor << " " << c.Version;
}

TEST_F(DXDev3DTest, CapsAreReadPerAdapterAndUnknownNamesGiveZero) {
    Open(TD3DBackend::Recording);
    // Names are compared without regard to case. An unknown name gives 0, so a caller can't tell
    // it from a capability whose value is 0.
    EXPECT_EQ(Engine->GetCaps(u"MaxAnisotropy", 0), Engine->GetCaps(u"maxanisotropy", 0));
    EXPECT_GT(Engine->GetCaps(u"maxtexwidth", 0), 0);
    EXPECT_EQ(Engine->GetCaps(u"nosuchcap", 0), 0);
    EXPECT_EQ(Engine->GetQualityLevel(0), 2);
}

TEST(DXDev3DLayout, VertexListStridesFollowTheFormat) {
    struct Case {
        uint32_t Format;
        int32_t Pairs;
        uint32_t Stride, TexOffset;
    } cases[] = {{0, 0, 12, 12}, {kVertexDiffuse, 0, 16, 16}, {kVertexDiffuse, 2, 32, 16}, {0, 1, 20, 12}};
    for (const Case& c : cases) {
        T3DVertexList9 list;
        list.SetLayout(c.Format, c.Pairs);
        EXPECT_EQ(list.Stride, c.Stride);
        EXPECT_EQ(list.TexOffset, c.TexOffset);
        // The colour offset stays 12 even for formats that have no colour, where nothing is stored
        // for it.
        EXPECT_EQ(list.DiffuseOffset, 12u);
    }
}

TEST_F(DXDev3DTest, VerticesKeepOnlyTheComponentsOfTheFormat) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    auto* list = static_cast<T3DVertexList9*>(renderer->CreateVertexList(2, kVertexDiffuse, 2));
    ASSERT_NE(list, nullptr);
    T3DVertex v[2];
    v[1].X = 1;
    v[1].Y = 2;
    v[1].Z = 3;
    v[1].Diffuse = 0xAABBCCDD;
    v[1].Tex[0] = {4, 5};
    v[1].Tex[1] = {6, 7};
    // The list was created with two texture pairs, so this third one has no place in the 32-byte
    // vertex and must be left out.
    v[1].Tex[2] = {8, 9};
    // Takes the second element of v and puts it at the start of the buffer, which is why the lock
    // below reads from offset 0.
    ASSERT_TRUE(list->WriteVertices(0, v, 1, 1));
    void* data = nullptr;
    ASSERT_EQ(list->Buffer->Lock(0, 32, &data, 0), D3D_OK);
    float f[8];
    std::memcpy(f, data, 32);
    uint32_t diffuse;
    // The colour occupies the fourth float slot, at byte 12. Its bits are copied into an integer
    // because they are no meaningful float, and f[3] is missing from the comparison for the same
    // reason.
    std::memcpy(&diffuse, static_cast<uint8_t*>(data) + 12, 4);
    list->Buffer->Unlock();
    EXPECT_EQ(diffuse, 0xAABBCCDDu);
    EXPECT_EQ((std::vector<float>{f[0], f[1], f[2], f[4], f[5], f[6], f[7]}),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
    Free(list);
    Free(renderer);
}

TEST_F(DXDev3DTest, LockBoxGivesSlicesOneAfterAnother) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    TVolumeTexture* volume = renderer->CreateVolumeTexture(32, 32, 32);
    ASSERT_NE(volume, nullptr);
    // The box is given as left, top, right, bottom, front and back, and covers all 32 slices.
    TSysBitmap* view = volume->LockBox(0, {0, 0, 32, 32, 0, 32});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Width, 32);
    EXPECT_EQ(view->Height, 1024);
    EXPECT_EQ(view->Line(32) - view->Line(0), 32 * 32 * 4);
    // The view goes back through UnlockBox and is not freed by the caller.
    EXPECT_TRUE(volume->UnlockBox(0, view));
    Free(volume);
    Free(renderer);
}

TEST_F(DXDev3DTest, MipmappedPicturesNeedAnisotropicFiltering) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    T3DTexture* mipmapped = renderer->CreateTexture(kTexPicture, 64, 64, true);
    // Halving 64 down to 1 gives 64, 32, 16, 8, 4, 2 and 1, seven levels.
    EXPECT_EQ(mipmapped->GetLevelCount(), 7);
    // Asking twice for the same level gives the same surface object, so callers may compare
    // surfaces by pointer and do not free them.
    EXPECT_EQ(mipmapped->GetSurface(1), mipmapped->GetSurface(1));
    // Changed after the first texture was made: the flag affects later creations, and the request
    // for mipmaps is then answered with a single level and no failure.
    renderer->AnisotropySupported = false;
    T3DTexture* single = renderer->CreateTexture(kTexPicture, 64, 64, true);
    EXPECT_EQ(single->GetLevelCount(), 1);
    Free(mipmapped);
    Free(single);
    Free(renderer);
}

TEST_F(DXDev3DTest, BlendingFollowsPremultipliedTexturesAndTargets) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    T3DTexture* plain = renderer->CreateTexture(kTexPicture, 32, 32, false);
    T3DTexture* premultiplied = renderer->CreateTexture(kTexPicture, 32, 32, false);
    premultiplied->Premultiplied = true;
    T3DTexture* target = renderer->CreateTexture(kTexTargetAlpha, 32, 32, false);
    target->Premultiplied = true;
    T3DVertexList* list = renderer->CreateVertexList(6, kVertexDiffuse, 1);
    list->SetRange(0, 2, kPrimTriangleList);
    Control->SetLogging(true);

    T3DTexture* one[] = {premultiplied};
    ASSERT_TRUE(renderer->DrawPrimitives(one, 1, list, kDrawTextured));
    // In Direct3D 9 blend factor 2 is one and 6 is inverse source alpha, with operation 1 adding.
    // The colour already contains its alpha, so multiplying by it again would darken the picture.
    EXPECT_NE(LastDraw(Control->TakeLog()).find("src=2 dst=6 op=1 separate=0"), std::string::npos);

    ASSERT_TRUE(renderer->SetRenderTarget(target->GetSurface(0)));
    one[0] = plain;
    ASSERT_TRUE(renderer->DrawPrimitives(one, 1, list, kDrawTextured));
    // Factor 5 is source alpha, right for the plain colour, but the target's alpha needs its own
    // factors. Alpha 0.5 drawn over 0.5 must give 0.5 + 0.5 * 0.5 = 0.75; with the colour factors
    // it would come out as 0.5.
    EXPECT_NE(LastDraw(Control->TakeLog()).find("src=5 dst=6 op=1 separate=1 srcalpha=2 dstalpha=6"),
              std::string::npos);

    renderer->SetBlendMode(kBlendMax);
    ASSERT_TRUE(renderer->DrawPrimitives(one, 1, list, kDrawTextured));
    // Operation 5 is the maximum of source and target.
    EXPECT_NE(LastDraw(Control->TakeLog()).find("op=5"), std::string::npos);

    // Without the textured flag the textures are not bound.
    renderer->SetBlendMode(kBlendNormal);
    ASSERT_TRUE(renderer->DrawPrimitives(one, 1, list, 0));
    EXPECT_EQ(LastDraw(Control->TakeLog()).find("stage0"), std::string::npos);
    for (TRefObject* o : {static_cast<TRefObject*>(plain), static_cast<TRefObject*>(premultiplied),
                          static_cast<TRefObject*>(target), static_cast<TRefObject*>(list)})
        Free(o);
    Free(renderer);
}

TEST_F(DXDev3DTest, ClearWithTheDepthFlagClearsTheColourOnly) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    TRect all{0, 0, 64, 48};
    ASSERT_TRUE(renderer->BeginScene());
    // The depth flag must neither make the call fail nor keep the colour from being cleared.
    EXPECT_TRUE(renderer->Clear({&all, 1}, 1, 0xFF102030, 1, kClearTarget | kClearDepth));
    EXPECT_TRUE(renderer->EndScene());
    T3DSurface* back = nullptr;
    ASSERT_TRUE(renderer->GetBackBuffer(back));
    // The bitmap has the size of the back buffer, 64 by 48, and a 32-bit format, so that Line32
    // can address its pixels.
    TSysBitmap* read = CreateSysBitmap(64, 48, PixelFormatA8R8G8B8);
    EXPECT_TRUE(back->ReadToBitmap(read));
    // The clear colour is 0xFF102030 in alpha, red, green, blue order. Checking red against blue
    // would reveal swapped channels.
    EXPECT_EQ(read->Line32(10)[10].R, 0x10);
    EXPECT_EQ(read->Line32(10)[10].B, 0x30);
    Free(read);
    Free(renderer);
}

TEST_F(DXDev3DTest, PresentOfAWindowedRendererReachesThePanel) {
    Open(TD3DBackend::Recording);
    T3DRenderer9* renderer = MakeRenderer();
    TRect all{0, 0, 64, 48};
    EXPECT_TRUE(renderer->Present({&all, 1}, {&all, 1}, 1));
    int32_t index = 0;
    ASSERT_TRUE(Device->Resources->FindByClass<TWinPanel>(index));
    // The picture goes to a panel that the renderer keeps among the draw device's resources, so
    // the sink must have seen the panel's handle.
    EXPECT_EQ(Sink.Window, static_cast<TWinPanel*>(Device->Resources->Get(index))->Handle);
    EXPECT_EQ(Sink.Width, 64);
    Free(renderer);
}

} // namespace
