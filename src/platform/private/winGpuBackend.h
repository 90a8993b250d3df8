// What a device backend does for the device core: images (textures, volumes, render targets),
// clears, draws from a complete state record, readback, blits and pixel shader programs. The core
// keeps every Direct3D state and the CPU copies; a backend only turns them into pixels.
#pragma once

#include "platform/winD3D9.h"
#include "platform/winPS20.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace win::d3d {

class TD3DControl;

using TGpuId = uint32_t; // 0 = none

enum class TImageType { Texture2D, Volume, Target };

struct TImageDesc {
    TImageType Type = TImageType::Texture2D;
    D3DFORMAT Format = D3DFMT_A8R8G8B8;
    uint32_t Width = 0, Height = 0, Depth = 1, Levels = 1;
};

struct TStageBinding {
    TGpuId Image = 0;
    TImageType Type = TImageType::Texture2D;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    uint32_t Levels = 1;
    std::array<uint32_t, D3DTSS_COUNT> Tss{};
    std::array<uint32_t, D3DSAMP_COUNT> Samp{};
};

struct TDrawCall {
    TGpuId Target = 0;
    D3DFORMAT TargetFormat = D3DFMT_A8R8G8B8;
    D3DVIEWPORT9 Viewport;
    std::array<float, 16> Transform{};      // world x view x projection, row-major, row vectors
    const uint32_t* RenderStates = nullptr; // D3DRS_COUNT values
    std::array<TStageBinding, kMaxStages> Stages{};
    uint32_t Fvf = 0;
    const uint8_t* Vertices = nullptr; // from the first vertex drawn
    uint32_t Stride = 0;
    uint32_t VertexCount = 0;
    D3DPRIMITIVETYPE Primitive = D3DPT_TRIANGLELIST;
    TGpuId PixelShader = 0;
    const float* PixelConstants = nullptr; // 32 x 4
};

class TGpuBackend {
public:
    virtual ~TGpuBackend() = default;
    // Makes the backend's context current on the calling thread (the one holding the device lock).
    virtual void MakeCurrent() = 0;
    // Releases the context from the calling thread.
    virtual void Done() = 0;
    // Waits until every command issued has completed.
    virtual void Finish() = 0;
    virtual TGpuId CreateImage(const TImageDesc& desc) = 0; // 0 on failure
    virtual void DestroyImage(TGpuId image) = 0;
    // Pixels in the Direct3D layout of the format, rows top first.
    virtual void Upload(TGpuId image, const TImageDesc& desc, uint32_t level, const uint8_t* pixels, int32_t rowPitch,
                        int32_t slicePitch) = 0;
    virtual void Clear(TGpuId target, const RECT& rect, uint32_t color) = 0;
    virtual void Draw(const TDrawCall& call) = 0;
    virtual void ReadBack(TGpuId target, const TImageDesc& desc, const RECT& rect, uint8_t* out, int32_t pitch) = 0;
    virtual void Blit(TGpuId source, const RECT& sourceRect, TGpuId dest, const RECT& destRect) = 0;
    virtual TGpuId CreatePixelShader(const TPSProgram& program) = 0; // 0 on failure
    virtual void DestroyPixelShader(TGpuId shader) = 0;
};

// nullptr with the reason when OpenGL cannot be brought up.
std::unique_ptr<TGpuBackend> CreateGLBackend(std::string& error);
std::unique_ptr<TGpuBackend> CreateRecordingBackend(std::shared_ptr<TD3DControl> control);

} // namespace win::d3d
