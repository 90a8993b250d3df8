// The OpenGL backend rendering into small targets through EGL surfaceless, read back and compared
// with what Direct3D 9 produces for the same states.
#include "formula.psh.h"
#include "lookup.psh.h"
#include "tests/platform/D3D9TestKit.h"

#include <array>
#include <bit>
#include <cmath>
#include <thread>

using namespace d3dtest;

namespace {

// Runs the tests on the OpenGL backend with an 8 x 8 back buffer. That is small enough to compare
// each pixel, and it matches the 8 x 8 textures, so a full quad can map one texel to one pixel.
class GLDevice : public DeviceFixture {
protected:
    void SetUp() override { Open(TD3DBackend::OpenGL, 8, 8); }

    // A render-target texture of the size of the back buffer, made the render target.
    IDirect3DTexture9* MakeTarget(D3DFORMAT format, IDirect3DSurface9** surface) {
        // The caller owns the returned reference and stores it straight into TComPtr::P, which
        // adds no second one. The checks are EXPECT because a fatal ASSERT can't be used in a
        // function that returns a value.
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(
            Device->CreateTexture(Width, Height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
        EXPECT_EQ(target->GetSurfaceLevel(0, surface), D3D_OK);
        EXPECT_EQ(Device->SetRenderTarget(0, *surface), D3D_OK);
        return target;
    }

    // An 8 x 8 checkerboard of a and b bound to stage 0 with linear filtering.
    std::array<uint32_t, 64> BindCheckerboard(uint32_t a, uint32_t b, TComPtr<IDirect3DTexture9>& texture) {
        std::array<uint32_t, 64> checker;
        // A texel gets a where column plus row is odd and b where it is even, so texel 0 is b.
        // Neighbours in a row or column always differ, which makes a sampling shift visible as a
        // mixed colour.
        for (uint32_t i = 0; i < 64; ++i)
            checker[i] = ((i % 8 + i / 8) % 2) ? a : b;
        texture.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, checker.data());
        Device->SetTexture(0, texture);
        Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        return checker;
    }

    void UseShader(const unsigned char* code, IDirect3DPixelShader9** shader) {
        // The shader's tokens begin four bytes into the array, at its version token.
        ASSERT_EQ(Device->CreatePixelShader(reinterpret_cast<const uint32_t*>(code + 4), shader), D3D_OK);
        ASSERT_EQ(Device->SetPixelShader(*shader), D3D_OK);
    }
};

TEST_F(GLDevice, ClearedBackBufferReadsBackOpaqueAndClippedToViewport) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x40112233, 1.0f, 0), D3D_OK);
    D3DVIEWPORT9 view{2, 2, 4, 4, 0, 1};
    ASSERT_EQ(Device->SetViewport(&view), D3D_OK);
    // Clear rectangles are clipped to the viewport, which covers columns and rows 2 to 5. The
    // first rectangle keeps just pixel (2, 2), and the second keeps column 5 in rows 2 to 5. The
    // earlier clear ran before the viewport was narrowed and so reached the whole buffer.
    RECT rects[] = {{-1, -1, 3, 3}, {5, 0, 8, 8}};
    ASSERT_EQ(Device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool inView = x >= 2 && x < 6 && y >= 2 && y < 6;
            bool hit = inView && ((x < 3 && y < 3) || x >= 5);
            EXPECT_EQ(pixels[y * 8 + x], hit ? 0xFF00FF00u : 0xFF112233u) << x << "," << y;
        }
}

TEST_F(GLDevice, RenderTargetTextureKeepsAlphaAndPresentHandsTheSourceRect) {
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0), D3D_OK);
    for (uint32_t p : ReadTarget(surface))
        EXPECT_EQ(p, 0x80102030u);

    TComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(Device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    ASSERT_EQ(Device->SetRenderTarget(0, back), D3D_OK);
    // Blue differs from the colour copied next, so a pixel that StretchRect missed would show up
    // in what Present hands over.
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    RECT quarter{0, 0, 4, 2}, dest{10, 20, 14, 22};
    ASSERT_EQ(Device->StretchRect(surface, nullptr, back, &quarter, D3DTEXF_NONE), D3D_OK);
    // The sink receives the 4 x 2 pixels of the source rectangle, while the destination rectangle
    // is passed along as the place to show them.
    ASSERT_EQ(Device->Present(&quarter, &dest, 0, nullptr), D3D_OK);
    EXPECT_EQ(Sink.Width, 4);
    EXPECT_EQ(Sink.Height, 2);
    EXPECT_EQ(Sink.Dest.Left, 10);
    EXPECT_EQ(Sink.Window, FakeWindow(5));
    for (uint32_t p : Sink.Pixels)
        EXPECT_EQ(p, 0xFF102030u); // the X8 back buffer presents opaque
}

TEST_F(GLDevice, LinearCheckerboardDrawnOneToOneIsTexelExact) {
    TComPtr<IDirect3DTexture9> texture;
    std::array<uint32_t, 64> checker = BindCheckerboard(0xFFFF0000u, 0xFF0000FFu, texture);
    // Takes the texture colour alone, so vertex colour plays no part. With linear filtering the
    // result is exact just when each pixel centre falls on a texel centre; a shift would mix red
    // and blue.
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawFullQuad(0xFFFFFFFF);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(pixels[i], checker[i]) << i;
}

TEST_F(GLDevice, LinearSamplingOffTheTexelCentresStillFilters) {
    TComPtr<IDirect3DTexture9> texture;
    BindCheckerboard(0xFFFF0000u, 0xFF0000FFu, texture);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The moved case runs past u = 1, where wrapping would bring in texels from the opposite edge.
    Device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    struct {
        const char* Name;
        float U0, U1;
        int Red, Blue; // of pixel (4, 3), which samples between a red and a blue texel
    } cases[] = {{"moved by half a texel", 0.5f / 8, 1 + 0.5f / 8, 0x80, 0x80},
                 {"magnified twice", 0, 0.5f, 0xBF, 0x40}};
    for (const auto& c : cases) {
        DrawFullQuad(0xFFFFFFFF, c.U0, 0, c.U1, 1);
        const uint32_t p = ReadBackBuffer()[3 * 8 + 4];
        EXPECT_NEAR(Channel(p, 16), c.Red, 2) << c.Name << ": " << std::hex << p;
        EXPECT_NEAR(Channel(p, 0), c.Blue, 2) << c.Name << ": " << std::hex << p;
    }
}

TEST_F(GLDevice, BlendingStaysOnForEveryTranslucentSource) {
    std::array<uint32_t, 64> opaque, translucent;
    opaque.fill(0xFFFF0000u);
    translucent.fill(0x80FF0000u);
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0);
    TComPtr<IDirect3DTexture9> texture;
    texture.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, opaque.data());
    TComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(Device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    ASSERT_EQ(Device->SetRenderTarget(0, back), D3D_OK);
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The source alpha is texture alpha times vertex alpha, so either one can make the draw
    // translucent. The cases below vary them in turn, and then the kind of texture.
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    auto drawOverGreen = [&](IDirect3DTexture9* source, uint32_t diffuse) {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        Device->SetTexture(0, source);
        DrawFullQuad(diffuse);
        return ReadBackBuffer()[27];
    };
    EXPECT_EQ(drawOverGreen(texture, 0xFFFFFFFF), 0xFFFF0000u) << "an opaque source covers";
    // Alpha 0x80 is 128/255, so red becomes 128 (0x80) and 127 (0x7F) of the green remains.
    EXPECT_LE(ColorDistance(drawOverGreen(texture, 0x80FFFFFF), 0xFF807F00u), 1) << "half vertex alpha";
    D3DLOCKED_RECT locked;
    // The same texture object has just been drawn as opaque. Refilling it with half alpha has to
    // change the next draw, so a blending decision kept from the earlier contents would show as
    // plain red.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Copies row by row, 8 texels of 4 bytes at a time, because the pitch may be larger than 32
    // bytes.
    for (uint32_t y = 0; y < 8; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), &translucent[y * 8], 32);
    texture->UnlockRect(0);
    EXPECT_LE(ColorDistance(drawOverGreen(texture, 0xFFFFFFFF), 0xFF807F00u), 1) << "texels filled again translucent";
    EXPECT_LE(ColorDistance(drawOverGreen(target, 0xFFFFFFFF), 0xFF807F00u), 1) << "a render target's alpha";
}

struct TBlendCase {
    const char* Name;
    uint8_t Mode; // 0 normal, 1 maximum, 2 separate alpha
    bool PremulTexture, PremulTarget;
};

// The device states a renderer sets for a blend mode, a premultiplied texture and a premultiplied target.
void SetBlendStates(IDirect3DDevice9* d, const TBlendCase& c) {
    // Sets the plain alpha blend first and lets the cases below override it, so a state left from
    // an earlier mode can't leak into this one.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // A texture that isn't premultiplied needs its colour scaled by alpha, but a premultiplied
    // target wants the alpha channel itself added unscaled. One pair of factors can't do both, so
    // alpha gets its own.
    bool separate = c.Mode == 2 || (c.Mode == 0 && !c.PremulTexture && c.PremulTarget);
    // The maximum operation ignores the blend factors, so the ones set above don't matter here.
    if (c.Mode == 1)
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
    // The colour already contains its alpha; D3DBLEND_SRCALPHA would apply it a second time.
    if (c.Mode == 0 && c.PremulTexture)
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    if (separate) {
        d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
        d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    }
}

// Direct3D's blend of source s over destination d for those states, per channel in 0..1.
uint32_t ExpectedBlend(const TBlendCase& c, uint32_t s, uint32_t d) {
    double sa = Channel(s, 24) / 255.0;
    uint32_t out = 0;
    // Follows the same choices as SetBlendStates, one channel at a time. For 0x80C04000 over
    // 0x60808080 in mode 0 with neither side premultiplied, red is 192 * 0.502 + 128 * 0.498 = 160
    // and alpha is 128 * 0.502 + 96 * 0.498 = 112, giving 0x70A06040. If just the target counts as
    // premultiplied, the source alpha goes in unscaled and alpha becomes 176.
    for (int shift : {0, 8, 16, 24}) {
        double sc = Channel(s, shift) / 255.0, dc = Channel(d, shift) / 255.0, r;
        bool alpha = shift == 24;
        if (c.Mode == 1)
            r = std::max(sc, dc);
        else if (alpha && (c.Mode == 2 || (c.Mode == 0 && (c.PremulTexture || c.PremulTarget))))
            r = sc + dc * (1 - sa);
        else if (c.Mode == 0 && c.PremulTexture)
            r = sc + dc * (1 - sa);
        else
            r = sc * sa + dc * (1 - sa);
        // Rounds to the nearest byte after limiting to 1, as storing in an 8-bit channel does.
        out |= uint32_t(std::lround(std::min(r, 1.0) * 255)) << shift;
    }
    return out;
}

class GLBlend : public GLDevice, public testing::WithParamInterface<TBlendCase> {};

// Draws one uniform texture over one uniform target colour, so a single expected value holds for
// the whole surface. A difference of one per channel is allowed for rounding.
TEST_P(GLBlend, MatchesDirect3DBlending) {
    const TBlendCase& c = GetParam();
    uint32_t source = c.PremulTexture ? 0x80602000u : 0x80C04000u; // the same colour, premultiplied or not
    // The same colour in both forms as well: 0x80 * 0x60 / 255 is 0x30.
    uint32_t dest = c.PremulTarget ? 0x60303030u : 0x60808080u;
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, dest, 1.0f, 0);
    std::array<uint32_t, 64> texels;
    texels.fill(source);
    TComPtr<IDirect3DTexture9> texture;
    texture.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, texels.data());
    Device->SetTexture(0, texture);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    SetBlendStates(Device, c);
    DrawFullQuad(0xFFFFFFFF);
    uint32_t expected = ExpectedBlend(c, source, dest);
    for (uint32_t p : ReadTarget(surface))
        ASSERT_LE(ColorDistance(p, expected), 1) << std::hex << p << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, GLBlend,
    testing::Values(TBlendCase{"Normal", 0, false, false}, TBlendCase{"NormalPremulTarget", 0, false, true},
                    TBlendCase{"NormalPremulTexture", 0, true, false}, TBlendCase{"NormalPremulBoth", 0, true, true},
                    TBlendCase{"Max", 1, false, false}, TBlendCase{"MaxPremulTarget", 1, false, true},
                    TBlendCase{"MaxPremulTexture", 1, true, false}, TBlendCase{"MaxPremulBoth", 1, true, true},
                    TBlendCase{"Separate", 2, false, false}, TBlendCase{"SeparatePremulTarget", 2, false, true},
                    TBlendCase{"SeparatePremulTexture", 2, true, false},
                    TBlendCase{"SeparatePremulBoth", 2, true, true}),
    [](const testing::TestParamInfo<TBlendCase>& info) { return std::string(info.param.Name); });

// One setup of texture stage 0, with an optional second stage. The second colour and alpha
// arguments are fixed by the test to D3DTA_CURRENT.
struct TStageCase {
    const char* Name;
    uint32_t ColorOp, ColorArg1, AlphaOp, AlphaArg1;
    bool SecondStage; // stage 1 modulates the current colour by a second texture
};

class GLStages : public GLDevice, public testing::WithParamInterface<TStageCase> {};

TEST_P(GLStages, CombineTextureAndVertexColour) {
    const TStageCase& c = GetParam();
    // The channels of texel and diffuse differ, so taking the wrong source or a swapped channel
    // changes the result.
    const uint32_t texel = 0x80C04020, second = 0xFF808080, diffuse = 0x40FF8000;
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    std::array<uint32_t, 64> a, b;
    a.fill(texel);
    b.fill(second);
    TComPtr<IDirect3DTexture9> t0, t1;
    t0.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, a.data());
    t1.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, b.data());
    Device->SetTexture(0, t0);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, c.ColorOp);
    Device->SetTextureStageState(0, D3DTSS_COLORARG1, c.ColorArg1);
    // At stage 0 there is no earlier result, and Direct3D defines the current colour there as the
    // diffuse colour. This is also how the vertex alpha case selects its source.
    Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.AlphaOp);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.AlphaArg1);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    if (c.SecondStage) {
        Device->SetTexture(1, t1);
        // Stage 1 changes the colour alone; its alpha operation is left unset, so the alpha of
        // stage 0 passes through.
        Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        // The vertices carry one pair of texture coordinates, so stage 1 has to read set 0 instead
        // of its own set 1.
        Device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    }
    DrawFullQuad(diffuse);
    // Works out one channel of stage 0. Modulate multiplies texel and vertex colour; otherwise the
    // first argument decides, and anything but the texture means the vertex colour.
    auto pick = [&](uint32_t op, uint32_t arg, int shift) {
        double t = Channel(texel, shift) / 255.0, v = Channel(diffuse, shift) / 255.0;
        return op == D3DTOP_MODULATE ? t * v : arg == D3DTA_TEXTURE ? t : v;
    };
    uint32_t expected = 0;
    // In the TwoStages case red is 0xC0 * 0x80 / 255 = 0x60, green 0x20 and blue 0x10, while alpha
    // stays 0x80, so 0x80602010 is expected.
    for (int shift : {0, 8, 16, 24}) {
        double r = shift == 24 ? pick(c.AlphaOp, c.AlphaArg1, 24) : pick(c.ColorOp, c.ColorArg1, shift);
        if (c.SecondStage && shift != 24)
            r *= Channel(second, shift) / 255.0;
        expected |= uint32_t(std::lround(r * 255)) << shift;
    }
    for (uint32_t p : ReadTarget(surface))
        ASSERT_LE(ColorDistance(p, expected), 1) << std::hex << p << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, GLStages,
    testing::Values(
        TStageCase{"ModulateTextureAlpha", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, false},
        TStageCase{"SelectTextureVertexAlpha", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                   false},
        TStageCase{"ModulateBoth", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE, false},
        TStageCase{"SelectDiffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, false},
        TStageCase{"TwoStages", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, true}),
    [](const testing::TestParamInfo<TStageCase>& info) { return std::string(info.param.Name); });

TEST_F(GLDevice, LuminanceAndR5G6B5UploadsExpandAsDirect3D) {
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    std::array<uint8_t, 64> grey;
    for (uint32_t i = 0; i < 64; ++i)
        grey[i] = uint8_t(i * 4);
    TComPtr<IDirect3DTexture9> l8;
    l8.P = MakeTexture(D3DFMT_L8, 8, 8, grey.data());
    Device->SetTexture(0, l8);
    DrawFullQuad(0xFFFFFFFF);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Luminance is copied to red, green and blue, with alpha opaque: texel 10 holds 40 and must
    // read 0xFF282828.
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(pixels[i], 0xFF000000u | grey[i] * 0x010101u) << i;

    // Pure red, green and blue, then a grey that shows the uneven channel widths. 0x8410 has 16 of
    // 31 in red and blue, which gives 132 (0x84), and 32 of 63 in green, which gives 130 (0x82).
    const uint16_t words[4] = {0xF800, 0x07E0, 0x001F, 0x8410};
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284};
    std::array<uint16_t, 64> packed;
    for (uint32_t i = 0; i < 64; ++i)
        packed[i] = words[i % 4];
    TComPtr<IDirect3DTexture9> r565;
    r565.P = MakeTexture(D3DFMT_R5G6B5, 8, 8, packed.data());
    Device->SetTexture(0, r565);
    DrawFullQuad(0xFFFFFFFF);
    pixels = ReadBackBuffer();
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_LE(ColorDistance(pixels[i], colors[i % 4]), 1) << i;
}

TEST_F(GLDevice, VolumeLookupThroughShaderMatchesTrilinearEntries) {
    TComPtr<IDirect3DVolumeTexture9> volume;
    ASSERT_EQ(Device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
              D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // Entry (x, y, z) for red, green and blue indices: a colour linear in the indices.
    for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                // Because the colour is linear in the indices, trilinear filtering between entries
                // gives the same linear formula. The expected result can then be computed without
                // imitating the filter. Red falls while green and blue rise, so a swapped axis
                // would be noticed.
                uint32_t v = 0xFF000000u | (255 - 8 * x) << 16 | (8 * y) << 8 | (8 * z);
                std::memcpy(static_cast<uint8_t*>(box.pBits) + z * uint32_t(box.SlicePitch) +
                                y * uint32_t(box.RowPitch) + x * 4,
                            &v, 4);
            }
    volume->UnlockBox(0);
    std::array<uint32_t, 64> picture;
    for (uint32_t i = 0; i < 64; ++i)
        picture[i] = uint32_t(i * 3) << 24 | uint32_t(i * 4) << 16 | uint32_t(255 - i * 4) << 8 | uint32_t(i * 2);
    TComPtr<IDirect3DTexture9> image;
    image.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, picture.data());
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    Device->SetTexture(0, image);
    Device->SetTexture(1, volume);
    // Clamping keeps lookups at the ends of the table from blending with the opposite side.
    for (uint32_t s : {0u, 1u}) {
        Device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        Device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        Device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        Device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    }
    TComPtr<IDirect3DPixelShader9> shader;
    UseShader(kShader_lookup, &shader);
    DrawFullQuad(0xFFFFFFFF);
    std::vector<uint32_t> pixels = ReadTarget(surface);
    for (uint32_t i = 0; i < 64; ++i) {
        // Byte 0 falls on entry 0 and byte 255 on entry 31. For pixel 10 red is 40, which is index
        // 4.86, so the result is 255 - 38.9 = 216; green 215 gives 209 and blue 20 gives 19. Alpha
        // comes from the picture unchanged.
        double r = Channel(picture[i], 16) * 31 / 255.0, g = Channel(picture[i], 8) * 31 / 255.0,
               b = Channel(picture[i], 0) * 31 / 255.0;
        uint32_t expected = (picture[i] & 0xFF000000u) | uint32_t(std::lround(255 - 8 * r)) << 16 |
                            uint32_t(std::lround(8 * g)) << 8 | uint32_t(std::lround(8 * b));
        EXPECT_LE(ColorDistance(pixels[i], expected), 2) << i << std::hex << " " << pixels[i] << " vs " << expected;
    }
}

struct TVec {
    double v[4];
    double& operator[](int i) { return v[i]; }
};

// The formula shader evaluated on the CPU for texture coordinate (u, v) and diffuse alpha da.
uint32_t FormulaOnCpu(double u, double v, double da, const float* c) {
    // Reads one constant register, four consecutive floats, so the array must hold at least three
    // registers.
    auto cv = [&](int r) { return TVec{{c[r * 4], c[r * 4 + 1], c[r * 4 + 2], c[r * 4 + 3]}}; };
    auto each = [](auto f) {
        TVec o;
        for (int i = 0; i < 4; ++i)
            o[i] = f(i);
        return o;
    };
    TVec a = cv(0), b = cv(1), f = cv(2), t{{u, v, u, v}};
    TVec r0 = each([&](int i) { return t[i] * a[i] + b[i]; });
    // The second constant with its components in reverse order.
    TVec bw{{b[3], b[2], b[1], b[0]}};
    TVec r1 = each([&](int i) { return f[0] * r0[i] + (1 - f[0]) * bw[i]; });
    // Takes a where the value is zero or negative, and b where it is positive.
    TVec r2 = each([&](int i) { return -r0[i] >= 0 ? a[i] : b[i]; });
    TVec r3 = each([&](int i) { return r0[i] - std::floor(r0[i]); });
    double r4 = r0[0] * b[0] + r0[1] * b[1] + r0[2] * b[2];
    double r5 = 1.0 / a[3];
    TVec r6 = each([&](int i) { return std::abs(r1[i]); });
    // Takes the smaller of the value and r6, then raises the result to at least the fractional
    // part.
    TVec r8 = each([&](int i) { return std::max(std::min(r0[i], r6[i]), r3[i]); });
    TVec r10 = each([&](int i) { return (r8[i] - r5) * r4; });
    // Just red and green get this term; blue keeps the plain product, and alpha is scaled by the
    // vertex alpha instead.
    r10[0] += r2[0];
    r10[1] += r2[1];
    r10[3] *= da;
    uint32_t out = 0;
    // Components run red, green, blue, alpha, while the packed pixel has alpha on top and blue at
    // the bottom.
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i)
        out |= uint32_t(std::lround(std::clamp(r10[i] * 0.25 + 0.5, 0.0, 1.0) * 255)) << shifts[i];
    return out;
}

TEST_F(GLDevice, TranslatedShaderMatchesCpuEvaluation) {
    // Three registers of four floats. The first two supply a and b of the CPU version, and the
    // third is used for its first component, the blend weight 0.3.
    const float constants[12] = {1.5f, -2.0f, 0.75f, 2.0f, 0.25f, 0.5f, -0.5f, 0.125f, 0.3f, 0, 0, 0};
    TComPtr<IDirect3DSurface9> surface;
    TComPtr<IDirect3DTexture9> target;
    target.P = MakeTarget(D3DFMT_A8R8G8B8, &surface);
    TComPtr<IDirect3DPixelShader9> shader;
    UseShader(kShader_formula, &shader);
    ASSERT_EQ(Device->SetPixelShaderConstantF(0, constants, 3), D3D_OK);
    DrawFullQuad(0x80FFFFFF);
    std::vector<uint32_t> pixels = ReadTarget(surface);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            // Coordinates are taken at pixel centres, and 128/255 is the 0x80 alpha of the vertex
            // colour drawn above.
            uint32_t expected = FormulaOnCpu((x + 0.5) / Width, (y + 0.5) / Height, 128 / 255.0, constants);
            EXPECT_LE(ColorDistance(pixels[y * Width + x], expected), 1)
                << x << "," << y << std::hex << " " << pixels[y * Width + x] << " vs " << expected;
        }
    ASSERT_EQ(Device->SetPixelShader(nullptr), D3D_OK); // back to the fixed pipeline
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // With stage 0 passing the vertex colour through, the target must hold exactly this value. A
    // shader or constant still in effect would alter it.
    DrawFullQuad(0x80123456);
    for (uint32_t p : ReadTarget(surface))
        ASSERT_EQ(p, 0x80123456u);
}

TEST_F(GLDevice, CullModeCounterClockwiseDropsOnlyThoseTriangles) {
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Left half clockwise on screen (kept), right half counter-clockwise (culled).
    TVertex v[6] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0}, {0, 1, 0, 0xFFFFFFFF, 0, 0},  {-1, -1, 0, 0xFFFFFFFF, 0, 0},
                    {0, 1, 0, 0xFFFFFFFF, 0, 0},  {0, -1, 0, 0xFFFFFFFF, 0, 0}, {1, 1, 0, 0xFFFFFFFF, 0, 0}};
    TComPtr<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(Device->CreateVertexBuffer(sizeof v, 0, kVertexFvf, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, v, sizeof v);
    buffer->Unlock();
    Device->SetFVF(kVertexFvf);
    Device->SetStreamSource(0, buffer, 0, sizeof(TVertex));
    ASSERT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Pixel (0, 1) lies inside the left triangle and (6, 1) inside the right one. The second would
    // be white too if its triangle were drawn, so black shows that it was culled.
    EXPECT_EQ(pixels[1 * 8 + 0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1 * 8 + 6], 0xFF000000u);
}

TEST_F(GLDevice, MipLevelsFilledByTheCallerFollowFilterAndBias) {
    TComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // One plain colour per level, so the colour read back tells which level was sampled, even with
    // linear filtering inside the level.
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t level = 0; level < 4; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        uint32_t size = 8 >> level;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &colors[level],
                            4);
        texture->UnlockRect(level);
    }
    Device->SetTexture(0, texture);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The 8 x 8 texture on a 4 x 4 viewport: level 1, or level 0 without mip filter or with bias -1.
    D3DVIEWPORT9 view{0, 0, 4, 4, 0, 1};
    Width = Height = 4;
    struct {
        uint32_t Mip;
        float Bias;
        uint32_t Expected;
    } cases[] = {{D3DTEXF_POINT, 0, colors[1]},
                 {D3DTEXF_NONE, 0, colors[0]},
                 {D3DTEXF_POINT, -1, colors[0]},
                 {D3DTEXF_POINT, 1, colors[2]}};
    for (const auto& c : cases) {
        Device->SetSamplerState(0, D3DSAMP_MIPFILTER, c.Mip);
        // The state is a 32-bit integer that carries the bits of a float, so a numeric conversion
        // would give a wrong bias.
        Device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(c.Bias));
        ASSERT_EQ(Device->SetViewport(&view), D3D_OK);
        DrawFullQuad(0xFFFFFFFF);
        // The back buffer is still 8 pixels wide although the viewport covers 4, hence the row
        // step of 8. Pixel (1, 1) lies well inside the drawn part.
        EXPECT_EQ(ReadBackBuffer()[1 * 8 + 1], c.Expected) << c.Mip << " " << c.Bias;
    }
}

TEST_F(GLDevice, AdditionalSwapChainsShareTheDevice) {
    // The chain has its own size and window, so the sink can tell its Present from one of the
    // device's own chain.
    D3DPRESENT_PARAMETERS params = WindowedParams(4, 2, FakeWindow(77));
    TComPtr<IDirect3DSwapChain9> chain;
    ASSERT_EQ(Device->CreateAdditionalSwapChain(&params, &chain), D3D_OK);
    TComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(chain->GetBackBuffer(0, 0, &back), D3D_OK);
    ASSERT_EQ(Device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), D3D_OK);
    ASSERT_EQ(chain->Present(nullptr, nullptr, 0, nullptr, 0), D3D_OK);
    EXPECT_EQ(Sink.Window, FakeWindow(77));
    EXPECT_EQ(Sink.Width, 4);
    EXPECT_EQ(Sink.Height, 2);
    for (uint32_t p : Sink.Pixels)
        EXPECT_EQ(p, 0xFF445566u);
    EXPECT_EQ(ReadBackBuffer()[0], 0xFF000000u); // the device's own back buffer is untouched
}

TEST_F(GLDevice, AnotherThreadTakesTheDeviceAfterThisOne) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // This thread has already used the device, so its OpenGL context must move to the new thread
    // for the draw and back for the read. The join keeps the two from using the device at the same
    // time.
    std::thread drawer([&] {
        Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        DrawFullQuad(0xFF00FF00);
    });
    drawer.join();
    for (uint32_t p : ReadBackBuffer())
        ASSERT_EQ(p, 0xFF00FF00u);
}

// The 3D screen's camera for an 8 x 8 output (offset 0, scale 1): row-vector transforms with a
// left-handed perspective whose depth runs 0..w.
void SetScreenCamera(IDirect3DDevice9* device) {
    const float t = -0.125f, s = 0.125f, n = 0.01f, f = 1e6f;
    // A point (x, y, z, 1) becomes (x + t(z + 1), y + s(z + 1), z + 1, 1). At z = 0 that is a
    // shift by -0.125 and +0.125. A pixel is 2/8 = 0.25 wide in clip space, so the picture moves
    // half a pixel left and up, which lines texels up with Direct3D 9's pixel centres.
    D3DMATRIX world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {t, s, 1, 0}, {t, s, 1, 1}}};
    D3DMATRIX view{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // w takes the incoming z, which is 1 for the quad at z = 0, so the division changes nothing
    // there. Depth comes out near 0.99, inside the 0..1 range.
    D3DMATRIX projection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}}};
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

TEST_F(GLDevice, ScreenCameraMapsTexelsToPixelsWithoutVertexColour) {
    TComPtr<IDirect3DTexture9> texture;
    std::array<uint32_t, 64> checker = BindCheckerboard(0xFFFFFF00u, 0xFF00FFFFu, texture);
    SetScreenCamera(Device);
    // Clip-space corners of the output at z = 0; no diffuse colour: white.
    struct {
        float X, Y, Z, U, V;
    } quad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    TComPtr<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(Device->CreateVertexBuffer(sizeof quad, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof quad);
    buffer->Unlock();
    // A vertex is position and one coordinate pair, 20 bytes. Stage 0 keeps its default of
    // multiplying texture by diffuse, so the checkerboard survives only if the missing colour
    // counts as white.
    ASSERT_EQ(Device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX(1)), D3D_OK);
    ASSERT_EQ(Device->SetStreamSource(0, buffer, 0, sizeof quad[0]), D3D_OK);
    ASSERT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(pixels[i], checker[i]) << i;
}

TEST_F(GLDevice, AddressModesRepeatMirrorAndClamp) {
    const uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
    TComPtr<IDirect3DTexture9> texture;
    texture.P = MakeTexture(D3DFMT_A8R8G8B8, 2, 1, texels);
    Device->SetTexture(0, texture);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const uint32_t r = texels[0], b = texels[1];
    struct {
        uint32_t Mode;
        // Pixel centres lie at u = -1.75, -1.25, -0.75 and so on. Mirroring reverses each odd
        // interval, so -0.75 reads the blue texel and -0.25 the red one. Clamping gives red for
        // the four pixels below 0 and for 0.25, then blue from 0.75 onwards.
        std::array<uint32_t, 8> Row; // u from -2 to 2 over eight pixels, a texel per two pixels
    } cases[] = {{D3DTADDRESS_WRAP, {r, b, r, b, r, b, r, b}},
                 {D3DTADDRESS_MIRROR, {r, b, b, r, r, b, b, r}},
                 {D3DTADDRESS_CLAMP, {r, r, r, r, r, b, b, b}}};
    for (const auto& c : cases) {
        Device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.Mode);
        DrawFullQuad(0xFFFFFFFF, -2, 0, 2, 1);
        std::vector<uint32_t> pixels = ReadBackBuffer();
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pixels[3 * 8 + x], c.Row[x]) << c.Mode << " at " << x;
    }
}

TEST_F(GLDevice, StretchRectPicksNearestTexels) {
    std::array<uint32_t, 64> ramp;
    for (uint32_t i = 0; i < 64; ++i)
        ramp[i] = 0xFF000000u | i;
    TComPtr<IDirect3DTexture9> picture;
    picture.P = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, ramp.data());
    Device->SetTexture(0, picture);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Draws the ramp one to one into the back buffer, which then serves as the source of the copy.
    DrawFullQuad(0xFFFFFFFF);
    TComPtr<IDirect3DSurface9> back, small;
    TComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
    ASSERT_EQ(Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    target->GetSurfaceLevel(0, &small);
    ASSERT_EQ(Device->StretchRect(back, nullptr, small, nullptr, D3DTEXF_NONE), D3D_OK);
    std::vector<uint32_t> pixels = ReadTarget(small);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[y * 4 + x], ramp[(2 * y + 1) * 8 + 2 * x + 1]) << x << "," << y;
}

} // namespace
