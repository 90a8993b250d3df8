// Helpers for the embedded shader suites: a 4 x 4 A8R8G8B8 target on the OpenGL backend, quads
// with two texture pairs (pair 1 mirrored left to right), textures and volumes bound with the
// sampling the comparison needs, and the CPU side of the comparison.
#pragma once

#include "base/zvByteString.h"
#include "tests/platform/D3D9TestKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace shadertest {

using namespace d3dtest;

struct TVec4 {
    double X = 0, Y = 0, Z = 0, W = 0;
};
inline TVec4 operator+(TVec4 a, TVec4 b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z, a.W + b.W};
}
inline TVec4 operator-(TVec4 a, TVec4 b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z, a.W - b.W};
}
inline TVec4 operator*(TVec4 a, TVec4 b) {
    return {a.X * b.X, a.Y * b.Y, a.Z * b.Z, a.W * b.W};
}
inline TVec4 operator*(TVec4 a, double f) {
    return {a.X * f, a.Y * f, a.Z * f, a.W * f};
}
inline TVec4 Lerp(TVec4 a, TVec4 b, double f) {
    return a + (b - a) * f;
}

// A8R8G8B8 to (r, g, b, a) and back, rounding and saturating as the target does.
inline TVec4 FromColor(uint32_t c) {
    return {Channel(c, 16) / 255.0, Channel(c, 8) / 255.0, Channel(c, 0) / 255.0, Channel(c, 24) / 255.0};
}
inline uint32_t ToColor(TVec4 v) {
    auto q = [](double x) { return uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
    return q(v.W) << 24 | q(v.X) << 16 | q(v.Y) << 8 | q(v.Z);
}

// A picture held for point sampling with clamped addresses.
struct TPicture {
    uint32_t Width = 4, Height = 4;
    std::vector<uint32_t> Pixels;
    TVec4 Sample(double u, double v) const {
        auto index = [](double t, uint32_t n) {
            return std::clamp(int64_t(std::floor(t * n)), int64_t(0), int64_t(n - 1));
        };
        return FromColor(Pixels[size_t(index(v, Height) * Width + index(u, Width))]);
    }
};

// A 32-entry colour volume whose entry (x, y, z) is a colour linear in the indices, so that
// trilinear filtering of it is that linear colour at the continuous index.
struct TLinearVolume {
    std::array<double, 3> Base, Scale; // per output channel r, g, b: Base + Scale x index (x, y or z)
    std::array<int, 3> Axis;           // the index each output channel follows
    uint32_t Entry(uint32_t x, uint32_t y, uint32_t z) const {
        uint32_t idx[3] = {x, y, z}, out = 0xFF000000u;
        for (int c = 0; c < 3; ++c)
            out |= uint32_t(std::lround(Base[size_t(c)] + Scale[size_t(c)] * idx[Axis[size_t(c)]])) << (16 - 8 * c);
        return out;
    }
    // The filtered lookup at texture coordinate q.
    TVec4 Lookup(TVec4 q) const {
        double idx[3] = {q.X, q.Y, q.Z};
        double out[3];
        for (int c = 0; c < 3; ++c)
            out[c] =
                (Base[size_t(c)] + Scale[size_t(c)] * std::clamp(idx[Axis[size_t(c)]] * 32 - 0.5, 0.0, 31.0)) / 255;
        return {out[0], out[1], out[2], 1};
    }
};

class ShaderFixture : public DeviceFixture {
protected:
    struct TVertex2 {
        float X, Y, Z;
        uint32_t Diffuse;
        float U0, V0, U1, V1;
    };
    static constexpr uint32_t kFvf2 = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(2);

    TComPtr<IDirect3DSurface9> Surface;
    TComPtr<IDirect3DTexture9> Target;
    TComPtr<IDirect3DVertexBuffer9> Quad2;
    TComPtr<IDirect3DPixelShader9> Shader;
    std::vector<IUnknown9*> Bound;

    void SetUp() override {
        Open(TD3DBackend::OpenGL, 4, 4);
        if (IsSkipped())
            return;
        ASSERT_EQ(
            Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Target, nullptr),
            D3D_OK);
        ASSERT_EQ(Target->GetSurfaceLevel(0, &Surface), D3D_OK);
        ASSERT_EQ(Device->SetRenderTarget(0, Surface), D3D_OK);
        ASSERT_EQ(Device->CreateVertexBuffer(4 * sizeof(TVertex2), 0, kFvf2, D3DPOOL_MANAGED, &Quad2, nullptr), D3D_OK);
    }
    void TearDown() override {
        for (IUnknown9* object : Bound)
            object->Release();
    }

    void UseShader(const TByteString* code) {
        ASSERT_NE(code, nullptr);
        ASSERT_FALSE(code->IsEmpty());
        std::vector<uint32_t> tokens(size_t(code->Length() - 4) / 4);
        std::memcpy(tokens.data(), code->Data() + 4, tokens.size() * 4);
        ASSERT_EQ(Device->CreatePixelShader(tokens.data(), &Shader), D3D_OK);
        ASSERT_EQ(Device->SetPixelShader(Shader), D3D_OK);
    }
    void Sampling(uint32_t stage, bool linear) {
        uint32_t filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        Device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        Device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        for (auto state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            Device->SetSamplerState(stage, state, D3DTADDRESS_CLAMP);
    }
    void BindPicture(uint32_t stage, const TPicture& picture, bool linear = false) {
        IDirect3DTexture9* texture = MakeTexture(D3DFMT_A8R8G8B8, picture.Width, picture.Height, picture.Pixels.data());
        Bound.push_back(texture);
        Device->SetTexture(stage, texture);
        Sampling(stage, linear);
    }
    // An L8 plane; its samples read as (l, l, l, 1).
    void BindPlane(uint32_t stage, uint32_t width, uint32_t height, const std::vector<uint8_t>& luma) {
        IDirect3DTexture9* texture = MakeTexture(D3DFMT_L8, width, height, luma.data());
        Bound.push_back(texture);
        Device->SetTexture(stage, texture);
        Sampling(stage, false);
    }
    void BindVolume(uint32_t stage, const TLinearVolume& volume) {
        IDirect3DVolumeTexture9* texture = nullptr;
        ASSERT_EQ(Device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        Bound.push_back(texture);
        D3DLOCKED_BOX box;
        ASSERT_EQ(texture->LockBox(0, &box, nullptr, 0), D3D_OK);
        for (uint32_t z = 0; z < 32; ++z)
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    uint32_t v = volume.Entry(x, y, z);
                    std::memcpy(static_cast<uint8_t*>(box.pBits) + z * uint32_t(box.SlicePitch) +
                                    y * uint32_t(box.RowPitch) + x * 4,
                                &v, 4);
                }
        texture->UnlockBox(0);
        Device->SetTexture(stage, texture);
        Sampling(stage, true);
    }
    void Constants(std::initializer_list<TVec4> vectors, uint32_t first = 0) {
        std::vector<float> data;
        for (const TVec4& v : vectors)
            data.insert(data.end(), {float(v.X), float(v.Y), float(v.Z), float(v.W)});
        ASSERT_EQ(Device->SetPixelShaderConstantF(first, data.data(), uint32_t(vectors.size())), D3D_OK);
    }

    // Draws the full quad in diffuse and compares every pixel with expected(t0, t1, diffuse)
    // within one level per channel.
    void DrawAndCompare(uint32_t diffuse, const std::function<TVec4(TVec4 t0, TVec4 t1, TVec4 v)>& expected) {
        float dx = 1.0f / 4, dy = 1.0f / 4;
        TVertex2 quad[4] = {{-1 - dx, 1 + dy, 0, diffuse, 0, 0, 1, 0},
                            {1 - dx, 1 + dy, 0, diffuse, 1, 0, 0, 0},
                            {-1 - dx, -1 + dy, 0, diffuse, 0, 1, 1, 1},
                            {1 - dx, -1 + dy, 0, diffuse, 1, 1, 0, 1}};
        void* data = nullptr;
        ASSERT_EQ(Quad2->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad, sizeof quad);
        Quad2->Unlock();
        ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
        ASSERT_EQ(Device->SetFVF(kFvf2), D3D_OK);
        ASSERT_EQ(Device->SetStreamSource(0, Quad2, 0, sizeof(TVertex2)), D3D_OK);
        ASSERT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        std::vector<uint32_t> pixels = ReadTarget(Surface);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                double u = (x + 0.5) / 4, v = (y + 0.5) / 4;
                uint32_t want = ToColor(expected({u, v, 0, 0}, {1 - u, v, 0, 0}, FromColor(diffuse)));
                EXPECT_LE(ColorDistance(pixels[y * 4 + x], want), 1)
                    << x << "," << y << std::hex << " " << pixels[y * 4 + x] << " vs " << want;
            }
    }
};

// Sixteen pixels of varied colour and alpha, some fully transparent.
inline TPicture VariedPicture(uint32_t seed) {
    TPicture p;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = (i % 5 == 0) ? 0 : (60 + i * 13 + seed * 7) % 256;
        p.Pixels.push_back(a << 24 | ((i * 37 + seed * 11) % 256) << 16 | ((i * 71 + seed * 5) % 256) << 8 |
                           ((255 - i * 29 - seed) % 256));
    }
    return p;
}

} // namespace shadertest
