// A renderer that draws nothing, for tests of what is built over one; its state is all a
// screen reads.
#pragma once

#include "render/Dev3DCore.h"

#include <span>

// Scene, drawing and target calls report failure and the creation calls return null, so code built
// over this renderer takes its failure paths and gets no resources to free.
class IdleRenderer : public T3DRenderer {
public:
    // The device may be left out for tests that need none; the base class then receives null.
    explicit IdleRenderer(TDrawDevice* device = nullptr) : T3DRenderer(device) {}
    void BoundsChanged() override {}
    bool BeginScene() override { return false; }
    bool EndScene() override { return false; }
    bool Present(std::span<const TRect>, std::span<const TRect>, int32_t) override { return false; }
    bool Clear(std::span<const TRect>, int32_t, uint32_t, float, uint32_t) override { return false; }
    bool DrawFlushQuad() override { return false; }
    bool SetRenderTarget(T3DSurface*) override { return false; }
    T3DSurface* GetRenderTarget() override { return nullptr; }
    // The reference is left as it was, so a caller must not read the surface after this false.
    bool GetBackBuffer(T3DSurface*&) override { return false; }
    bool SetViewport(const TRect&, float, float) override { return false; }
    bool DrawPrimitives(std::span<T3DTexture* const>, int32_t, T3DVertexList*, uint32_t) override { return false; }
    bool SetTexture(int32_t, TBaseTexture*) override { return false; }
    T3DTexture* CreateTexture(uint8_t, int32_t, int32_t, bool) override { return nullptr; }
    TVolumeTexture* CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
    T3DVertexList* CreateVertexList(int32_t, uint32_t, int32_t) override { return nullptr; }
    bool CopySurface(T3DSurface*, T3DSurface*, std::span<const TRect>, std::span<const TRect>, int32_t) override {
        return false;
    }
    // The one call here that reports success, so setting a blend mode does not count as a failure.
    bool SetBlendMode(uint8_t) override { return true; }
    bool SetTransforms(uint8_t, const T3DMatrix&) override { return false; }
    bool SetCullNone(bool) override { return false; }
    // There is no result to signal failure with, so both outputs are always written, with a fixed
    // half.
    void GetPixelOffset(float& x, float& y) override { x = y = 0.5f; }
    T3DShader* CreateShader(const TByteString&, bool) override { return nullptr; }
    bool SetShader(T3DShader*) override { return false; }
    bool SetShaderConstants(int32_t, std::span<const float>, int32_t, bool) override { return false; }
};
