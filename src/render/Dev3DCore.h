// The abstract layer between the drawing code and the graphics device: the draw device (an output
// area on a native window), the process-wide 3D engine, the renderer bound to one draw device and
// the device resources a renderer makes. The one implementation is installed at start through
// T3DEngineFactory.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"
#include "base/zvLists.h"
#include "imaging/zvGeometry.h"
#include "platform/winUser.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

class TSysBitmap;
class TRefBitmap;
class TCommonPixelFormat;
class T3DRenderer;

// Called with the sender.
using TNotifyEvent = std::function<void(TRefObject* sender)>;
// Called when the device that owns the object is released; the object is unusable afterwards.
using TDeviceLostEvent = std::function<void()>;

// Result codes and states of every device object.
constexpr uint8_t kDxOk = 0;
constexpr uint8_t kDxInvalidCall = 1;
constexpr uint8_t kDxOutOfVideoMemory = 2;
constexpr uint8_t kDxFailed = 3;

constexpr uint8_t kDxStateReady = 0;
constexpr uint8_t kDxStateCreationPending = 1;
constexpr uint8_t kDxStateLost = 2;

// Texture kinds.
constexpr uint8_t kTexPicture = 0;     // A8R8G8B8, filled from memory
constexpr uint8_t kTexTarget = 1;      // X8R8G8B8 render target
constexpr uint8_t kTexTargetAlpha = 2; // A8R8G8B8 render target
constexpr uint8_t kTexLuminance = 3;   // L8, filled from memory
constexpr uint8_t kTexPicture16 = 4;   // R5G6B5, filled from memory

constexpr uint8_t kAddressWrap = 0;
constexpr uint8_t kAddressClamp = 1;
constexpr uint8_t kAddressMirror = 2;

constexpr uint8_t kFilterPoint = 0;
constexpr uint8_t kFilterLinear = 1;

constexpr uint8_t kBlendNormal = 0;
constexpr uint8_t kBlendMax = 1;
constexpr uint8_t kBlendSeparateAlpha = 2;

constexpr uint8_t kPrimPointList = 0;
constexpr uint8_t kPrimLineList = 1;
constexpr uint8_t kPrimLineStrip = 2;
constexpr uint8_t kPrimTriangleList = 3;
constexpr uint8_t kPrimTriangleStrip = 4;
constexpr uint8_t kPrimTriangleFan = 5;

constexpr uint8_t kTransformWorld = 0;
constexpr uint8_t kTransformView = 1;
constexpr uint8_t kTransformProjection = 2;

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearDepth = 2;

// Vertex list format flag.
constexpr uint32_t kVertexDiffuse = 1;

// Draw flags of T3DRenderer::DrawPrimitives.
constexpr uint32_t kDrawTextured = 1;
constexpr uint32_t kDrawModulate = 2;
constexpr uint32_t kDrawVertexAlpha = 4;

struct T3DDisplayMode {
    TRect Rect;              // monitor rectangle of the adapter
    int32_t RefreshRate = 0; // Hz
    uint32_t Format = 0;     // device format code of the display
};

struct T3DRendererParams {
    T3DDisplayMode Mode;
    int32_t Adapter = 0;
};

struct T3DTexCoord {
    float U = 0, V = 0;
};

struct T3DVertex {
    float X = 0, Y = 0, Z = 0;
    std::array<T3DTexCoord, 8> Tex{};
    uint32_t Diffuse = 0;
    uint32_t Specular = 0;
    float NX = 0, NY = 0, NZ = 0;
};

struct T3DBox {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

// Row-major 4 x 4, row vectors.
using T3DMatrix = std::array<float, 16>;

// The capability names T3DEngine::GetCaps knows.
enum class T3DCap { PixelShaderVersion, MaxTexWidth, MaxTexHeight, MaxAnisotropy, Raster, Vendor };
// The capability of that name, compared without regard to ASCII case; false for another name.
bool FindCapName(std::u16string_view name, T3DCap& cap);

// Index of the rectangle sharing the largest area with rect; 0 when none overlaps, the lower
// index on ties.
int32_t BestOverlapIndex(const TRect& rect, std::span<const TRect> candidates);

class TDrawDevice : public TRefObject {
public:
    TList* Renderers = nullptr; // the T3DRenderer objects bound to this device
    bool FullScreen = false;
    TRect Bounds;               // output rectangle in the window's client coordinates; see ReadBounds
    TPoint ScreenOrigin;        // screen position of the window's client area
    win::HWND Window = nullptr; // native output window
    TNotifyEvent OnRefresh;
    TList* Resources = nullptr; // objects living as long as the device, found by class; freed with it

    explicit TDrawDevice(win::HWND window);
    void Dispose() override;
    // Notifies every bound renderer unless bounds (two empty ones count as equal), origin and flag are unchanged.
    virtual void SetBounds(const TRect& bounds, TPoint origin, bool fullScreen);
    // Bounds as SetBounds last wrote them, for a thread other than the window's (GetScreenRect
    // reads under the same lock).
    TRect ReadBounds() const;
    virtual bool IsActive();
    // The bounds' size placed at the screen origin.
    TRect GetScreenRect() const;

private:
    mutable std::mutex FBoundsLock;
};

class T3DEngine : public TRefObject {
public:
    uint8_t LastResult = kDxOk;
    uint8_t State = kDxStateReady;

    virtual int32_t GetAdapterForRect(const TRect& screenRect) = 0;
    // 0 for an unknown name or when the device cannot report its capabilities.
    virtual int32_t GetCaps(std::u16string_view name, int32_t adapter) = 0;
    virtual bool GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) = 0;
    // May come back in state kDxStateCreationPending.
    [[nodiscard]] virtual T3DRenderer* CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) = 0;
    virtual bool IsDeviceUsable();
    virtual int32_t GetQualityLevel(int32_t adapter) = 0;
};

class T3DSurface : public TRefObject {
public:
    uint8_t LastResult = kDxOk;
    uint8_t State = kDxStateReady;

    // Copies the whole surface into target at its top-left corner.
    virtual bool ReadToBitmap(TSysBitmap* target) = 0;
    virtual void GetSize(int32_t& width, int32_t& height) = 0;
    virtual TCommonPixelFormat* GetPixelFormat() = 0;
    // A view whose rows point into the locked surface, or nullptr.
    [[nodiscard]] virtual TRefBitmap* Lock(const TRect& rect, bool readOnly) = 0;
    // Unlocks, frees the view and clears the reference.
    virtual bool Unlock(TRefBitmap*& view) = 0;
};

class TBaseTexture : public TRefObject {
public:
    uint8_t LastResult = kDxOk;
    uint8_t State = kDxStateReady;
    TDeviceLostEvent OnDeviceLost;

    // 0 without a device object.
    virtual int32_t GetLevelCount() = 0;
};

class T3DTexture : public TBaseTexture {
public:
    uint8_t Kind = kTexPicture;
    bool Premultiplied = false;

    // Made on first use and kept.
    virtual T3DSurface* GetSurface(int32_t level) = 0;
    virtual void Preload() = 0;
    // The sampler settings are only stored here; T3DRenderer::DrawPrimitives applies them.
    virtual void SetAddressMode(uint8_t u, uint8_t v) = 0;
    virtual void GetAddressMode(uint8_t& u, uint8_t& v) = 0;
    virtual void SetFilter(uint8_t mode) = 0;
    virtual void GetFilter(uint8_t& mode) = 0;
    virtual void SetMipmapped(bool flag) = 0;
    virtual void SetLodBias(float bias) = 0;
};

class TVolumeTexture : public TBaseTexture {
public:
    // A 32-bit view of width right - left and height (bottom - top) x (back - front), rows running
    // slice after slice; nullptr on failure.
    [[nodiscard]] virtual TSysBitmap* LockBox(int32_t level, const T3DBox& box) = 0;
    virtual bool UnlockBox(int32_t level, TSysBitmap* view) = 0;
};

class T3DVertexList : public TRefObject {
public:
    uint8_t LastResult = kDxOk;
    uint8_t State = kDxStateReady;
    TDeviceLostEvent OnDeviceLost;

    // What the next DrawPrimitives draws.
    virtual bool SetRange(int32_t first, int32_t primitiveCount, uint8_t primitiveType) = 0;
    // Writes count vertices from vertices[start] at list position first, each with the list's components only.
    virtual bool WriteVertices(int32_t first, std::span<const T3DVertex> vertices, int32_t count, int32_t start) = 0;
};

class T3DShader : public TRefObject {
public:
    bool Renewal = false; // set when the device shader is made
    TDeviceLostEvent OnDeviceLost;
};

class T3DRenderer : public TRefObject {
public:
    TDrawDevice* DrawDevice = nullptr; // cleared when the device goes away
    // Written by the thread that creates the device and by every device call, read by any
    // thread that asks whether the renderer can be used.
    std::atomic<uint8_t> State = kDxStateReady;
    uint8_t LastResult = kDxOk;
    bool VolumeLookup = false; // the device can create luminance volume textures
    TDeviceLostEvent OnDeviceLost;

    // Binds to device (may be nullptr) and joins its renderer list.
    explicit T3DRenderer(TDrawDevice* device);
    void Dispose() override;

    virtual void BoundsChanged() = 0;
    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    virtual bool Present(std::span<const TRect> source, std::span<const TRect> dest, int32_t count) = 0;
    virtual bool Clear(std::span<const TRect> rects, int32_t count, uint32_t color, float depth, uint32_t flags) = 0;
    virtual bool DrawFlushQuad() = 0;
    virtual bool SetRenderTarget(T3DSurface* surface) = 0;
    virtual T3DSurface* GetRenderTarget() = 0;
    virtual bool GetBackBuffer(T3DSurface*& surface) = 0;
    virtual bool SetViewport(const TRect& rect, float minDepth, float maxDepth) = 0;
    // textures.size() must equal count.
    virtual bool DrawPrimitives(std::span<T3DTexture* const> textures, int32_t count, T3DVertexList* list,
                                uint32_t flags) = 0;
    virtual bool SetTexture(int32_t stage, TBaseTexture* texture) = 0;
    [[nodiscard]] virtual T3DTexture* CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipmapped) = 0;
    [[nodiscard]] virtual TVolumeTexture* CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) = 0;
    [[nodiscard]] virtual T3DVertexList* CreateVertexList(int32_t capacity, uint32_t format, int32_t texturePairs) = 0;
    virtual bool CopySurface(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                             std::span<const TRect> destRects, int32_t count) = 0;
    virtual bool SetBlendMode(uint8_t mode) = 0;
    virtual bool SetTransforms(uint8_t kind, const T3DMatrix& matrix) = 0;
    virtual bool SetCullNone(bool flag) = 0;
    virtual void GetPixelOffset(float& x, float& y) = 0;
    // code: 4-byte little-endian length, then the token stream.
    [[nodiscard]] virtual T3DShader* CreateShader(const TByteString& code, bool vertex) = 0;
    virtual bool SetShader(T3DShader* shader) = 0;
    virtual bool SetShaderConstants(int32_t first, std::span<const float> data, int32_t vectorCount, bool vertex) = 0;
};

// The engine factory hook: a T3DEngine or nullptr. The device unit installs its factory at start.
using T3DEngineFactoryFunc = T3DEngine* (*)();
extern T3DEngineFactoryFunc T3DEngineFactory;

// The process engine: the first call asks the factory and every later call answers the same
// object, also when it is nullptr.
T3DEngine* GetEngine();

void InitDev3DCore();
void DoneDev3DCore();
