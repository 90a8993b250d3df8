// A Direct3D 9-shaped device API: the calls the renderer makes, with Direct3D 9's published
// constants and result codes, over our own implementations (OpenGL through EGL, and a recording
// fake for logic tests). Objects are reference counted: AddRef and Release return the new count,
// and every object made by a device holds a reference on that device.
#pragma once

#include "platform/winUser.h"

#include <cstdint>
#include <string>

namespace win::d3d {

using HRESULT = int32_t;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017C);
constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = int32_t(0x88760869);
constexpr HRESULT D3DERR_NOTAVAILABLE = int32_t(0x8876086A);
constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x8876086C);

// Failure codes have the top bit set, so as signed numbers they are below 0: 0x8876086C becomes
// -2005530516, while D3D_OK is 0.
inline bool Failed(HRESULT hr) {
    return hr < 0;
}

constexpr uint32_t D3D_SDK_VERSION = 32;

// The letters name the channels from the highest bit down, so an A8R8G8B8 pixel is 0xAARRGGBB,
// which a little-endian machine stores as blue, green, red, alpha. X bits carry no alpha.
enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A8 = 28,
    D3DFMT_L8 = 50,
};

// Bytes per pixel of the formats the device offers; 0 for any other.
uint32_t FormatBytes(D3DFORMAT format);

// In Direct3D 9, DEFAULT objects must be released before Reset, while MANAGED and SYSTEMMEM ones
// survive it, so the pool chosen at creation decides what a lost device costs the caller.
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VOLUMETEXTURE = 4 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_COPY = 3 };

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;

constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;

// Vertex layout bits: position, diffuse, then texture coordinate pairs.
constexpr uint32_t D3DFVF_XYZ = 0x002;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
// The pair count sits in bits 8 to 11: position, diffuse and two pairs make 0x002 | 0x040 | 0x200
// = 0x242, a vertex of 12 + 4 + 16 = 32 bytes when a pair is two floats.
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t D3DFVF_TEX(uint32_t n) {
    return n << D3DFVF_TEXCOUNT_SHIFT;
}

// Draw calls count primitives, not vertices: two triangles take 6 vertices as a list but 4 as a
// strip or a fan; three lines take 6 as a list and 4 as a strip.
enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_LIGHTING = 137,
    D3DRS_BLENDOP = 171,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// One above the highest state, 209, so an array of this size can be indexed by the state itself,
// with the gaps left unused. Adding a higher state means raising this too.
constexpr uint32_t D3DRS_COUNT = 210;

// With ADD, the result is source * source factor + destination * destination factor. SRCALPHA with
// INVSRCALPHA at alpha 0.25 gives a quarter of the source and three quarters of the destination.
enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DBLENDOP : uint32_t { D3DBLENDOP_ADD = 1, D3DBLENDOP_MAX = 5 };
// Names the winding that is dropped, not the one that is kept: CCW discards triangles whose
// vertices run counterclockwise on screen.
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DFILLMODE : uint32_t { D3DFILL_SOLID = 3 };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
};
constexpr uint32_t D3DTSS_COUNT = 12;

// A stage combines its two arguments and hands the result on as D3DTA_CURRENT; the first stage
// whose COLOROP is DISABLE ends the chain. MODULATE multiplies: 0.5 and 0.5 give 0.25.
enum D3DTEXTUREOP : uint32_t { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
constexpr uint32_t D3DTA_DIFFUSE = 0;
// At stage 0, which has no stage before it, this reads the diffuse colour.
constexpr uint32_t D3DTA_CURRENT = 1;
constexpr uint32_t D3DTA_TEXTURE = 2;

enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // State values are integers, so the float goes in as its bit pattern and must not be
    // converted: a bias of -1.0 is 0xBF800000.
    D3DSAMP_MIPMAPLODBIAS = 8, // the float's bits
    D3DSAMP_MAXANISOTROPY = 10,
};
constexpr uint32_t D3DSAMP_COUNT = 11;

// For coordinate 1.25, WRAP reads at 0.25, MIRROR at 0.75 and CLAMP at the edge, 1.0.
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };
enum D3DTEXTUREFILTERTYPE : uint32_t {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

// Texture stages and samplers the device offers.
constexpr uint32_t kMaxStages = 8;

constexpr uint32_t D3DPRASTERCAPS_MIPMAPLODBIAS = 0x00002000;
constexpr uint32_t D3DPRASTERCAPS_ANISOTROPY = 0x00020000;

struct D3DBOX {
    uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

// Row y starts y * Pitch bytes past pBits. Pitch may exceed the width times the pixel size, so a
// copy must step by Pitch and not treat the rows as one block.
struct D3DLOCKED_RECT {
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

struct D3DLOCKED_BOX {
    int32_t RowPitch = 0;
    int32_t SlicePitch = 0;
    void* pBits = nullptr;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct D3DDISPLAYMODE {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DVIEWPORT9 {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 1;
};

// Row-major, row vectors.
struct D3DMATRIX {
    // Indexed [row][column]. A translation sits in m[3][0] to m[3][2], since x' = x * m[0][0] + y
    // * m[1][0] + z * m[2][0] + m[3][0]. Starts as all zeros, not as the identity.
    float m[4][4] = {};
};

using win::HMONITOR;
using win::HWND;
using win::RECT;

// CreateDevice and Reset take this through a non-const pointer, so a device can write back what it
// chose; in Direct3D 9 a zero back buffer size in windowed mode means the window's client size.
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0;
    // Direct3D 9 accepts source and destination rectangles in Present only with COPY, which in
    // turn allows a single back buffer.
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_COPY;
    HWND hDeviceWindow = nullptr;
    bool Windowed = true;
    bool EnableAutoDepthStencil = false;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    uint32_t AdapterOrdinal = 0;
    uint32_t RasterCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxVolumeExtent = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t PixelShaderVersion = 0;
};

struct D3DADAPTER_IDENTIFIER9 {
    std::string Driver;
    std::string Description;
    std::string DeviceName;
    uint64_t DriverVersion = 0;
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    uint32_t SubSysId = 0;
    uint32_t Revision = 0;
    uint32_t WHQLLevel = 0;
};

// The root of every object: AddRef and Release return the new count; the last Release frees it.
class IUnknown9 {
public:
    IUnknown9(const IUnknown9&) = delete;
    IUnknown9& operator=(const IUnknown9&) = delete;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    IUnknown9() = default;
    // Protected, so outside code cannot delete an object that others still count on; Release is
    // the way to give it up.
    virtual ~IUnknown9() = default;
};

class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown9 {
public:
    // By COM convention the returned pointer carries a reference of its own, which the caller must
    // Release. The same convention covers the other getters and creators that hand out an object.
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // In Direct3D 9 a nullptr rect means the whole surface. A successful lock needs its
    // UnlockRect, after which pBits must not be used.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual uint32_t GetLevelCount() = 0;
    virtual void PreLoad() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) = 0;
    virtual HRESULT UnlockBox(uint32_t level) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // offset and size are in bytes; in Direct3D 9, 0 for both locks the whole buffer.
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
};

class IDirect3DPixelShader9 : public IDirect3DResource9 {};
class IDirect3DVertexShader9 : public IDirect3DResource9 {};

class IDirect3DSwapChain9 : public IDirect3DResource9 {
public:
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND override, const void* dirty, uint32_t flags) = 0;
    virtual HRESULT GetBackBuffer(uint32_t index, uint32_t type, IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) = 0;
};

// Drawing is stateful: targets, textures, states and streams set here stay in force until changed,
// and DrawPrimitive uses whatever is current, so code that shares a device must set the states it
// depends on.
class IDirect3DDevice9 : public IUnknown9 {
public:
    // Tells the caller what to do next: go on at D3D_OK, wait at D3DERR_DEVICELOST, or release
    // DEFAULT objects and call Reset at D3DERR_DEVICENOTRESET.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) = 0;
    virtual HRESULT GetSwapChain(uint32_t index, IDirect3DSwapChain9** chain) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND override, const void* dirty) = 0;
    virtual HRESULT GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) = 0;

    // In Direct3D 9, levels 0 asks for the full mip chain: 256 by 64 gives 9 levels, the longer
    // side halving from 256 down to 1.
    virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                        uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DVolumeTexture9** texture, void* shared) = 0;
    virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, void* shared) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, void* shared) = 0;
    // Reads rendered pixels back to memory. Direct3D 9 wants dest in D3DPOOL_SYSTEMMEM, with the
    // size and format of target.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    // Copies without filtering (nearest texel); nullptr rectangles mean the whole surface.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, uint32_t filter) = 0;

    virtual HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // In Direct3D 9, count 0 with nullptr rects clears the whole viewport.
    virtual HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
    virtual HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) = 0;
    virtual HRESULT SetFVF(uint32_t fvf) = 0;
    virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                    uint32_t stride) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) = 0;

    // No vertex shaders are offered: creation answers D3DERR_INVALIDCALL; nullptr may be bound.
    virtual HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    // vectorCount counts groups of four floats: 3 reads 12 floats from data and fills registers
    // start to start + 2.
    virtual HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) = 0;
    // A shader model 2.0 token stream; unknown tokens answer D3DERR_INVALIDCALL.
    virtual HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) = 0;
    // nullptr returns to the fixed pipeline.
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vectorCount) = 0;
};

class IDirect3D9 : public IUnknown9 {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HMONITOR GetAdapterMonitor(uint32_t adapter) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Where Present hands the pixels of its source rectangle: the window layer in a real run, a
// memory frame sink in tests. pixels are A8R8G8B8 rows, top row first.
class IPresentSink {
public:
    // A sink is not reference counted, unlike the objects above; the public destructor lets an
    // owner delete it through this type.
    virtual ~IPresentSink() = default;
    // No pitch is passed, so rows follow each other width pixels apart: pixel (x, y) is pixels[y *
    // width + x].
    virtual void PresentFrame(HWND window, const RECT& dest, const uint32_t* pixels, int32_t width, int32_t height) = 0;
};

// Whether exclusive full-screen mode may be granted; never on Linux (composition answers "on").
bool IsCompositionEnabled();

} // namespace win::d3d
