// The device core: every Direct3D object, its reference count, state and CPU copies, shared by
// both backends. Bindings are weak (an object unbinds itself when it goes), so the counts a
// caller sees are the references it holds, as with Direct3D.
#include "base/zvLog.h"
#include "platform/private/winGpuBackend.h"
#include "platform/winD3D9Control.h"
#include "platform/winDisplay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace win::d3d {

// Bytes per pixel of the formats this device can store, and 0 for the rest. CreateTexture and
// CreateOffscreenPlainSurface use the 0 to refuse a format, while pitches and lock offsets
// multiply by it, so a new format has to be added here before an image can use it.
uint32_t FormatBytes(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    default:
        return 0;
    }
}

namespace {

class TDevice;

// Reference count mixed into an interface. It starts at 1, so the pointer from new already carries
// the reference handed to the caller, and a creation that fails part way is undone with a single
// Release.
template <class I> class TCounted : public I {
public:
    uint32_t AddRef() override { return ++FCount; }
    uint32_t Release() override {
        // The decremented value is kept in a local because the count may not be read again: after
        // delete this the member is gone, and testing the result of the atomic decrement lets
        // exactly one thread see 0.
        uint32_t n = --FCount;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<uint32_t> FCount{1};
};

// Pixels of one texture, volume or surface: the backend image and, for managed and system
// memory, the CPU copy of every level. A lock of a CPU copy touches only memory; the upload
// happens on the drawing thread.
struct TImage {
    TImageDesc Desc;
    D3DPOOL Pool = D3DPOOL_MANAGED;
    TGpuId Gpu = 0;
    std::vector<std::vector<uint8_t>> Levels;
    // One flag per level, set when the CPU copy may be newer than the backend image. Locks without
    // D3DLOCK_READONLY set it and SyncImage clears it after the upload.
    std::vector<bool> Dirty;
    // Guards Levels and Dirty between a locking thread and the drawing thread. Where both locks
    // are needed, the device lock is taken first and this one second, as in SyncImage; entering
    // the device while holding it could deadlock.
    std::mutex Lock;
    // Bytes currently charged to the control for this image. It goes back to 0 once they are
    // returned, so a second DestroyImage or a cleanup after a failed CreateImage gives nothing
    // back twice.
    int64_t Reserved = 0;

    // Size of a mip level, held at 1 once the shift reaches 0. For a 256x64 texture, level 7 gives
    // 256 >> 7 = 2 wide and 64 >> 7 = 0, raised to 1, high.
    uint32_t Extent(uint32_t size, uint32_t level) const { return std::max(1u, size >> level); }
    uint32_t Width(uint32_t level) const { return Extent(Desc.Width, level); }
    uint32_t Height(uint32_t level) const { return Extent(Desc.Height, level); }
    uint32_t Depth(uint32_t level) const { return Desc.Type == TImageType::Volume ? Extent(Desc.Depth, level) : 1; }
    // Rows are packed with no padding, so a 5 pixel wide D3DFMT_R5G6B5 level has a pitch of 10
    // bytes, not 12. Code that copies rows must use this pitch rather than assume four-byte
    // alignment.
    int32_t Pitch(uint32_t level) const { return int32_t(Width(level) * FormatBytes(Desc.Format)); }
    int32_t Slice(uint32_t level) const { return Pitch(level) * int32_t(Height(level)); }
    // The pool decides where pixels live: D3DPOOL_DEFAULT has just the backend image,
    // D3DPOOL_SYSTEMMEM just the CPU copy, and a managed image both, which is the case SyncImage
    // serves.
    bool HasCpu() const { return Pool != D3DPOOL_DEFAULT; }
    bool HasGpu() const { return Pool != D3DPOOL_SYSTEMMEM; }
    // Sums the packed size of the whole mip chain. A 4x4 image with 4 bytes per pixel and 3 levels
    // costs 64 + 16 + 4 = 84 bytes, the figure CreateImage reserves.
    int64_t Bytes() const {
        int64_t total = 0;
        for (uint32_t l = 0; l < Desc.Levels; ++l)
            total += int64_t(Slice(l)) * Depth(l);
        return total;
    }
    // Zero-fills the levels and marks them dirty, so the first SyncImage uploads defined contents
    // even for a level the caller has not locked.
    void AllocateCpu() {
        Levels.resize(Desc.Levels);
        Dirty.assign(Desc.Levels, true);
        for (uint32_t l = 0; l < Desc.Levels; ++l)
            Levels[l].assign(size_t(Slice(l)) * Depth(l), 0);
    }
};

// Number of levels down to 1x1x1, driven by the largest side: 256x64 halves 256 eight times and
// gives 9 levels, and a side of 5 goes 5, 2, 1 and gives 3.
uint32_t FullChain(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t levels = 1;
    for (uint32_t size = std::max({width, height, depth}); size > 1; size >>= 1)
        ++levels;
    return levels;
}

class TDirect3D;

class TDevice : public TCounted<IDirect3DDevice9> {
public:
    TDevice(TDirect3D* d3d, std::unique_ptr<TGpuBackend> backend, const D3DPRESENT_PARAMETERS& params);
    ~TDevice() override;

    // Holds the device lock with the backend's context current on the calling thread; the
    // outermost guard hands the context back so that another thread can take the device.
    class TGuard {
    public:
        // The lock comes before the depth counter because FDepth is protected by it. Nested guards
        // on one thread are normal here, since creation, Build and the destructors enter again
        // under a caller's guard, so the context is made current just at depth 0.
        explicit TGuard(TDevice& device) : FDevice(device) {
            FDevice.FLock.lock();
            if (FDevice.FDepth++ == 0)
                FDevice.FBackend->MakeCurrent();
        }
        ~TGuard() {
            // The backend can be gone at this point: ~TDevice resets it while its own guard is
            // still alive, and then there is no context to hand back. The context is released
            // before the unlock, so the next thread can make it current.
            if (--FDevice.FDepth == 0 && FDevice.FBackend)
                FDevice.FBackend->Done();
            FDevice.FLock.unlock();
        }
        TGuard(const TGuard&) = delete;
        TGuard& operator=(const TGuard&) = delete;

    private:
        TDevice& FDevice;
    };
    // Returning the guard by value works although its copy is deleted, because the object is
    // constructed directly in the caller's variable. The result has to be kept in a named
    // variable; a discarded one would unlock at once.
    [[nodiscard]] TGuard Enter() { return TGuard(*this); }
    TGpuBackend& Backend() { return *FBackend; }
    bool HasSwapChain() const { return FImplicit != nullptr; }
    TD3DControl& Control();
    IPresentSink* Sink();
    // Lets the control see a call by name and refuse it. Methods that use it do so right after
    // Enter and return a result other than D3D_OK unchanged, before looking at their arguments.
    HRESULT Check(const char* call) { return Control().Enter(call); }
    bool CreateImage(TImage& image, bool reserve);
    void DestroyImage(TImage& image);
    void SyncImage(TImage& image);
    void Forget(const void* object);

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override;
    HRESULT GetSwapChain(uint32_t index, IDirect3DSwapChain9** chain) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND override, const void* dirty) override;
    HRESULT GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* shared) override;
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                void* shared) override;
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* shared) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, uint32_t filter) override;
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) override;
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override;
    HRESULT SetFVF(uint32_t fvf) override;
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override;
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) override;
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) override;

private:
    void SetDefaultStates();
    bool FillDrawCall(TDrawCall& call, D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);

    // Recursive because a guarded method can destroy an object whose destructor enters the device
    // again, as happens when CreateTexture releases a texture it could not back.
    std::recursive_mutex FLock;
    int32_t FDepth = 0;
    TDirect3D* FD3D;
    std::unique_ptr<TGpuBackend> FBackend;
    // Owned by the device and deleted in its destructor. It holds no reference on the device,
    // since that would be a cycle keeping the device alive for good.
    class TSwapChain* FImplicit = nullptr;
    // The bound target, as a plain pointer without a reference. Forget clears it when the surface
    // goes, so users have to test it for null.
    class TSurface* FTarget = nullptr;
    std::array<IDirect3DBaseTexture9*, kMaxStages> FTextures{};
    std::array<std::array<uint32_t, D3DTSS_COUNT>, kMaxStages> FTss{};
    std::array<std::array<uint32_t, D3DSAMP_COUNT>, kMaxStages> FSamp{};
    std::array<uint32_t, D3DRS_COUNT> FStates{};
    D3DMATRIX FWorld, FView, FProjection;
    D3DVIEWPORT9 FViewport;
    uint32_t FFvf = 0;
    class TVertexBuffer* FStream = nullptr;
    uint32_t FStreamOffset = 0, FStreamStride = 0;
    class TPixelShader* FShader = nullptr;
    std::array<float, 32 * 4> FPSConstants{};
    std::array<float, 256 * 4> FVSConstants{};
    bool FInScene = false;
};

// Base of the objects a device creates. It keeps the device alive for as long as the object exists
// and tells the control about the birth and death of the object.
template <class I> class TResource : public TCounted<I> {
public:
    explicit TResource(TDevice* device) : FDevice(device) {
        FDevice->AddRef();
        FDevice->Control().ObjectMade();
    }
    // The control is reached through the device, so it has to be told before Release, which may
    // delete the device. Derived destructors run before this one, so their device guard is already
    // gone by then; a guard living on would unlock a destroyed mutex.
    ~TResource() override {
        FDevice->Control().ObjectGone();
        FDevice->Release();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        FDevice->AddRef();
        *device = FDevice;
        return D3D_OK;
    }

protected:
    TDevice* FDevice;
};

// A level of a texture, a back buffer or an offscreen surface. A surface inside a container
// shares the container's reference count and its image; an offscreen surface owns its image.
class TSurface : public IDirect3DSurface9 {
public:
    TImage* Image;
    uint32_t Level;

    // A contained surface takes no reference on the device, because its container keeps the device
    // reachable. It takes none on the container either; the method that hands the surface out does
    // the AddRef.
    TSurface(TDevice* device, TImage* image, uint32_t level, IUnknown9* container)
        : Image(image), Level(level), FDevice(device), FContainer(container) {
        FDevice->Control().ObjectMade();
    }
    // Image is declared before FOwnedImage and is therefore initialized first, while the
    // unique_ptr still holds the image. Moving the Image member below FOwnedImage would make it
    // read a null pointer.
    TSurface(TDevice* device, std::unique_ptr<TImage> image)
        : Image(image.get()), Level(0), FDevice(device), FContainer(nullptr), FOwnedImage(std::move(image)) {
        FDevice->AddRef();
        FDevice->Control().ObjectMade();
    }
    uint32_t AddRef() override { return FContainer ? FContainer->AddRef() : ++FCount; }
    // For a contained surface the last Release destroys the container, which in turn calls Destroy
    // on the surface. FCount is used just by offscreen surfaces.
    uint32_t Release() override {
        if (FContainer)
            return FContainer->Release();
        uint32_t n = --FCount;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        FDevice->AddRef();
        *device = FDevice;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override;
    HRESULT UnlockRect() override;
    // Render targets are identified by the image type, which covers back buffers and render target
    // textures. GetRenderTargetData, StretchRect and SetRenderTarget rely on this test before they
    // use the backend image.
    bool IsTarget() const { return Image->Desc.Type == TImageType::Target && Level == 0; }
    // Lets a container delete its surface directly. Release would not do, since it forwards to the
    // container's own count.
    void Destroy() { delete this; }

protected:
    ~TSurface() override;

private:
    TDevice* FDevice;
    IUnknown9* FContainer;
    std::unique_ptr<TImage> FOwnedImage; // an offscreen surface's own image
    std::atomic<uint32_t> FCount{1};
    bool FLocked = false;
};

// Shared lock for 2D levels. It gives out a pointer into the CPU copy, so images in
// D3DPOOL_DEFAULT, and with them the render targets, are refused. Volumes go through LockBox
// instead.
HRESULT LockLevel(TImage& image, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
    if (!locked || level >= image.Desc.Levels || !image.HasCpu() || image.Desc.Type == TImageType::Volume)
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(image.Width(level)), int32_t(image.Height(level))};
    // A rectangle that is empty, reversed or reaches outside the level is refused rather than
    // clipped, because the returned pointer gives the caller no way to learn of a changed size.
    if (r.Left < 0 || r.Top < 0 || r.Right > int32_t(image.Width(level)) || r.Bottom > int32_t(image.Height(level)) ||
        r.Left >= r.Right || r.Top >= r.Bottom)
        return D3DERR_INVALIDCALL;
    std::lock_guard guard(image.Lock);
    locked->Pitch = image.Pitch(level);
    // Address of the top left pixel of the rectangle. In a level 64 pixels wide with 4 bytes per
    // pixel the pitch is 256, so Left 8 and Top 2 give 2 * 256 + 8 * 4 = 544 bytes.
    locked->pBits = image.Levels[level].data() + size_t(r.Top) * size_t(locked->Pitch) +
                    size_t(r.Left) * FormatBytes(image.Desc.Format);
    // The whole level is marked, whatever the rectangle, so the next SyncImage uploads it
    // entirely. Callers that just read should pass D3DLOCK_READONLY to avoid that upload.
    if (!(flags & D3DLOCK_READONLY))
        image.Dirty[level] = true;
    return D3D_OK;
}

HRESULT TSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = Image->Desc.Format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = Image->Desc.Type == TImageType::Target ? D3DUSAGE_RENDERTARGET : 0;
    desc->Pool = Image->Pool;
    desc->Width = Image->Width(Level);
    desc->Height = Image->Height(Level);
    return D3D_OK;
}

// A surface allows one lock at a time, and FLocked is set just when LockLevel succeeds, so a
// refused lock needs no UnlockRect. Locks made through TTexture::LockRect are not tracked by this
// flag.
HRESULT TSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
    if (FLocked)
        return D3DERR_INVALIDCALL;
    HRESULT hr = LockLevel(*Image, Level, locked, rect, flags);
    FLocked = hr == D3D_OK;
    return hr;
}

HRESULT TSurface::UnlockRect() {
    if (!FLocked)
        return D3DERR_INVALIDCALL;
    FLocked = false;
    return D3D_OK;
}

// A contained surface has nothing more to undo, as its container forgets the binding and destroys
// the image. An offscreen surface cleans up its own image and gives back its device reference.
TSurface::~TSurface() {
    FDevice->Control().ObjectGone();
    if (FContainer)
        return;
    {
        // The inner block ends the guard before the Release below. That Release may delete the
        // device, and the guard's destructor still needs the device's lock.
        auto guard = FDevice->Enter();
        FDevice->Forget(this);
        FDevice->DestroyImage(*Image);
    }
    FOwnedImage.reset();
    FDevice->Release();
}

class TTexture : public TResource<IDirect3DTexture9> {
public:
    TImage Image;
    // One slot per level, null until GetSurfaceLevel first asks for it. The texture owns the
    // surfaces, and CreateTexture has to size the vector before the texture is handed out.
    std::vector<TSurface*> Surfaces;

    explicit TTexture(TDevice* device) : TResource(device) {}
    // Bindings are cleared before the objects behind them are destroyed. Each level's surface is
    // forgotten as well, since the device may have it bound as render target, and the image is
    // destroyed last because the surfaces point to it.
    ~TTexture() override {
        auto guard = FDevice->Enter();
        FDevice->Forget(static_cast<IDirect3DBaseTexture9*>(this)); // the pointer the stages hold
        for (TSurface* s : Surfaces)
            if (s) {
                FDevice->Forget(s);
                s->Destroy();
            }
        FDevice->DestroyImage(Image);
    }
    uint32_t GetLevelCount() override { return Image.Desc.Levels; }
    // Uploads dirty levels ahead of time. Drawing does the same through SyncImage, so skipping
    // this call just moves the cost to the first draw with the texture.
    void PreLoad() override {
        auto guard = FDevice->Enter();
        FDevice->SyncImage(Image);
    }
    // Borrows the level's surface for the description. The AddRef in GetSurfaceLevel and the
    // Release here both land on the texture's count, so they cancel out.
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = GetSurfaceLevel(level, &surface);
        if (hr == D3D_OK) {
            hr = surface->GetDesc(desc);
            surface->Release();
        }
        return hr;
    }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override {
        if (!surface || level >= Image.Desc.Levels)
            return D3DERR_INVALIDCALL;
        // The image lock keeps two threads from both creating the surface of one level. The
        // surface is then kept, so repeated calls return the same pointer, as callers comparing
        // surfaces expect.
        std::lock_guard guard(Image.Lock);
        if (!Surfaces[level])
            Surfaces[level] = new TSurface(FDevice, &Image, level, this);
        Surfaces[level]->AddRef();
        *surface = Surfaces[level];
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override {
        return LockLevel(Image, level, locked, rect, flags);
    }
    // There is nothing to flush at unlock: the level was marked dirty when it was locked, and the
    // upload waits for SyncImage.
    HRESULT UnlockRect(uint32_t level) override { return level < Image.Desc.Levels ? D3D_OK : D3DERR_INVALIDCALL; }
};

class TVolumeTexture : public TResource<IDirect3DVolumeTexture9> {
public:
    TImage Image;

    explicit TVolumeTexture(TDevice* device) : TResource(device) {}
    ~TVolumeTexture() override {
        auto guard = FDevice->Enter();
        FDevice->Forget(static_cast<IDirect3DBaseTexture9*>(this)); // the pointer the stages hold
        FDevice->DestroyImage(Image);
    }
    uint32_t GetLevelCount() override { return Image.Desc.Levels; }
    void PreLoad() override {
        auto guard = FDevice->Enter();
        FDevice->SyncImage(Image);
    }
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) override {
        if (!locked || level >= Image.Desc.Levels)
            return D3DERR_INVALIDCALL;
        // The box is ordered left, top, right, bottom, front, back, and its members are unsigned,
        // so a start cannot be negative. The start-below-end and end-within-level tests together
        // keep the box inside the level.
        D3DBOX b = box ? *box : D3DBOX{0, 0, Image.Width(level), Image.Height(level), 0, Image.Depth(level)};
        if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > Image.Width(level) ||
            b.Bottom > Image.Height(level) || b.Back > Image.Depth(level))
            return D3DERR_INVALIDCALL;
        std::lock_guard guard(Image.Lock);
        locked->RowPitch = Image.Pitch(level);
        locked->SlicePitch = Image.Slice(level);
        // Offset by slice, row and pixel. In a 16x16x16 level of D3DFMT_L8, Front 2, Top 1 and
        // Left 3 give 2 * 256 + 1 * 16 + 3 = 531 bytes.
        locked->pBits = Image.Levels[level].data() + size_t(b.Front) * size_t(locked->SlicePitch) +
                        size_t(b.Top) * size_t(locked->RowPitch) + size_t(b.Left) * FormatBytes(Image.Desc.Format);
        if (!(flags & D3DLOCK_READONLY))
            Image.Dirty[level] = true;
        return D3D_OK;
    }
    HRESULT UnlockBox(uint32_t level) override { return level < Image.Desc.Levels ? D3D_OK : D3DERR_INVALIDCALL; }
};

// Vertex data lives in CPU memory, and a draw call points straight into it. There is thus no dirty
// state and nothing to do at Unlock, while the size still counts against the control's memory
// budget.
class TVertexBuffer : public TResource<IDirect3DVertexBuffer9> {
public:
    std::vector<uint8_t> Data;
    int64_t Reserved = 0;

    explicit TVertexBuffer(TDevice* device) : TResource(device) {}
    ~TVertexBuffer() override {
        auto guard = FDevice->Enter();
        FDevice->Forget(this);
        FDevice->Control().Unreserve(Reserved);
    }
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
        // The offset is tested first so that the subtraction cannot wrap around. With 100 bytes of
        // data, offset 60 allows a size up to 40, and offset 100 is accepted with size 0.
        if (!data || offset > Data.size() || size > Data.size() - offset)
            return D3DERR_INVALIDCALL;
        *data = Data.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
};

class TPixelShader : public TResource<IDirect3DPixelShader9> {
public:
    TPSProgram Program;
    TGpuId Gpu = 0;

    explicit TPixelShader(TDevice* device) : TResource(device) {}
    ~TPixelShader() override {
        auto guard = FDevice->Enter();
        FDevice->Forget(this);
        // Gpu stays 0 when parsing or backend creation failed, and CreatePixelShader then releases
        // such a shader through this same destructor.
        if (Gpu)
            FDevice->Backend().DestroyPixelShader(Gpu);
    }
};

// A back buffer with the window parameters it is presented with. The device's implicit chain and
// the additional chains share this code and differ just in lifetime, as FAdditional decides.
class TSwapChain : public TCounted<IDirect3DSwapChain9> {
public:
    std::unique_ptr<TImage> Buffer;
    TSurface* BackBuffer = nullptr;
    D3DPRESENT_PARAMETERS Params;

    TSwapChain(TDevice* device, bool additional) : FDevice(device), FAdditional(additional) {
        if (FAdditional)
            FDevice->AddRef();
        FDevice->Control().ObjectMade();
    }
    // The buffer goes first, while the device is certain to exist, and the device reference goes
    // last. DropBuffer's guard has ended by the time Release may delete the device.
    ~TSwapChain() override {
        DropBuffer();
        FDevice->Control().ObjectGone();
        if (FAdditional)
            FDevice->Release();
    }
    // Makes the back buffer for params; false when the device cannot hold it.
    bool Build(const D3DPRESENT_PARAMETERS& params) {
        auto guard = FDevice->Enter();
        // The old buffer is dropped before the new one is reserved, so a resize does not need room
        // for both. When CreateImage then fails, the chain is left without a buffer, and Present
        // and GetBackBuffer test for that.
        DropBuffer();
        Params = params;
        // Params holds what was really made, and GetPresentParameters returns it: a width or
        // height of 0 becomes 1, a format other than D3DFMT_A8R8G8B8 becomes D3DFMT_X8R8G8B8, and
        // the count is 1. The caller's own structure is left unchanged.
        Params.BackBufferWidth = std::max(1u, params.BackBufferWidth);
        Params.BackBufferHeight = std::max(1u, params.BackBufferHeight);
        if (Params.BackBufferFormat != D3DFMT_A8R8G8B8)
            Params.BackBufferFormat = D3DFMT_X8R8G8B8;
        Params.BackBufferCount = 1;
        Buffer = std::make_unique<TImage>();
        Buffer->Pool = D3DPOOL_DEFAULT;
        Buffer->Desc = {
            TImageType::Target, Params.BackBufferFormat, Params.BackBufferWidth, Params.BackBufferHeight, 1, 1};
        if (!FDevice->CreateImage(*Buffer, true)) {
            Buffer.reset();
            return false;
        }
        BackBuffer = new TSurface(FDevice, Buffer.get(), 0, this);
        return true;
    }
    // The implicit chain lives as long as its device and shares the device's count.
    uint32_t AddRef() override { return FAdditional ? TCounted::AddRef() : FDevice->AddRef(); }
    uint32_t Release() override { return FAdditional ? TCounted::Release() : FDevice->Release(); }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        FDevice->AddRef();
        *device = FDevice;
        return D3D_OK;
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND override, const void*, uint32_t) override;
    HRESULT GetBackBuffer(uint32_t index, uint32_t, IDirect3DSurface9** surface) override {
        if (index != 0 || !surface || !BackBuffer)
            return D3DERR_INVALIDCALL;
        // The reference is taken on the chain, the same count that the surface's Release goes to.
        // For the implicit chain this ends up on the device.
        AddRef();
        *surface = BackBuffer;
        return D3D_OK;
    }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override {
        if (!params)
            return D3DERR_INVALIDCALL;
        *params = Params;
        return D3D_OK;
    }

private:
    void DropBuffer() {
        if (!Buffer)
            return;
        // The surface is unbound first, then destroyed, then its image, because the surface holds
        // a pointer into Buffer. Clearing both members lets Build start afresh and makes a second
        // call do nothing.
        auto guard = FDevice->Enter();
        FDevice->Forget(BackBuffer);
        BackBuffer->Destroy();
        FDevice->DestroyImage(*Buffer);
        Buffer.reset();
        BackBuffer = nullptr;
    }
    TDevice* FDevice;
    bool FAdditional;
};

// The Direct3D object: one adapter per monitor of the display model (all with the same device),
// the backend kind, control and sink.
class TDirect3D : public TCounted<IDirect3D9> {
public:
    TD3DBackend Kind;
    // Shared with the recording backend and possibly with the caller that selected it. When none
    // is given the object makes its own, so the code here can use it without a null test.
    std::shared_ptr<TD3DControl> Control;
    // Not owned, and may be null. A sink has to outlive the devices that present through it.
    IPresentSink* Sink;

    TDirect3D(TD3DBackend kind, std::shared_ptr<TD3DControl> control, IPresentSink* sink)
        : Kind(kind), Control(control ? std::move(control) : std::make_shared<TD3DControl>()), Sink(sink) {}

    static bool IsAdapter(uint32_t adapter) { return adapter < DisplayAdapterCount(); }

    uint32_t GetAdapterCount() override { return DisplayAdapterCount(); }
    HMONITOR GetAdapterMonitor(uint32_t adapter) override {
        TDisplayAdapter found;
        return GetDisplayAdapter(adapter, found) ? found.Monitor : 0;
    }
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) override {
        TDisplayAdapter found;
        if (!mode || !GetDisplayAdapter(adapter, found))
            return D3DERR_INVALIDCALL;
        // The size comes from the monitor's bounds, while the refresh rate is that of the current
        // display and is the same for each adapter.
        const TRect& r = found.Bounds;
        *mode = {uint32_t(r.Right - r.Left), uint32_t(r.Bottom - r.Top), uint32_t(CurrentDisplay().RefreshRate),
                 D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (!IsAdapter(adapter) || type != D3DDEVTYPE_HAL || !caps)
            return D3DERR_INVALIDCALL;
        *caps = {};
        caps->RasterCaps = D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_MIPMAPLODBIAS;
        // These limits mirror the checks in CreateTexture (8192) and CreateVolumeTexture (256),
        // and kMaxStages sizes the device's stage arrays. A change on one side needs the other, or
        // callers are promised sizes that creation refuses.
        caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
        caps->MaxVolumeExtent = 256;
        caps->MaxAnisotropy = 4;
        caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = kMaxStages;
        caps->PixelShaderVersion = kPSVersion20;
        return D3D_OK;
    }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* id) override {
        TDisplayAdapter found;
        if (!id || !GetDisplayAdapter(adapter, found))
            return D3DERR_INVALIDCALL;
        *id = {};
        id->Driver = Kind == TD3DBackend::OpenGL ? "egl" : "recording";
        id->Description = Kind == TD3DBackend::OpenGL ? "OpenGL through EGL" : "Recording device";
        id->DeviceName = found.DeviceName;
        id->VendorId = 0x10005; // not an Intel adapter: the quality rules of other vendors apply
        id->DeviceId = 1;
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override {
        if (!IsAdapter(adapter))
            return D3DERR_INVALIDCALL;
        bool target = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
        bool texture = target || format == D3DFMT_L8 || format == D3DFMT_R5G6B5;
        // A render target must be a 32-bit colour format asked for as a texture. Volumes accept
        // the same two formats as CreateVolumeTexture, and other resources the wider list.
        // D3DFMT_L8 is thus available as a texture or volume but not as a target.
        bool ok = (usage & D3DUSAGE_RENDERTARGET)  ? target && type == D3DRTYPE_TEXTURE
                  : type == D3DRTYPE_VOLUMETEXTURE ? format == D3DFMT_A8R8G8B8 || format == D3DFMT_L8
                                                   : texture;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND, uint32_t, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override {
        if (HRESULT hr = Control->Enter("CreateDevice"); hr != D3D_OK)
            return hr;
        if (!IsAdapter(adapter) || type != D3DDEVTYPE_HAL || !params || !device)
            return D3DERR_INVALIDCALL;
        if (Control->DeviceLost())
            return D3DERR_DEVICELOST;
        std::string error;
        std::unique_ptr<TGpuBackend> backend =
            Kind == TD3DBackend::OpenGL ? CreateGLBackend(error) : CreateRecordingBackend(Control);
        if (!backend) {
            WriteLogLine("CreateDevice: the OpenGL backend cannot start: " + error);
            return D3DERR_NOTAVAILABLE;
        }
        // The device takes ownership of the backend and a reference on this object, so the caller
        // may release IDirect3D9 before the device.
        auto* created = new TDevice(this, std::move(backend), *params);
        // A constructor cannot return a failure, so a device whose back buffer could not be made
        // shows it by having no implicit chain. Its one reference is dropped here, which destroys
        // it together with the backend.
        if (!created->HasSwapChain()) {
            created->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *device = created;
        return D3D_OK;
    }
};

TDevice::TDevice(TDirect3D* d3d, std::unique_ptr<TGpuBackend> backend, const D3DPRESENT_PARAMETERS& params)
    : FD3D(d3d), FBackend(std::move(backend)) {
    // The reference comes first because Control() and Sink() read through FD3D for the whole life
    // of the device, including its destructor.
    FD3D->AddRef();
    Control().ObjectMade();
    SetDefaultStates();
    // Build enters the device again, which the recursive lock allows. Holding the guard here keeps
    // the context current across the whole setup instead of switching it for each step.
    auto guard = Enter();
    auto* chain = new TSwapChain(this, false);
    if (chain->Build(params)) {
        FImplicit = chain;
        FTarget = chain->BackBuffer;
        FViewport = {0, 0, chain->Params.BackBufferWidth, chain->Params.BackBufferHeight, 0, 1};
    } else {
        // The chain is deleted directly: its Release would forward to the device's count, not to
        // its own.
        delete chain;
    }
}

TDevice::~TDevice() {
    {
        // The chain must go before the backend that holds its image, and both need the context
        // current. The block ends the guard while the lock still exists, and the control is told
        // before FD3D, which holds it, is released.
        auto guard = Enter();
        delete FImplicit;
        FBackend.reset();
    }
    Control().ObjectGone();
    FD3D->Release();
}

TD3DControl& TDevice::Control() {
    return *FD3D->Control;
}

IPresentSink* TDevice::Sink() {
    return FD3D->Sink;
}

// Loads the Direct3D 9 defaults this device tracks, for a new device and again after Reset. States
// not named here are 0, and the three matrices become identity.
void TDevice::SetDefaultStates() {
    FStates.fill(0);
    FStates[D3DRS_FILLMODE] = D3DFILL_SOLID;
    FStates[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    FStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    FStates[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    FStates[D3DRS_CULLMODE] = D3DCULL_CCW;
    FStates[D3DRS_LIGHTING] = 1;
    FStates[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    FStates[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    FStates[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    FStates[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (uint32_t i = 0; i < kMaxStages; ++i) {
        auto& tss = FTss[i];
        tss.fill(0);
        // Only stage 0 starts active, multiplying texture and current colour and taking alpha from
        // the texture. Later stages are disabled until the caller sets them up, and each reads the
        // texture coordinate set of its own number.
        tss[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        tss[D3DTSS_TEXCOORDINDEX] = i;
        auto& samp = FSamp[i];
        samp.fill(0);
        samp[D3DSAMP_ADDRESSU] = samp[D3DSAMP_ADDRESSV] = samp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[D3DSAMP_MAGFILTER] = samp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        samp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (D3DMATRIX* m : {&FWorld, &FView, &FProjection}) {
        *m = {};
        for (int i = 0; i < 4; ++i)
            m->m[i][i] = 1;
    }
}

// Reserves the budget, then makes the CPU copy, then the backend image, as the pool requires. On
// failure the reservation is undone and Reserved is 0, so the caller can simply release the
// half-made object.
bool TDevice::CreateImage(TImage& image, bool reserve) {
    if (reserve) {
        if (!Control().Reserve(image.Bytes()))
            return false;
        image.Reserved = image.Bytes();
    }
    if (image.HasCpu())
        image.AllocateCpu();
    if (image.HasGpu()) {
        image.Gpu = FBackend->CreateImage(image.Desc);
        if (!image.Gpu) {
            Control().Unreserve(image.Reserved);
            image.Reserved = 0;
            return false;
        }
    }
    return true;
}

// Can be called on an image that was never completed: a Gpu of 0 is skipped and Reserved is then
// 0. The caller holds the device guard, since the backend call needs the context.
void TDevice::DestroyImage(TImage& image) {
    if (image.Gpu)
        FBackend->DestroyImage(image.Gpu);
    image.Gpu = 0;
    Control().Unreserve(image.Reserved);
    image.Reserved = 0;
}

// Brings the backend image up to date with the CPU copy, one dirty level at a time. It must run
// under the device guard. Render targets and system memory images lack one of the two sides and
// return at once.
void TDevice::SyncImage(TImage& image) {
    if (!image.Gpu || !image.HasCpu())
        return;
    std::lock_guard guard(image.Lock);
    for (uint32_t l = 0; l < image.Desc.Levels; ++l)
        if (image.Dirty[l]) {
            FBackend->Upload(image.Gpu, image.Desc, l, image.Levels[l].data(), image.Pitch(l), image.Slice(l));
            image.Dirty[l] = false;
        }
}

// Clears the bindings that point to a dying object. Addresses are compared as void pointers, so a
// caller must pass the pointer type the binding stores; with another base class the address could
// differ and leave a dangling binding.
void TDevice::Forget(const void* object) {
    for (auto& t : FTextures)
        if (t == object)
            t = nullptr;
    if (FTarget == object)
        FTarget = nullptr;
    if (FStream == object)
        FStream = nullptr;
    if (FShader == object)
        FShader = nullptr;
}

HRESULT TDevice::TestCooperativeLevel() {
    auto guard = Enter();
    if (HRESULT hr = Check("TestCooperativeLevel"); hr != D3D_OK)
        return hr;
    // Lost is reported before not-reset. The caller waits while it sees D3DERR_DEVICELOST and
    // calls Reset when it gets D3DERR_DEVICENOTRESET.
    if (Control().DeviceLost())
        return D3DERR_DEVICELOST;
    return Control().NeedsReset() ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT TDevice::Reset(D3DPRESENT_PARAMETERS* params) {
    auto guard = Enter();
    if (HRESULT hr = Check("Reset"); hr != D3D_OK)
        return hr;
    if (!params || !FImplicit)
        return D3DERR_INVALIDCALL;
    if (Control().DeviceLost())
        return D3DERR_DEVICELOST;
    if (!FImplicit->Build(*params))
        return D3DERR_OUTOFVIDEOMEMORY;
    // Cleared just after the new buffer exists, so a Reset that failed leaves TestCooperativeLevel
    // asking for another one.
    Control().ClearNeedsReset();
    SetDefaultStates();
    FTextures.fill(nullptr);
    FStream = nullptr;
    FShader = nullptr;
    // Build destroyed the old back buffer surface, and Forget cleared FTarget if it was bound. The
    // new surface is therefore bound here, with a viewport covering it.
    FTarget = FImplicit->BackBuffer;
    FViewport = {0, 0, FImplicit->Params.BackBufferWidth, FImplicit->Params.BackBufferHeight, 0, 1};
    return D3D_OK;
}

HRESULT TDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateAdditionalSwapChain"); hr != D3D_OK)
        return hr;
    // Additional chains have to be windowed; a full-screen request is refused.
    if (!params || !chain || !params->Windowed)
        return D3DERR_INVALIDCALL;
    if (Control().DeviceLost())
        return D3DERR_DEVICELOST;
    auto* created = new TSwapChain(this, true);
    if (!created->Build(*params)) {
        // This is the last reference, so the chain is deleted and gives back the device reference
        // its constructor took.
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *chain = created;
    return D3D_OK;
}

HRESULT TDevice::GetSwapChain(uint32_t index, IDirect3DSwapChain9** chain) {
    if (index != 0 || !chain || !FImplicit)
        return D3DERR_INVALIDCALL;
    FImplicit->AddRef();
    *chain = FImplicit;
    return D3D_OK;
}

HRESULT TDevice::Present(const RECT* source, const RECT* dest, HWND override, const void* dirty) {
    if (!FImplicit)
        return D3DERR_INVALIDCALL;
    return FImplicit->Present(source, dest, override, dirty, 0);
}

HRESULT TSwapChain::Present(const RECT* source, const RECT* dest, HWND override, const void*, uint32_t) {
    auto guard = FDevice->Enter();
    if (HRESULT hr = FDevice->Check("Present"); hr != D3D_OK)
        return hr;
    if (FDevice->Control().DeviceLost())
        return D3DERR_DEVICELOST;
    if (!Buffer)
        return D3DERR_INVALIDCALL;
    RECT s = source ? *source : RECT{0, 0, int32_t(Params.BackBufferWidth), int32_t(Params.BackBufferHeight)};
    // The source is clipped to the back buffer rather than refused. With an 800x600 buffer, a
    // rectangle from -10, 0 to 900, 600 becomes 0, 0 to 800, 600; one that is empty after clipping
    // is an invalid call.
    s.Left = std::max(s.Left, 0);
    s.Top = std::max(s.Top, 0);
    s.Right = std::min(s.Right, int32_t(Params.BackBufferWidth));
    s.Bottom = std::min(s.Bottom, int32_t(Params.BackBufferHeight));
    if (s.Left >= s.Right || s.Top >= s.Bottom)
        return D3DERR_INVALIDCALL;
    IPresentSink* sink = FDevice->Sink();
    if (!sink) {
        FDevice->Backend().Finish(); // a presented frame is complete
        return D3D_OK;
    }
    int32_t w = s.Right - s.Left, h = s.Bottom - s.Top;
    // One 32-bit value per pixel fits because Build allows just two back buffer formats, both of 4
    // bytes, which also makes the row pitch w * 4.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    FDevice->Backend().ReadBack(Buffer->Gpu, Buffer->Desc, s, reinterpret_cast<uint8_t*>(pixels.data()), w * 4);
    // The X byte of this format carries no alpha, so whatever the backend left there is replaced
    // by 0xFF, and the sink gets opaque pixels.
    if (Buffer->Desc.Format == D3DFMT_X8R8G8B8)
        for (uint32_t& p : pixels)
            p |= 0xFF000000u;
    RECT d = dest ? *dest : RECT{0, 0, w, h};
    // The window passed to this call wins over the one in Params. The sink runs with the device
    // lock held, so other threads wait for the device until it returns, and the pixels are gone
    // after the call.
    sink->PresentFrame(override ? override : Params.hDeviceWindow, d, pixels.data(), w, h);
    return D3D_OK;
}

HRESULT TDevice::GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) {
    if (chain != 0 || !FImplicit)
        return D3DERR_INVALIDCALL;
    return FImplicit->GetBackBuffer(index, type, surface);
}

HRESULT TDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                               D3DPOOL pool, IDirect3DTexture9** texture, void*) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateTexture"); hr != D3D_OK)
        return hr;
    bool target = usage & D3DUSAGE_RENDERTARGET;
    // Render targets must be in D3DPOOL_DEFAULT with 4 bytes per pixel, and other textures must
    // not be, as they need a CPU copy for LockRect. System memory is left to
    // CreateOffscreenPlainSurface.
    if (!texture || width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytes(format) == 0 ||
        (target && (pool != D3DPOOL_DEFAULT || FormatBytes(format) != 4)) || (!target && pool == D3DPOOL_DEFAULT) ||
        pool == D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    // A managed texture can still be created while the device is lost; a render target cannot.
    if (target && Control().DeviceLost())
        return D3DERR_DEVICELOST;
    uint32_t chain = FullChain(width, height, 1);
    auto* created = new TTexture(this);
    created->Image.Pool = pool;
    // Targets get a single level. Otherwise 0 asks for the full chain and larger requests are cut
    // to it: a 64x16 texture has a chain of 7, so levels 0 and 10 both give 7, and 3 stays 3.
    created->Image.Desc = {target ? TImageType::Target : TImageType::Texture2D,         format, width, height, 1,
                           target ? 1 : (levels == 0 ? chain : std::min(levels, chain))};
    created->Surfaces.assign(created->Image.Desc.Levels, nullptr);
    if (!CreateImage(created->Image, true)) {
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT TDevice::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t,
                                     D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateVolumeTexture"); hr != D3D_OK)
        return hr;
    // A volume's sides are limited to 256, as in MaxVolumeExtent, and its pool must be managed so
    // that LockBox has a CPU copy to point into.
    if (!texture || width == 0 || height == 0 || depth == 0 || std::max({width, height, depth}) > 256 ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_L8) || pool != D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    uint32_t chain = FullChain(width, height, depth);
    auto* created = new TVolumeTexture(this);
    created->Image.Pool = pool;
    created->Image.Desc = {
        TImageType::Volume, format, width, height, depth, levels == 0 ? chain : std::min(levels, chain)};
    if (!CreateImage(created->Image, true)) {
        created->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT TDevice::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                    void*) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateVertexBuffer"); hr != D3D_OK)
        return hr;
    // One buffer is limited to 64 << 20 = 67108864 bytes.
    if (!buffer || length == 0 || length > (64u << 20) || pool == D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    // Reserved before the object is made, so a refusal needs no cleanup. Once Reserved is set
    // below, the buffer's destructor gives the bytes back.
    if (!Control().Reserve(length))
        return D3DERR_OUTOFVIDEOMEMORY;
    auto* created = new TVertexBuffer(this);
    created->Reserved = length;
    created->Data.assign(length, 0);
    *buffer = created;
    return D3D_OK;
}

HRESULT TDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DSurface9** surface, void*) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateOffscreenPlainSurface"); hr != D3D_OK)
        return hr;
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytes(format) == 0 ||
        pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    auto image = std::make_unique<TImage>();
    image->Pool = pool;
    image->Desc = {TImageType::Texture2D, format, width, height, 1, 1};
    // The result needs no test: with no reservation and a system memory pool, CreateImage just
    // allocates the CPU copy and returns true.
    CreateImage(*image, false);
    *surface = new TSurface(this, std::move(image));
    return D3D_OK;
}

HRESULT TDevice::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
    auto guard = Enter();
    if (HRESULT hr = Check("GetRenderTargetData"); hr != D3D_OK)
        return hr;
    // The interface pointers are cast without a check, so they have to be surfaces made by this
    // code. The same holds for textures, buffers and shaders given to the Set methods.
    auto* s = static_cast<TSurface*>(target);
    auto* d = static_cast<TSurface*>(dest);
    // Source and destination must match in size and bytes per pixel, because the rows are copied
    // into the CPU copy as they are, without scaling or conversion.
    if (!s || !d || !s->IsTarget() || d->Image->Pool != D3DPOOL_SYSTEMMEM ||
        s->Image->Desc.Width != d->Image->Desc.Width || s->Image->Desc.Height != d->Image->Desc.Height ||
        FormatBytes(s->Image->Desc.Format) != FormatBytes(d->Image->Desc.Format))
        return D3DERR_INVALIDCALL;
    TImage& out = *d->Image;
    std::lock_guard lock(out.Lock);
    RECT whole{0, 0, int32_t(out.Desc.Width), int32_t(out.Desc.Height)};
    FBackend->ReadBack(s->Image->Gpu, s->Image->Desc, whole, out.Levels[0].data(), out.Pitch(0));
    if (s->Image->Desc.Format == D3DFMT_X8R8G8B8)
        for (size_t i = 3; i < out.Levels[0].size(); i += 4)
            out.Levels[0][i] = 0xFF;
    return D3D_OK;
}

HRESULT TDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                             const RECT* destRect, uint32_t) {
    auto guard = Enter();
    if (HRESULT hr = Check("StretchRect"); hr != D3D_OK)
        return hr;
    auto* s = static_cast<TSurface*>(source);
    auto* d = static_cast<TSurface*>(dest);
    if (!s || !d || !s->IsTarget() || !d->IsTarget())
        return D3DERR_INVALIDCALL;
    auto whole = [](TSurface* x) { return RECT{0, 0, int32_t(x->Image->Desc.Width), int32_t(x->Image->Desc.Height)}; };
    RECT sr = sourceRect ? *sourceRect : whole(s);
    RECT dr = destRect ? *destRect : whole(d);
    auto inside = [](const RECT& r, const RECT& bounds) {
        return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom && r.Right <= bounds.Right &&
               r.Bottom <= bounds.Bottom;
    };
    // Unlike Present, rectangles that reach outside a surface are refused, not clipped, since
    // clipping one side would change the scale of the copy.
    if (!inside(sr, whole(s)) || !inside(dr, whole(d)))
        return D3DERR_INVALIDCALL;
    FBackend->Blit(s->Image->Gpu, sr, d->Image->Gpu, dr);
    return D3D_OK;
}

HRESULT TDevice::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetRenderTarget"); hr != D3D_OK)
        return hr;
    auto* s = static_cast<TSurface*>(surface);
    if (index != 0 || !s || !s->IsTarget())
        return D3DERR_INVALIDCALL;
    FTarget = s;
    // Binding a target resets the viewport to cover it, as in Direct3D, so a caller who wants a
    // smaller viewport must set it after this call. It also keeps a viewport from a larger target
    // from reaching past this one.
    FViewport = {0, 0, s->Image->Desc.Width, s->Image->Desc.Height, 0, 1};
    return D3D_OK;
}

HRESULT TDevice::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
    auto guard = Enter();
    if (index != 0 || !surface || !FTarget)
        return D3DERR_INVALIDCALL;
    FTarget->AddRef();
    *surface = FTarget;
    return D3D_OK;
}

HRESULT TDevice::BeginScene() {
    auto guard = Enter();
    if (HRESULT hr = Check("BeginScene"); hr != D3D_OK)
        return hr;
    // The flag enforces the pairing of BeginScene and EndScene. Clear and DrawPrimitive do not
    // look at it.
    if (FInScene)
        return D3DERR_INVALIDCALL;
    FInScene = true;
    return D3D_OK;
}

HRESULT TDevice::EndScene() {
    auto guard = Enter();
    if (HRESULT hr = Check("EndScene"); hr != D3D_OK)
        return hr;
    if (!FInScene)
        return D3DERR_INVALIDCALL;
    FInScene = false;
    return D3D_OK;
}

HRESULT TDevice::Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t color, float, uint32_t) {
    auto guard = Enter();
    if (HRESULT hr = Check("Clear"); hr != D3D_OK)
        return hr;
    if (!FTarget || (count > 0 && !rects))
        return D3DERR_INVALIDCALL;
    if (!(flags & D3DCLEAR_TARGET))
        return D3D_OK; // no depth buffer: nothing else to clear
    RECT view{int32_t(FViewport.X), int32_t(FViewport.Y), int32_t(FViewport.X + FViewport.Width),
              int32_t(FViewport.Y + FViewport.Height)};
    // Rectangles are clipped to the viewport, and what ends up empty is skipped. With a viewport
    // of 0, 0 to 100, 100, a rectangle from 50, 50 to 200, 80 clears 50, 50 to 100, 80.
    auto clearClipped = [&](const RECT& r) {
        RECT c{std::max(r.Left, view.Left), std::max(r.Top, view.Top), std::min(r.Right, view.Right),
               std::min(r.Bottom, view.Bottom)};
        if (c.Left < c.Right && c.Top < c.Bottom)
            FBackend->Clear(FTarget->Image->Gpu, c, color);
    };
    // No rectangles means the whole viewport, which need not be the whole target.
    if (count == 0)
        clearClipped(view);
    for (uint32_t i = 0; i < count; ++i)
        clearClipped(rects[i]);
    return D3D_OK;
}

HRESULT TDevice::SetViewport(const D3DVIEWPORT9* viewport) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetViewport"); hr != D3D_OK)
        return hr;
    if (!viewport || !FTarget || viewport->Width == 0 || viewport->Height == 0 ||
        viewport->X + viewport->Width > FTarget->Image->Desc.Width ||
        viewport->Y + viewport->Height > FTarget->Image->Desc.Height)
        return D3DERR_INVALIDCALL;
    FViewport = *viewport;
    return D3D_OK;
}

HRESULT TDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetTransform"); hr != D3D_OK)
        return hr;
    D3DMATRIX* target = state == D3DTS_WORLD        ? &FWorld
                        : state == D3DTS_VIEW       ? &FView
                        : state == D3DTS_PROJECTION ? &FProjection
                                                    : nullptr;
    if (!target || !matrix)
        return D3DERR_INVALIDCALL;
    *target = *matrix;
    return D3D_OK;
}

HRESULT TDevice::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetRenderState"); hr != D3D_OK)
        return hr;
    // Only the index is checked, to stay inside the array. Values are stored as given, and the
    // backend gets them with the next draw.
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    FStates[state] = value;
    return D3D_OK;
}

HRESULT TDevice::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetTexture"); hr != D3D_OK)
        return hr;
    if (stage >= kMaxStages)
        return D3DERR_INVALIDCALL;
    // No reference is taken, and null unbinds the stage. The pointer stays valid because the
    // texture's destructor calls Forget.
    FTextures[stage] = texture;
    return D3D_OK;
}

HRESULT TDevice::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetTextureStageState"); hr != D3D_OK)
        return hr;
    if (stage >= kMaxStages || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    FTss[stage][type] = value;
    return D3D_OK;
}

HRESULT TDevice::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetSamplerState"); hr != D3D_OK)
        return hr;
    if (sampler >= kMaxStages || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    FSamp[sampler][type] = value;
    return D3D_OK;
}

HRESULT TDevice::SetFVF(uint32_t fvf) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetFVF"); hr != D3D_OK)
        return hr;
    // A vertex must have an untransformed position and may add a diffuse colour and up to 8
    // texture coordinate sets. Other components are refused because FillDrawCall computes the
    // vertex size from just these.
    if ((fvf & ~(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK)) || !(fvf & D3DFVF_XYZ) ||
        ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8)
        return D3DERR_INVALIDCALL;
    FFvf = fvf;
    return D3D_OK;
}

HRESULT TDevice::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetStreamSource"); hr != D3D_OK)
        return hr;
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    FStream = static_cast<TVertexBuffer*>(buffer);
    // Offset and stride are stored unchecked, as the range also depends on the FVF and the vertex
    // count. FillDrawCall tests them together at each draw.
    FStreamOffset = offset;
    FStreamStride = stride;
    return D3D_OK;
}

// Vertices needed for a number of primitives: 4 triangles take 12 as a list but 6 as a strip or
// fan. An unknown type gives 0, which FillDrawCall refuses.
uint32_t VertexCount(D3DPRIMITIVETYPE type, uint32_t primitives) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

// Row by column product stored row after row. Direct3D multiplies row vectors from the left, so
// the matrix applied first stands first: world, then view, then projection.
std::array<float, 16> Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    std::array<float, 16> out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                out[size_t(i * 4 + j)] += a.m[i][k] * b.m[k][j];
    return out;
}

// Gathers the device state into one call for the backend, or returns false when the state cannot
// be drawn. Constants, render states and vertices are passed as pointers into device memory, so
// the call is valid just while the guard is held.
bool TDevice::FillDrawCall(TDrawCall& call, D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
    uint32_t vertices = VertexCount(type, primitiveCount);
    uint32_t texCount = (FFvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Smallest vertex size the FVF implies: 12 bytes of position, 4 of colour and 8 per coordinate
    // set, so position, diffuse and one set give 24. A larger stream stride is fine, the rest
    // being padding.
    uint32_t stride = 12 + ((FFvf & D3DFVF_DIFFUSE) ? 4 : 0) + 8 * texCount;
    if (!FTarget || !FStream || FFvf == 0 || vertices == 0 || FStreamStride < stride)
        return false;
    // Computed in 64 bits so that large offsets do not wrap. With stride 24, start vertex 4 and 2
    // listed triangles, the first byte is 96 and the end 96 + 5 * 24 + 24 = 240, which the buffer
    // must hold. The last vertex needs just its own size, not a full stride.
    uint64_t first = uint64_t(FStreamOffset) + uint64_t(startVertex) * FStreamStride;
    uint64_t end = first + uint64_t(vertices - 1) * FStreamStride + stride;
    if (end > FStream->Data.size())
        return false;
    call.Target = FTarget->Image->Gpu;
    call.TargetFormat = FTarget->Image->Desc.Format;
    call.Viewport = FViewport;
    D3DMATRIX wv;
    std::array<float, 16> m = Multiply(FWorld, FView);
    std::memcpy(wv.m, m.data(), sizeof wv.m);
    call.Transform = Multiply(wv, FProjection);
    call.RenderStates = FStates.data();
    for (uint32_t i = 0; i < kMaxStages; ++i) {
        TStageBinding& b = call.Stages[i];
        b.Tss = FTss[i];
        b.Samp = FSamp[i];
        TImage* image = nullptr;
        // A stage can hold a 2D or a volume texture behind the same base pointer, so the type is
        // found at run time. An empty stage passes both casts as null and keeps its states without
        // an image.
        if (auto* t = dynamic_cast<TTexture*>(FTextures[i]))
            image = &t->Image;
        else if (auto* v = dynamic_cast<TVolumeTexture*>(FTextures[i]))
            image = &v->Image;
        if (!image)
            continue;
        // This is where changes made through LockRect or LockBox reach the backend, before the
        // image is used by the draw.
        SyncImage(*image);
        b.Image = image->Gpu;
        b.Type = image->Desc.Type;
        b.Format = image->Desc.Format;
        b.Levels = image->Desc.Levels;
    }
    call.Fvf = FFvf;
    call.Vertices = FStream->Data.data() + first;
    call.Stride = FStreamStride;
    call.VertexCount = vertices;
    call.Primitive = type;
    call.PixelShader = FShader ? FShader->Gpu : 0;
    call.PixelConstants = FPSConstants.data();
    return true;
}

HRESULT TDevice::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
    auto guard = Enter();
    if (HRESULT hr = Check("DrawPrimitive"); hr != D3D_OK)
        return hr;
    TDrawCall call;
    if (!FillDrawCall(call, type, startVertex, primitiveCount))
        return D3DERR_INVALIDCALL;
    FBackend->Draw(call);
    return D3D_OK;
}

HRESULT TDevice::CreateVertexShader(const uint32_t*, IDirect3DVertexShader9**) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreateVertexShader"); hr != D3D_OK)
        return hr;
    return D3DERR_INVALIDCALL;
}

HRESULT TDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetVertexShader"); hr != D3D_OK)
        return hr;
    // Setting null succeeds because it asks for the fixed vertex path, the one path there is here;
    // FillDrawCall sends the combined matrix instead of a vertex shader.
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT TDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetVertexShaderConstantF"); hr != D3D_OK)
        return hr;
    if (!data || start > 256 || vectorCount > 256 - start)
        return D3DERR_INVALIDCALL;
    std::copy_n(data, vectorCount * 4, FVSConstants.begin() + start * 4);
    return D3D_OK;
}

HRESULT TDevice::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) {
    auto guard = Enter();
    if (HRESULT hr = Check("CreatePixelShader"); hr != D3D_OK)
        return hr;
    if (!function || !shader)
        return D3DERR_INVALIDCALL;
    auto* created = new TPixelShader(this);
    std::string error;
    // The backend sees a program just after it has parsed. If either step fails, the reason goes
    // to the control as a note and the shader is released with Gpu still 0.
    if (!ParsePixelShader({function, kPSMaxTokens}, created->Program, error) ||
        !(created->Gpu = FBackend->CreatePixelShader(created->Program))) {
        Control().Note("CreatePixelShader refused: " + error);
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    *shader = created;
    return D3D_OK;
}

HRESULT TDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetPixelShader"); hr != D3D_OK)
        return hr;
    FShader = static_cast<TPixelShader*>(shader);
    return D3D_OK;
}

HRESULT TDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) {
    auto guard = Enter();
    if (HRESULT hr = Check("SetPixelShaderConstantF"); hr != D3D_OK)
        return hr;
    // Testing start first keeps 32 - start from wrapping. Start 30 allows 2 vectors, copied to
    // floats 120 to 127 of the array's 128.
    if (!data || start > 32 || vectorCount > 32 - start)
        return D3DERR_INVALIDCALL;
    std::copy_n(data, vectorCount * 4, FPSConstants.begin() + start * 4);
    return D3D_OK;
}

// Process-wide choice of backend, control and sink, set by SelectDirect3DBackend and read by
// Direct3DCreate9, each under Lock so that the three are seen together.
struct TProcessBackend {
    std::mutex Lock;
    TD3DBackend Kind = TD3DBackend::OpenGL;
    std::shared_ptr<TD3DControl> Control;
    IPresentSink* Sink = nullptr;
};

TProcessBackend& ProcessBackend() {
    static TProcessBackend backend;
    return backend;
}

} // namespace

// Returns null when OpenGL is asked for but cannot be used, so callers learn it here rather than
// at CreateDevice. The returned object carries one reference, owned by the caller.
IDirect3D9* CreateDirect3D9(TD3DBackend backend, std::shared_ptr<TD3DControl> control, IPresentSink* sink) {
    if (backend == TD3DBackend::OpenGL && !OpenGLUnavailableReason().empty())
        return nullptr;
    return new TDirect3D(backend, std::move(control), sink);
}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    TProcessBackend& p = ProcessBackend();
    std::lock_guard guard(p.Lock);
    return CreateDirect3D9(p.Kind, p.Control, p.Sink);
}

// Affects later Direct3DCreate9 calls; objects that already exist keep the backend, control and
// sink they were made with. The control given here is shared by the objects created afterwards,
// while a null one gives each its own.
void SelectDirect3DBackend(TD3DBackend backend, std::shared_ptr<TD3DControl> control, IPresentSink* sink) {
    TProcessBackend& p = ProcessBackend();
    std::lock_guard guard(p.Lock);
    p.Kind = backend;
    p.Control = std::move(control);
    p.Sink = sink;
}

bool IsCompositionEnabled() {
    return true;
}

} // namespace win::d3d
