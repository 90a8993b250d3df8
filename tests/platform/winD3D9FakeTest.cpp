// The device core over the recording backend: reference counts, injected faults, the lost
// device, the video-memory budget and the call log.
#include "base/zpLibrary.h"
#include "platform/winPS20.h"
#include "tests/platform/D3D9TestKit.h"
#include "tools/PSAssembler.h"

#include <thread>

using namespace d3dtest;

namespace {

// Runs the tests on the recording backend with a 16 x 16 back buffer. Nothing here depends on a
// graphics driver, and the call log shows what the device core passed on.
class FakeDevice : public DeviceFixture {
protected:
    void SetUp() override { Open(TD3DBackend::Recording, 16, 16); }
};

TEST_F(FakeDevice, ObjectsHoldTheDeviceAndCountsAreTrue) {
    // Device, plus the fixture's vertex buffer.
    EXPECT_EQ(Device->AddRef(), 3u);
    // Release returns the count that remains, so AddRef followed by Release reads the count
    // without changing it. The tests below use this pair as a probe.
    EXPECT_EQ(Device->Release(), 2u);
    TComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Asking for 0 levels gives the full chain down to one texel: 8, 4, 2 and 1, so 4 levels.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    // The 2 references from before, one held by the new texture, and this probe.
    EXPECT_EQ(Device->AddRef(), 4u);
    Device->Release();
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u); // the level surface shares its texture's count
    texture->Release();
    IDirect3DSurface9* again = nullptr;
    texture->GetSurfaceLevel(1, &again);
    // Asking twice for a level gives the same surface, but each call adds a reference, so both
    // pointers need their own Release.
    EXPECT_EQ(again, level);
    again->Release();
    level->Release();

    D3DPRESENT_PARAMETERS params = WindowedParams(4, 4, FakeWindow(9));
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(Device->CreateAdditionalSwapChain(&params, &chain), D3D_OK);
    EXPECT_EQ(Device->AddRef(), 5u); // the chain holds a device reference
    Device->Release();
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(Device->AddRef(), 4u);
    Device->Release();
}

// Imitates a caller that releases in a loop until it holds the last reference. Without the quad
// the count is 1, and the other holder makes it 2. Round one probes 2 and drops the other
// reference; round two probes 1 and ends the loop. The limit of ten rounds keeps a wrong count
// from looping forever.
TEST_F(FakeDevice, ReleaseLoopReachesOneOnceOthersLetGo) {
    IDirect3DDevice9* device = Device.P;
    Quad.Reset();
    device->AddRef(); // another holder
    uint32_t count = 0;
    int rounds = 0;
    do {
        device->AddRef();
        count = device->Release();
        if (count > 1)
            device->Release(); // the other holder lets go
        ++rounds;
    } while (count > 1 && rounds < 10);
    EXPECT_EQ(count, 1u);
}

// Walks through the states of a lost device. While it is lost, Present and default-pool creation
// fail, but a managed texture can still be created. Clearing the flag leads to
// D3DERR_DEVICENOTRESET, and a successful Reset is what brings the device back to D3D_OK.
TEST_F(FakeDevice, LostDeviceAnswersUntilReset) {
    Control->SetDeviceLost(true);
    EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(Device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    IDirect3DTexture9* target = nullptr;
    EXPECT_EQ(Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3DERR_DEVICELOST);
    TComPtr<IDirect3DTexture9> managed;
    EXPECT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    Control->SetDeviceLost(false);
    EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS params = WindowedParams(16, 16);
    EXPECT_EQ(Device->Reset(&params), D3D_OK);
    EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(Device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}

TEST_F(FakeDevice, VideoMemoryBudgetGivesOutOfMemory) {
    int64_t base = Control->VideoMemoryUsed();
    // Leaves room for exactly one 64 x 64 texture of 4 bytes a pixel, 16384 bytes. After that even
    // a 2 x 2 managed texture of 16 bytes is refused, until the large one is released.
    Control->SetVideoMemoryBudget(base + 64 * 64 * 4);
    TComPtr<IDirect3DTexture9> fits, tooBig;
    EXPECT_EQ(Device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &fits, nullptr),
              D3D_OK);
    EXPECT_EQ(Device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tooBig, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tooBig.P, nullptr);
    fits.Reset();
    EXPECT_EQ(Control->VideoMemoryUsed(), base);
    EXPECT_EQ(Device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tooBig, nullptr), D3D_OK);
}

TEST_F(FakeDevice, InjectedFaultsAnswerOnceEachAndCallsAreLogged) {
    Control->SetLogging(true);
    Control->InjectFault("BeginScene", D3DERR_DEVICELOST);
    // The last argument is the number of calls that fail: the first two creations return the error
    // and the third succeeds. BeginScene above is given no number and fails once.
    Control->InjectFault("CreateVertexBuffer", D3DERR_INVALIDCALL, 2);
    EXPECT_EQ(Device->BeginScene(), D3DERR_DEVICELOST);
    EXPECT_EQ(Device->BeginScene(), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(Device->CreateVertexBuffer(64, 0, kVertexFvf, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(Device->CreateVertexBuffer(64, 0, kVertexFvf, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(Device->CreateVertexBuffer(64, 0, kVertexFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    vb->Release();
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    DrawFullQuad(0xFFFFFFFF);
    EXPECT_EQ(Device->EndScene(), D3D_OK);
    std::vector<std::string> log = Control->TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "BeginScene");
    bool drawn = false;
    // In Direct3D's numbering type 5 is a triangle strip, source factor 2 is D3DBLEND_ONE and
    // destination factor 1 is D3DBLEND_ZERO. The test sets no destination factor, so the last one
    // is the default.
    for (const std::string& line : log)
        drawn |= line.starts_with("Draw type=5 vertices=4") && line.find("blend=1 src=2 dst=1") != std::string::npos;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(log.back(), "EndScene");
}

TEST_F(FakeDevice, ManagedLockTouchesOnlyMemoryOnAnyThread) {
    TComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Control->SetLogging(true);
    // An ASSERT that fails in here leaves just the lambda, so the join below is still reached.
    std::thread writer([&] {
        D3DLOCKED_RECT locked;
        RECT r{1, 1, 3, 3};
        ASSERT_EQ(texture->LockRect(0, &locked, &r, 0), D3D_OK);
        // The pitch is that of a full row, 4 texels of 4 bytes, although the locked rectangle is 2
        // texels wide.
        EXPECT_EQ(locked.Pitch, 16);
        static_cast<uint32_t*>(locked.pBits)[0] = 0xFF123456;
        texture->UnlockRect(0);
    });
    writer.join();
    EXPECT_TRUE(Control->TakeLog().empty()); // nothing reached the backend yet
    // The write stayed in system memory until now; PreLoad sends the changed level to the backend
    // as a single upload.
    texture->PreLoad();
    std::vector<std::string> log = Control->TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Upload"));
}

TEST_F(FakeDevice, ClearsStretchAndReadbackFollowTheTargets) {
    TComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    TComPtr<IDirect3DSurface9> surface, back;
    target->GetSurfaceLevel(0, &surface);
    Device->GetBackBuffer(0, 0, 0, &back);
    ASSERT_EQ(Device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00ABCDEF, 0, 0), D3D_OK);
    for (uint32_t p : ReadTarget(surface))
        EXPECT_EQ(p, 0xFFABCDEFu); // X8 reads back opaque
    // The 4 x 4 source fills the top left 8 x 8 of the 16 x 16 back buffer. Pixel (7, 7) is the
    // last one covered, and (8, 8) is the first that keeps the black from before.
    RECT dest{0, 0, 8, 8};
    ASSERT_EQ(Device->StretchRect(surface, nullptr, back, &dest, D3DTEXF_NONE), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[7 * 16 + 7], 0xFFABCDEFu);
    EXPECT_EQ(pixels[8 * 16 + 8], 0xFF000000u);
    // The right edge at 17 is one past the 16-pixel back buffer; the rectangle is refused, not
    // clipped.
    RECT outside{0, 0, 17, 4};
    EXPECT_EQ(Device->StretchRect(surface, nullptr, back, &outside, D3DTEXF_NONE), D3DERR_INVALIDCALL);
}

TEST_F(FakeDevice, PixelShaderStreamsOutsideTheSubsetAreInvalid) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssemblePixelShader("ps_2_0\ndcl t0.xy\nmov oC0, t0\n", tokens, error)) << error;
    TComPtr<IDirect3DPixelShader9> shader;
    EXPECT_EQ(Device->CreatePixelShader(tokens.data(), &shader), D3D_OK);
    std::vector<uint32_t> bad = tokens;
    // The stream ends with the mov instruction, its destination, its source and the end token, so
    // the fourth token from the end is the mov itself. Replacing it with another instruction of
    // two operands leaves the rest of the stream well formed.
    bad[bad.size() - 4] = PSInstructionToken(7, 2); // rsq: not in the subset
    EXPECT_EQ(Device->CreatePixelShader(bad.data(), &shader), D3DERR_INVALIDCALL);
    // A vs_1_1 version token followed directly by the end token. It is refused as a pixel shader
    // for its version, and the device refuses it as a vertex shader too, while setting a null
    // vertex shader is accepted.
    const uint32_t vs[] = {0xFFFE0101, kPSEndToken};
    EXPECT_EQ(Device->CreatePixelShader(vs, &shader), D3DERR_INVALIDCALL);
    TComPtr<IDirect3DVertexShader9> vertex;
    EXPECT_EQ(Device->CreateVertexShader(vs, &vertex), D3DERR_INVALIDCALL);
    EXPECT_EQ(Device->SetVertexShader(nullptr), D3D_OK);
}

TEST_F(FakeDevice, ExclusiveDeviceSwapChainSharesTheDeviceCount) {
    D3DPRESENT_PARAMETERS params = WindowedParams(32, 16);
    params.Windowed = false;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Zero back buffers is a valid request that means one, and the parameters read back from the
    // chain below show the adjusted count.
    params.BackBufferCount = 0;
    params.FullScreen_RefreshRateInHz = 60;
    TComPtr<IDirect3DDevice9> exclusive;
    ASSERT_EQ(D3D->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(5), D3DCREATE_MULTITHREADED, &params, &exclusive),
              D3D_OK);
    TComPtr<IDirect3DSwapChain9> chain;
    ASSERT_EQ(exclusive->GetSwapChain(0, &chain), D3D_OK);
    EXPECT_EQ(exclusive->AddRef(), 3u); // the caller's, the chain's and this one
    exclusive->Release();
    D3DPRESENT_PARAMETERS kept;
    chain->GetPresentParameters(&kept);
    EXPECT_EQ(kept.BackBufferWidth, 32u);
    EXPECT_EQ(kept.BackBufferCount, 1u);
    EXPECT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
    EXPECT_EQ(Sink.Width, 32);
    EXPECT_TRUE(IsCompositionEnabled()); // so the renderer never asks for exclusive mode here
}

TEST_F(FakeDevice, LockBoxAddressesRowsAndSlicesOfEitherFormat) {
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_L8}) {
        TComPtr<IDirect3DVolumeTexture9> volume;
        ASSERT_EQ(Device->CreateVolumeTexture(4, 4, 4, 1, 0, format, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
        D3DLOCKED_BOX whole, part;
        ASSERT_EQ(volume->LockBox(0, &whole, nullptr, 0), D3D_OK);
        volume->UnlockBox(0);
        // Left 1, top 2, right 3, bottom 4, front 3, back 4. For A8R8G8B8 the box starts 3 * 64 +
        // 2 * 16 + 4 = 228 bytes into the volume, for L8 at 3 * 16 + 2 * 4 + 1 = 57. The pitches
        // stay those of the whole level.
        D3DBOX box{1, 2, 3, 4, 3, 4};
        ASSERT_EQ(volume->LockBox(0, &part, &box, D3DLOCK_READONLY), D3D_OK);
        volume->UnlockBox(0);
        int32_t bpp = int32_t(FormatBytes(format));
        EXPECT_EQ(whole.RowPitch, 4 * bpp);
        EXPECT_EQ(whole.SlicePitch, 16 * bpp);
        EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
                  3 * whole.SlicePitch + 2 * whole.RowPitch + bpp);
        // The right edge at 5 lies outside the 4-texel width.
        D3DBOX outside{0, 0, 5, 1, 0, 1};
        EXPECT_EQ(volume->LockBox(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    }
}

TEST_F(FakeDevice, EveryObjectIsGoneWithItsLastReference) {
    int32_t before = Control->LiveObjects(); // device, its swap chain and back buffer, the fixture's buffer
    EXPECT_EQ(before, 4);
    {
        TComPtr<IDirect3DTexture9> texture;
        TComPtr<IDirect3DSurface9> level, offscreen;
        TComPtr<IDirect3DVolumeTexture9> volume;
        ASSERT_EQ(Device->CreateTexture(8, 8, 2, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        texture->GetSurfaceLevel(1, &level);
        Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &offscreen, nullptr);
        Device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr);
        // Each of the four pointers above holds one new object: the texture, its level surface,
        // the offscreen surface and the volume.
        EXPECT_EQ(Control->LiveObjects(), before + 4);
        Device->SetTexture(0, texture);
        Device->SetTexture(1, volume);
    }
    EXPECT_EQ(Control->LiveObjects(), before); // bindings keep nothing alive
    // The vertex buffer holds a device reference, so it has to go as well before the device, its
    // chain and its back buffer can disappear.
    Quad.Reset();
    Device.Reset();
    EXPECT_EQ(Control->LiveObjects(), 0);
}

TEST(D3D9Module, BoundUnderItsLibraryName) {
    win::HMODULE module = LoadLibraryExeDirA("D3D9.DLL");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<IDirect3D9* (*)(uint32_t)>(win::GetProcAddress(module, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    // D3D_SDK_VERSION is 32; creation with another version number returns null.
    EXPECT_EQ(create(31), nullptr);
    SelectDirect3DBackend(TD3DBackend::Recording);
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The version token for pixel shader 2.0: 0xFFFF marks a pixel shader, followed by major 2 and
    // minor 0.
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
    EXPECT_EQ(caps.MaxAnisotropy, 4u);
    EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_MIPMAPLODBIAS),
              D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_MIPMAPLODBIAS);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_NE(id.VendorId, 0x8086u);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_L8), D3D_OK);
    EXPECT_EQ(d3d->Release(), 0u);
    SelectDirect3DBackend(TD3DBackend::OpenGL);
    win::FreeLibrary(module);
}

} // namespace
