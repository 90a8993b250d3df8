// The 3D device layer on the Direct3D 9-shaped device API: the process engine (adapter
// capabilities, a probe device that tells whether devices can be used, renderer creation), the
// renderer (one swap chain on one draw device), the device store shared by the renderers of a
// draw device, the host panel that receives a windowed device's output, and the requests that
// carry device creation and release to the GUI thread. Devices are never reset after a loss:
// the store and every object made on it are dropped and their owners told.
#pragma once

#include "render/Dev3DCore.h"

#include "platform/winD3D9.h"

#include <atomic>
#include <mutex>
#include <utility>

class TPostEventList;
class TRefBitmap;

// A counted reference on a device-API object.
template <class T> class TComRef {
public:
    TComRef() = default;
    explicit TComRef(T* adopted) : FObject(adopted) {}
    TComRef(const TComRef& other) : FObject(other.FObject) {
        if (FObject)
            FObject->AddRef();
    }
    TComRef(TComRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    TComRef& operator=(TComRef other) {
        std::swap(FObject, other.FObject);
        return *this;
    }
    ~TComRef() { Reset(); }
    void Reset() {
        if (T* old = std::exchange(FObject, nullptr))
            old->Release();
    }
    // The address to receive a new reference; the old one is dropped first.
    T** Receive() {
        Reset();
        return &FObject;
    }
    T* get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

private:
    T* FObject = nullptr;
};

// How the device layer reaches the GUI thread; the application layer installs them at start.
struct T3DGuiHooks {
    TPostEventList* (*EventList)() = nullptr; // the application's event list, nullptr while there is none
    bool (*SessionLocked)() = nullptr;        // the user's session is locked
};
void Set3DGuiHooks(const T3DGuiHooks& hooks);
const T3DGuiHooks& Get3DGuiHooks();

// The device lock: around every call into a device or swap chain, device creation and the
// disposal of every device object.
std::recursive_mutex& DeviceLock();

// Whether a full-screen device may be exclusive (initially true; decided at start-up).
bool IsExclusiveAllowed();
void SetExclusiveAllowed(bool allowed);

// Maps a device result to a result code; sets state to 0, or 2 for a lost device. Non-zero
// results are logged.
uint8_t DxResultState(win::d3d::HRESULT hr, uint8_t& state);
uint8_t DxResultState(win::d3d::HRESULT hr, std::atomic<uint8_t>& state);

// The rendering quality (0, 1 or 2) of an adapter of that PCI vendor and pixel shader version.
int32_t QualityLevelFor(uint32_t vendor, uint32_t pixelShaderVersion);

// The window's screen rectangle and whether the next device must be windowed.
class TRectangleWrapper : public TRefObject {
public:
    TRect Rect;
    bool ForceWindowed = false;
};

class TCapsWrapper : public TRefObject {
public:
    win::d3d::D3DCAPS9 Caps;
    win::d3d::D3DADAPTER_IDENTIFIER9 Identifier;
    int32_t Adapter = 0;
};

class T3DEngine9;

// The device of one draw device and every object made on it. It lives in the draw device's
// resource list; its disposal tells every object that the device is gone.
class TDevStore : public TRefObject {
public:
    TDrawDevice* DrawDevice = nullptr;
    T3DEngine9* Engine = nullptr;
    TComRef<win::d3d::IDirect3DDevice9> Device;
    TList* Renderers = nullptr;
    TList* Textures = nullptr;
    TList* VertexLists = nullptr;
    TList* Shaders = nullptr;

    // Joins the draw device's resources when there is one.
    void Create(T3DEngine9* engine, TDrawDevice* device);
    void Dispose() override;
};

// A child window of the draw device's window that a windowed device presents into.
class TWinPanel : public TRefObject {
public:
    TDrawDevice* DrawDevice = nullptr;
    win::HWND Parent = nullptr;
    win::HWND Handle = nullptr;
    bool Erase = true;

    // Makes the window and joins the draw device's resources.
    void Create(TDrawDevice* device);
    void Dispose() override;
    void SetBounds(const TRect& rect);

private:
    static win::LRESULT Proc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::TWndProc FProc;
};

class T3DRenderer9;

// A creation request for the GUI thread; its renderer is cleared when the renderer goes first.
class TInitData : public TRefObject {
public:
    TDrawDevice* DrawDevice = nullptr;
    T3DRenderer9* Renderer = nullptr;
    T3DRendererParams Params;
};

// A release request for the GUI thread: the device to let go of and the window to put back.
class TReleaseData : public TRefObject {
public:
    TComRef<win::d3d::IDirect3DDevice9> Device;
    win::HWND Window = nullptr;
    TRect Rect;
};

class T3DEngine9 : public T3DEngine {
public:
    TComRef<win::d3d::IDirect3D9> D3D;
    TList* CapsCache = nullptr;
    TComRef<win::d3d::IDirect3DDevice9> Probe;
    win::d3d::D3DPRESENT_PARAMETERS ProbeParams;
    int32_t ProbeResetId = 0;
    int32_t ProbeCreateId = 0;

    // Takes the reference on d3d.
    void Create(win::d3d::IDirect3D9* d3d);
    void Dispose() override;

    int32_t GetAdapterForRect(const TRect& screenRect) override;
    int32_t GetCaps(std::u16string_view name, int32_t adapter) override;
    bool GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) override;
    [[nodiscard]] T3DRenderer* CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) override;
    bool IsDeviceUsable() override;
    int32_t GetQualityLevel(int32_t adapter) override;

    void CreateProbeDevice();
    // Runs on the GUI thread.
    void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data);
    // On the GUI thread under the device lock; leaves renderer nil on failure.
    void InternalCreateRenderer(TDrawDevice* device, const T3DRendererParams& params, T3DRenderer9*& renderer);

private:
    TCapsWrapper* FindCaps(int32_t adapter);
    void ReleaseDevice(TReleaseData* request);
};

class T3DSurface9;
class T3DSurfaceRT;

class T3DRenderer9 : public T3DRenderer {
public:
    TComRef<win::d3d::IDirect3DSwapChain9> SwapChain;
    bool Exclusive = false;
    int32_t Anisotropy = 1;
    T3DSurface9* CurrentTarget = nullptr; // not owned
    T3DSurfaceRT* BackBuffer = nullptr;
    uint8_t BlendMode = kBlendNormal;
    bool AnisotropySupported = false;
    bool MipBiasSupported = false;
    TComRef<win::d3d::IDirect3DVertexBuffer9> FlushQuad;
    TDevStore* Store = nullptr; // owned by the draw device's resources
    int32_t RefreshRate = 0;
    TInitData* Pending = nullptr; // one reference
    bool WindowActive = false;
    bool FullScreen = false;

    using T3DRenderer::T3DRenderer;
    void Dispose() override;

    void BoundsChanged() override;
    bool BeginScene() override;
    bool EndScene() override;
    bool Present(std::span<const TRect> source, std::span<const TRect> dest, int32_t count) override;
    bool Clear(std::span<const TRect> rects, int32_t count, uint32_t color, float depth, uint32_t flags) override;
    bool DrawFlushQuad() override;
    bool SetRenderTarget(T3DSurface* surface) override;
    T3DSurface* GetRenderTarget() override;
    bool GetBackBuffer(T3DSurface*& surface) override;
    bool SetViewport(const TRect& rect, float minDepth, float maxDepth) override;
    bool DrawPrimitives(std::span<T3DTexture* const> textures, int32_t count, T3DVertexList* list,
                        uint32_t flags) override;
    bool SetTexture(int32_t stage, TBaseTexture* texture) override;
    [[nodiscard]] T3DTexture* CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipmapped) override;
    [[nodiscard]] TVolumeTexture* CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) override;
    [[nodiscard]] T3DVertexList* CreateVertexList(int32_t capacity, uint32_t format, int32_t texturePairs) override;
    bool CopySurface(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                     std::span<const TRect> destRects, int32_t count) override;
    bool SetBlendMode(uint8_t mode) override;
    bool SetTransforms(uint8_t kind, const T3DMatrix& matrix) override;
    bool SetCullNone(bool flag) override;
    void GetPixelOffset(float& x, float& y) override;
    [[nodiscard]] T3DShader* CreateShader(const TByteString& code, bool vertex) override;
    bool SetShader(T3DShader* shader) override;
    bool SetShaderConstants(int32_t first, std::span<const float> data, int32_t vectorCount, bool vertex) override;

    // A system-memory copy of a render-target surface, or nullptr.
    [[nodiscard]] T3DSurface9* CopyToSystemMemory(T3DSurface9* target);
    // After a lost-device result: drops the store (its objects' owners may free this renderer).
    void CheckDeviceLost();
    // The device result into the renderer; true on success.
    bool Dx(win::d3d::HRESULT hr);

private:
    // Runs call(device) under the device lock; false and state 2 without store or device. The
    // lost-device check ends it, so the renderer may be gone when it returns.
    template <class F> bool DeviceCall(F&& call);
    bool ApplyActivation();
    void ReleaseFullScreenWindow();
};

template <class F> inline bool T3DRenderer9::DeviceCall(F&& call) {
    std::lock_guard guard(DeviceLock());
    bool ok = false;
    if (!Store || !Store->Device)
        State = kDxStateLost;
    else
        ok = call(Store->Device.get());
    CheckDeviceLost();
    return ok;
}

class T3DSurface9 : public T3DSurface {
public:
    TComRef<win::d3d::IDirect3DSurface9> Surface;
    T3DRenderer9* Renderer = nullptr;
    class T3DTexture9* Owner = nullptr;

    bool ReadToBitmap(TSysBitmap* target) override;
    void GetSize(int32_t& width, int32_t& height) override;
    TCommonPixelFormat* GetPixelFormat() override;
    [[nodiscard]] TRefBitmap* Lock(const TRect& rect, bool readOnly) override;
    bool Unlock(TRefBitmap*& view) override;
};

// A surface in device memory: a render-target texture's level or a back buffer.
class T3DSurfaceRT : public T3DSurface9 {};

class T3DTexture9 : public T3DTexture {
public:
    TComRef<win::d3d::IDirect3DTexture9> Texture;
    uint8_t AddressU = kAddressWrap;
    uint8_t AddressV = kAddressWrap;
    uint8_t Filter = kFilterPoint;
    bool Mipmapped = false;
    float LodBias = 0;
    TList* Levels = nullptr; // level surfaces by index, made on demand
    T3DRenderer9* Renderer = nullptr;
    TDevStore* Store = nullptr;

    T3DTexture9();
    void Dispose() override;
    int32_t GetLevelCount() override;
    T3DSurface* GetSurface(int32_t level) override;
    void Preload() override;
    void SetAddressMode(uint8_t u, uint8_t v) override;
    void GetAddressMode(uint8_t& u, uint8_t& v) override;
    void SetFilter(uint8_t mode) override;
    void GetFilter(uint8_t& mode) override;
    void SetMipmapped(bool flag) override;
    void SetLodBias(float bias) override;
};

class TVolumeTexture9 : public TVolumeTexture {
public:
    TComRef<win::d3d::IDirect3DVolumeTexture9> Texture;
    TDevStore* Store = nullptr;

    void Dispose() override;
    int32_t GetLevelCount() override;
    [[nodiscard]] TSysBitmap* LockBox(int32_t level, const T3DBox& box) override;
    bool UnlockBox(int32_t level, TSysBitmap* view) override;
};

class T3DVertexList9 : public T3DVertexList {
public:
    TComRef<win::d3d::IDirect3DVertexBuffer9> Buffer;
    uint8_t PrimitiveType = kPrimTriangleList;
    int32_t First = 0;
    int32_t PrimitiveCount = 0;
    uint32_t Fvf = 0;
    uint32_t Stride = 0;
    uint32_t DiffuseOffset = 0;
    uint32_t TexOffset = 0;
    int32_t TexturePairs = 0;
    bool HasDiffuse = false;
    TDevStore* Store = nullptr;

    // The layout of a list with these format flags and texture pairs.
    void SetLayout(uint32_t format, int32_t texturePairs);
    void Dispose() override;
    bool SetRange(int32_t first, int32_t primitiveCount, uint8_t primitiveType) override;
    bool WriteVertices(int32_t first, std::span<const T3DVertex> vertices, int32_t count, int32_t start) override;
};

class T3DShader9 : public T3DShader {
public:
    TDevStore* Store = nullptr;
    TComRef<win::d3d::IDirect3DPixelShader9> PixelShader;
    TComRef<win::d3d::IDirect3DVertexShader9> VertexShader;

    void Dispose() override;
};

// The engine factory: an engine on "Direct3DCreate9" of "d3d9.dll", or nullptr.
[[nodiscard]] T3DEngine* CreateEngine9();

void InitDXDev3D();
void DoneDXDev3D();
