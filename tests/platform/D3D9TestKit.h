// Helpers for the device layer suites: a device of either backend on a memory frame sink,
// textures filled from memory, full-target quads and readback of render targets.
#pragma once

#include "platform/winD3D9Control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace d3dtest {

using namespace win::d3d;

// Keeps the last frame presented.
class TMemorySink : public IPresentSink {
public:
    HWND Window = nullptr;
    RECT Dest;
    std::vector<uint32_t> Pixels;
    int32_t Width = 0, Height = 0;
    int32_t Frames = 0;
    void PresentFrame(HWND window, const RECT& dest, const uint32_t* pixels, int32_t width, int32_t height) override {
        Window = window;
        Dest = dest;
        // Copies the frame, so it can be read after the presenter has reused its memory. The rows
        // are taken as tightly packed, without a pitch.
        Pixels.assign(pixels, pixels + size_t(width) * size_t(height));
        Width = width;
        Height = height;
        ++Frames;
    }
};

// Owns one COM reference. It never calls AddRef, so a raw pointer put into P hands its reference
// over, and copying is deleted because two holders would release the same reference twice.
template <class T> struct TComPtr {
    T* P = nullptr;
    TComPtr() = default;
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    ~TComPtr() { Reset(); }
    void Reset() {
        if (P)
            P->Release();
        P = nullptr;
    }
    // Meant for out parameters: the old object is released first, so the creating call can
    // overwrite the pointer without a leak. The address of the holder itself cannot be had with a
    // plain &.
    T** operator&() {
        Reset();
        return &P;
    }
    T* operator->() const { return P; }
    operator T*() const { return P; }
};

// Position, diffuse and one texture pair.
struct TVertex {
    float X, Y, Z;
    uint32_t Diffuse;
    float U, V;
};
// Has to match the layout of TVertex: 12 bytes of position, 4 of colour and 8 of texture
// coordinates, in that order.
constexpr uint32_t kVertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(1);

// A window handle for tests that never reaches the window layer.
inline HWND FakeWindow(uintptr_t n) {
    return reinterpret_cast<HWND>(n);
}

inline D3DPRESENT_PARAMETERS WindowedParams(uint32_t width, uint32_t height, HWND window = FakeWindow(5)) {
    D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = true;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// Members are destroyed in reverse order, so the quad, the device and D3D let go of their
// references before Sink and Control go away. Keep Sink above D3D, which is given a pointer to it.
class DeviceFixture : public testing::Test {
protected:
    std::shared_ptr<TD3DControl> Control = std::make_shared<TD3DControl>();
    TMemorySink Sink;
    TComPtr<IDirect3D9> D3D;
    TComPtr<IDirect3DDevice9> Device;
    TComPtr<IDirect3DVertexBuffer9> Quad;
    uint32_t Width = 0, Height = 0;

    // Skips the test when the backend cannot start here.
    void Open(TD3DBackend backend, uint32_t width, uint32_t height) {
        // GTEST_SKIP and the ASSERT macros leave only Open, so a test body that calls it runs on
        // unless it checks for a skip or a fatal failure.
        if (backend == TD3DBackend::OpenGL && !OpenGLUnavailableReason().empty())
            GTEST_SKIP() << "OpenGL cannot be brought up here: " << OpenGLUnavailableReason();
        Width = width;
        Height = height;
        // Writing to P takes over the new reference without releasing an older one, so Open should
        // run once per fixture.
        D3D.P = CreateDirect3D9(backend, Control, &Sink);
        ASSERT_NE(D3D.P, nullptr);
        D3DPRESENT_PARAMETERS params = WindowedParams(width, height);
        ASSERT_EQ(
            D3D->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(5), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &Device),
            D3D_OK);
        ASSERT_EQ(Device->CreateVertexBuffer(4 * sizeof(TVertex), 0, kVertexFvf, D3DPOOL_MANAGED, &Quad, nullptr),
                  D3D_OK);
        // Without lighting the vertex colour is used as it is, and without culling the winding of
        // the quad does not matter.
        Device->SetRenderState(D3DRS_LIGHTING, 0);
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // The caller owns the returned reference. The pixels must be tightly packed rows of w *
    // FormatBytes(format) bytes, and only level 0 is filled, whatever the number of levels.
    IDirect3DTexture9* MakeTexture(D3DFORMAT format, uint32_t w, uint32_t h, const void* pixels, uint32_t levels = 1) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        uint32_t row = w * FormatBytes(format);
        // Rows are copied one by one because the pitch of the locked texture may be larger than a
        // packed row.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch),
                        static_cast<const uint8_t*>(pixels) + y * row, row);
        texture->UnlockRect(0);
        return texture;
    }

    // A quad covering the viewport texel for pixel: corners moved by half a pixel as Direct3D 9 needs.
    void DrawFullQuad(uint32_t color, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        // Clip space is 2 units wide, so half a pixel is 1 / Width: for a width of 4 the left edge
        // moves from -1 to -1.25. The quad shifts left and up, and up is positive y here.
        float dx = 1.0f / float(Width), dy = 1.0f / float(Height);
        TVertex v[4] = {{-1 - dx, 1 + dy, 0, color, u0, v0},
                        {1 - dx, 1 + dy, 0, color, u1, v0},
                        {-1 - dx, -1 + dy, 0, color, u0, v1},
                        {1 - dx, -1 + dy, 0, color, u1, v1}};
        void* data = nullptr;
        ASSERT_EQ(Quad->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, v, sizeof v);
        Quad->Unlock();
        ASSERT_EQ(Device->SetFVF(kVertexFvf), D3D_OK);
        ASSERT_EQ(Device->SetStreamSource(0, Quad, 0, sizeof(TVertex)), D3D_OK);
        ASSERT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }

    // Copies the target into a system memory surface of the same size and format, as
    // GetRenderTargetData requires, and packs the rows. The format must have 4 bytes per pixel.
    std::vector<uint32_t> ReadTarget(IDirect3DSurface9* target) {
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        TComPtr<IDirect3DSurface9> copy;
        EXPECT_EQ(Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr),
                  D3D_OK);
        EXPECT_EQ(Device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
        for (uint32_t y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch),
                        desc.Width * 4);
        copy->UnlockRect();
        return pixels;
    }

    std::vector<uint32_t> ReadBackBuffer() {
        TComPtr<IDirect3DSurface9> back;
        EXPECT_EQ(Device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
        return ReadTarget(back);
    }
};

inline int Channel(uint32_t color, int shift) {
    return int((color >> shift) & 0xFF);
}

// Largest channel difference.
inline int ColorDistance(uint32_t a, uint32_t b) {
    // Alpha counts like the colours: 0xFF102030 against 0xFA122030 gives 5 from alpha, not 2 from
    // red.
    int d = 0;
    for (int s : {0, 8, 16, 24})
        d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}

} // namespace d3dtest
