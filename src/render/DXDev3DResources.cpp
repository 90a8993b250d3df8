// The device objects of the Direct3D 9 layer (textures, volume textures, surfaces, vertex lists,
// shaders) and the renderer operations that make them or draw with them.
#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "render/DXDev3D.h"

#include <cstring>

using namespace win::d3d;

namespace {

// The table is indexed by the kind's value, so its order has to follow the kind constants.
// kTexPicture16 is the highest kind and takes the last entry, D3DFMT_R5G6B5; a new kind needs both
// a table entry and a wider assertion.
D3DFORMAT KindFormat(uint8_t kind) {
    static constexpr D3DFORMAT kFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_L8,
                                             D3DFMT_R5G6B5};
    ZV_ASSERT_MSG(kind <= kTexPicture16, "Unknown texture kind");
    return kFormats[kind];
}

// The answer picks usage and memory pool in CreateTexture and the surface class in GetSurface, so
// a new target kind has to be added here to get both.
bool IsTargetKind(uint8_t kind) {
    return kind == kTexTarget || kind == kTexTargetAlpha;
}

// Formats that differ only in whether the top bits count as alpha share one pixel format, because
// their colour bits lie in the same places. A8 and L8 share one as well, both holding a single
// byte per pixel.
TCommonPixelFormat* PixelFormatOf(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return PixelFormatA8R8G8B8;
    case D3DFMT_R5G6B5:
        return PixelFormatR5G6B5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return PixelFormatX1R5G5B5;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return PixelFormatA8;
    default:
        ZV_ASSERT_MSG(false, "Surface format without pixel format");
    }
}

// Leaves the store's list under the device lock.
void LeaveStore(TDevStore*& store, TList* TDevStore::*list, TRefObject* object) {
    std::lock_guard guard(DeviceLock());
    // The list may already be gone while the store still exists, so both are tested. The caller's
    // own pointer is cleared afterwards, which makes a second call do nothing.
    if (store && store->*list)
        (store->*list)->Remove(object);
    store = nullptr;
}

// Rows are stepped by pitch and not by width, because Direct3D may pad each row. With a pitch of
// 256, row 3 starts 768 bytes in. The product is formed in ptrdiff_t so that a large surface does
// not overflow 32 bits, and a negative row count gives an empty list.
TScanLines RowsAt(void* bits, int32_t pitch, int32_t rows) {
    TScanLines lines(size_t(std::max(0, rows)));
    for (int32_t i = 0; i < rows; ++i)
        lines[size_t(i)] = static_cast<uint8_t*>(bits) + ptrdiff_t(i) * pitch;
    return lines;
}

// Does no range check of its own: the caller must pass a mode up to kAddressMirror, as BindStage
// does by testing first.
D3DTEXTUREADDRESS AddressOf(uint8_t mode) {
    static constexpr D3DTEXTUREADDRESS kModes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR};
    return kModes[mode];
}

} // namespace

// --- renderer: creation ---

T3DTexture* T3DRenderer9::CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipmapped) {
    D3DFORMAT format = KindFormat(kind);
    auto* texture = New<T3DTexture9>();
    bool ok = DeviceCall([&](IDirect3DDevice9* device) {
        bool target = IsTargetKind(kind);
        // Zero levels asks Direct3D for the whole mipmap chain, so a 256 x 256 texture gets 9
        // levels down to 1 x 1. Render targets, and devices without anisotropic filtering, get the
        // single full-size level whatever the caller wished.
        uint32_t levels = !target && mipmapped && AnisotropySupported ? 0 : 1;
        // Direct3D 9 accepts render target usage only in the default pool. Other textures go to
        // the managed pool, where the runtime keeps a copy and restores them after a device reset.
        HRESULT hr =
            device->CreateTexture(uint32_t(width), uint32_t(height), levels, target ? D3DUSAGE_RENDERTARGET : 0, format,
                                  target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, texture->Texture.Receive(), nullptr);
        texture->LastResult = DxResultState(hr, texture->State);
        return Dx(hr);
    });
    // The object joins the store only after the device has accepted it, so a failure needs no more
    // than freeing the wrapper.
    if (!ok) {
        Free(texture);
        return nullptr;
    }
    texture->Kind = kind;
    texture->Renderer = this;
    texture->Store = Store;
    // Dispose takes the texture off this list again through LeaveStore, which relies on the Store
    // field set just before.
    Store->Textures->Add(texture);
    return texture;
}

TVolumeTexture* T3DRenderer9::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth) {
    auto* texture = New<TVolumeTexture9>();
    bool ok = DeviceCall([&](IDirect3DDevice9* device) {
        // Volume textures have one level and a fixed 32-bit format; LockBox depends on that format
        // when it describes its view as A8R8G8B8.
        return Dx(device->CreateVolumeTexture(uint32_t(width), uint32_t(height), uint32_t(depth), 1, 0, D3DFMT_A8R8G8B8,
                                              D3DPOOL_MANAGED, texture->Texture.Receive(), nullptr));
    });
    if (!ok) {
        Free(texture);
        return nullptr;
    }
    texture->Store = Store;
    Store->Textures->Add(texture);
    return texture;
}

T3DVertexList* T3DRenderer9::CreateVertexList(int32_t capacity, uint32_t format, int32_t texturePairs) {
    // Eight is the number of texture coordinate sets that a Direct3D vertex format code can
    // describe.
    ZV_ASSERT_MSG(texturePairs >= 0 && texturePairs <= 8, "Texture pair count beyond 8");
    auto* list = New<T3DVertexList9>();
    // The layout has to come before the buffer, since Stride and Fvf are computed there. For 100
    // vertices with a colour and one texture pair the stride is 24 and the buffer takes 2400
    // bytes.
    list->SetLayout(format, texturePairs);
    bool ok = DeviceCall([&](IDirect3DDevice9* device) {
        return Dx(device->CreateVertexBuffer(uint32_t(std::max(0, capacity)) * list->Stride, 0, list->Fvf,
                                             D3DPOOL_MANAGED, list->Buffer.Receive(), nullptr));
    });
    if (!ok) {
        Free(list);
        return nullptr;
    }
    list->Store = Store;
    Store->VertexLists->Add(list);
    return list;
}

// Expects a 4-byte length followed by that many bytes of shader code. Returns null when the data
// is malformed or the device refuses it; otherwise the shader is entered in the store.
T3DShader* T3DRenderer9::CreateShader(const TByteString& code, bool vertex) {
    auto bytes = code.Bytes();
    uint32_t length = 0;
    if (bytes.size() >= 4)
        std::memcpy(&length, bytes.data(), 4);
    // Needs room for the length and at least one token, a length that fits behind the prefix, and
    // whole 4-byte tokens. A 12-byte string may thus claim 8 bytes at most. Input shorter than 4
    // bytes leaves length at 0 and is turned away by the size test.
    if (bytes.size() < 8 || length > bytes.size() - 4 || length % 4 != 0) {
        WriteLogLine("CreateShader: damaged byte code");
        return nullptr;
    }
    // The code is copied into 32-bit words because Direct3D reads it as DWORD tokens, while the
    // byte string promises no such alignment.
    std::vector<uint32_t> tokens(length / 4);
    std::memcpy(tokens.data(), bytes.data() + 4, length);
    auto* shader = New<T3DShader9>();
    bool ok = DeviceCall([&](IDirect3DDevice9* device) {
        return Dx(vertex ? device->CreateVertexShader(tokens.data(), shader->VertexShader.Receive())
                         : device->CreatePixelShader(tokens.data(), shader->PixelShader.Receive()));
    });
    if (!ok) {
        Free(shader);
        return nullptr;
    }
    shader->Renewal = true;
    shader->Store = Store;
    Store->Shaders->Add(shader);
    return shader;
}

bool T3DRenderer9::CopySurface(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                               std::span<const TRect> destRects, int32_t count) {
    auto* from = dynamic_cast<T3DSurface9*>(source);
    auto* to = dynamic_cast<T3DSurface9*>(dest);
    ZV_ASSERT_MSG(from && to, "Not a Direct3D surface");
    // The shortest of the three counts wins, so a count larger than either span does not read past
    // its end.
    int32_t n = std::min({count, int32_t(sourceRects.size()), int32_t(destRects.size())});
    return DeviceCall([&](IDirect3DDevice9* device) {
        // Stops at the first failing rectangle; those before it have been copied already and stay
        // so. Source and destination sizes may differ, in which case StretchRect scales without
        // filtering.
        for (int32_t i = 0; i < n; ++i)
            if (!Dx(device->StretchRect(from->Surface.get(), &sourceRects[size_t(i)], to->Surface.get(),
                                        &destRects[size_t(i)], D3DTEXF_NONE)))
                return false;
        return true;
    });
}

// Returns a new surface that the caller has to free, or null when a step fails. The copy has no
// Owner and belongs to no texture's level list.
T3DSurface9* T3DRenderer9::CopyToSystemMemory(T3DSurface9* target) {
    ZV_ASSERT_MSG(target, "No surface to copy");
    T3DSurface9* copy = nullptr;
    DeviceCall([&](IDirect3DDevice9* device) {
        D3DSURFACE_DESC desc;
        TComRef<IDirect3DSurface9> surface;
        // GetRenderTargetData demands a system memory destination of the same size and format, so
        // both are taken from the target's own description. The wrapper is made only after all
        // three calls succeed, which leaves nothing but the local reference to release on failure.
        if (!Dx(target->Surface->GetDesc(&desc)) ||
            !Dx(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                    surface.Receive(), nullptr)) ||
            !Dx(device->GetRenderTargetData(target->Surface.get(), surface.get())))
            return false;
        copy = New<T3DSurface9>();
        copy->Surface = std::move(surface);
        copy->Renderer = this;
        return true;
    });
    return copy;
}

// --- renderer: drawing ---

bool T3DRenderer9::SetTexture(int32_t stage, TBaseTexture* texture) {
    // Chooses by the texture's real class. The filter and address fields of a plain texture are
    // not consulted here, linear and clamp being set outright; BindStage is the path that honours
    // them. Null or an unknown class unbinds the stage.
    return DeviceCall([&](IDirect3DDevice9* device) {
        auto s = uint32_t(stage);
        if (auto* volume = dynamic_cast<TVolumeTexture9*>(texture)) {
            return Dx(device->SetTexture(s, volume->Texture.get())) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP));
        }
        if (auto* plain = dynamic_cast<T3DTexture9*>(texture)) {
            return Dx(device->SetTexture(s, plain->Texture.get())) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)) &&
                   Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP));
        }
        return Dx(device->SetTexture(s, nullptr));
    });
}

namespace {

// Binds one texture of a draw with its sampler and stage settings.
bool BindStage(T3DRenderer9& r, IDirect3DDevice9* device, uint32_t s, T3DTexture9* t, uint32_t flags) {
    if (!r.Dx(device->SetTexture(s, t->Texture.get())))
        return false;
    // A mode above kAddressMirror means "leave alone": the sampler then keeps whatever an earlier
    // draw set. The filter below follows the same rule.
    if (t->AddressU <= kAddressMirror && !r.Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSU, AddressOf(t->AddressU))))
        return false;
    if (t->AddressV <= kAddressMirror && !r.Dx(device->SetSamplerState(s, D3DSAMP_ADDRESSV, AddressOf(t->AddressV))))
        return false;
    if (t->Filter <= kFilterLinear) {
        uint32_t filter = t->Filter == kFilterLinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        if (!r.Dx(device->SetSamplerState(s, D3DSAMP_MINFILTER, filter)) ||
            !r.Dx(device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter)))
            return false;
    }
    // This has to follow the filter block, because it replaces the linear minification filter set
    // there with the anisotropic one. Textures that do not qualify get mipmapping switched off, so
    // the setting of an earlier draw does not carry over.
    if (r.AnisotropySupported && t->Mipmapped && t->Filter == kFilterLinear) {
        // Direct3D takes the bias as a DWORD holding the bits of a float, so the bits are copied
        // and not converted: -1.0f is passed as 0xBF800000.
        uint32_t bias;
        std::memcpy(&bias, &t->LodBias, 4);
        if (!r.Dx(device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, uint32_t(r.Anisotropy))) ||
            !r.Dx(device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)) ||
            !r.Dx(device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC)) ||
            (r.MipBiasSupported && !r.Dx(device->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, bias))))
            return false;
    } else if (!r.Dx(device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE)))
        return false;
    // Without modulation the texture's colour is used alone. With it, the colour is multiplied by
    // D3DTA_CURRENT, which is the vertex colour at stage 0 and the result of the previous stage
    // after that.
    bool modulate = flags & kDrawModulate;
    if (!r.Dx(device->SetTextureStageState(s, D3DTSS_COLOROP, modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1)) ||
        !r.Dx(device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE)) ||
        !r.Dx(device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT)))
        return false;
    uint32_t alphaOp = D3DTOP_SELECTARG1;
    if (flags & kDrawVertexAlpha) {
        // For these targets the alpha stored in the texture is ignored and only the incoming alpha
        // counts. Other textures multiply the two, so 0.5 in the texture and 0.5 in the vertex
        // give 0.25.
        bool vertexOnly = t->Kind == kTexTarget || (t->Kind == kTexTargetAlpha && !t->Premultiplied);
        alphaOp = vertexOnly ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE;
    }
    return r.Dx(device->SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp)) &&
           r.Dx(device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE)) &&
           r.Dx(device->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT));
}

// Applies the states in the order given and stops at the first failure, leaving those already set
// in place.
bool SetStates(T3DRenderer9& r, IDirect3DDevice9* device,
               std::initializer_list<std::pair<D3DRENDERSTATETYPE, uint32_t>> states) {
    for (auto [state, value] : states)
        if (!r.Dx(device->SetRenderState(state, value)))
            return false;
    return true;
}

} // namespace

// Sets the states it depends on anew for each draw and does not restore them, so a change to one
// state here also reaches later code that relies on device state. A failure while preparing
// returns before anything is drawn.
bool T3DRenderer9::DrawPrimitives(std::span<T3DTexture* const> textures, int32_t count, T3DVertexList* list,
                                  uint32_t flags) {
    ZV_ASSERT_MSG(size_t(count) == textures.size(), "Texture count does not match the textures");
    auto* vertices = static_cast<T3DVertexList9*>(list);
    ZV_ASSERT_MSG(vertices->PrimitiveType <= kPrimTriangleFan, "Unknown primitive type");
    return DeviceCall([&](IDirect3DDevice9* device) {
        if (!Dx(device->SetFVF(vertices->Fvf)) ||
            !Dx(device->SetStreamSource(0, vertices->Buffer.get(), 0, vertices->Stride)))
            return false;
        bool premultiplied = false;
        uint32_t stages = 0;
        if (flags & kDrawTextured)
            for (int32_t i = 0; i < count; ++i)
                if (auto* t = dynamic_cast<T3DTexture9*>(textures[size_t(i)])) {
                    // One premultiplied texture is enough to make the whole draw count as
                    // premultiplied in the blend choice below.
                    premultiplied |= t->Premultiplied;
                    if (!BindStage(*this, device, uint32_t(i), t, flags))
                        return false;
                    // Holds the index after the last bound texture, not the number bound: with
                    // textures at 0 and 2 and null at 1 it ends as 3.
                    stages = uint32_t(i) + 1;
                }
        // The stage after the last one used ends the cascade, so that an untextured draw shows
        // its vertex colours and no stage of an earlier draw reads a texture that is gone.
        if (stages < kMaxStages && !Dx(device->SetTextureStageState(stages, D3DTSS_COLOROP, D3DTOP_DISABLE)))
            return false;
        // The vertex format has no normals, so with lighting on the fixed pipeline would not show
        // the vertex colours as given.
        if (!Dx(device->SetRenderState(D3DRS_LIGHTING, 0)))
            return false;
        if ((flags & kDrawModulate) &&
            !SetStates(*this, device, {{D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_FILLMODE, D3DFILL_SOLID}}))
            return false;
        // Plain alpha blending is restored first, since the cases below change only the states
        // they need and would otherwise inherit leftovers from the previous draw.
        if (!SetStates(*this, device,
                       {{D3DRS_ALPHABLENDENABLE, 1},
                        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                        {D3DRS_SEPARATEALPHABLENDENABLE, 0},
                        {D3DRS_BLENDOP, D3DBLENDOP_ADD}}))
            return false;
        bool targetPremultiplied = CurrentTarget && CurrentTarget->Owner && CurrentTarget->Owner->Premultiplied;
        bool ok = true;
        // Separate alpha keeps the coverage of a premultiplied target right: source 0.5 over
        // destination 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where the shared factors would give 0.5. A
        // premultiplied source already has its colour scaled by alpha, so its colour factor
        // becomes one to avoid scaling twice.
        if (BlendMode == kBlendMax)
            ok = Dx(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX));
        else if (BlendMode == kBlendSeparateAlpha ||
                 (BlendMode == kBlendNormal && !premultiplied && targetPremultiplied))
            ok = SetStates(*this, device,
                           {{D3DRS_SEPARATEALPHABLENDENABLE, 1},
                            {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
                            {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA},
                            {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}});
        else if (BlendMode == kBlendNormal && premultiplied)
            ok = Dx(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE));
        // With the depth test off, overlapping shapes cover each other purely in the order they
        // are drawn.
        if (!ok || !Dx(device->SetRenderState(D3DRS_ZENABLE, 0)))
            return false;
        // Indexed by PrimitiveType, so the order has to match the primitive constants, with the
        // triangle fan last as the assertion above assumes.
        static constexpr D3DPRIMITIVETYPE kTypes[] = {D3DPT_POINTLIST,    D3DPT_LINELIST,      D3DPT_LINESTRIP,
                                                      D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
        bool drawn = Dx(device->DrawPrimitive(kTypes[vertices->PrimitiveType], uint32_t(vertices->First),
                                              uint32_t(vertices->PrimitiveCount)));
        // Unbinds the textures even when the draw failed. The device holds a reference to a bound
        // texture, and a texture left bound could not properly become the next render target.
        if (flags & kDrawTextured)
            for (int32_t i = 0; i < count; ++i)
                device->SetTexture(uint32_t(i), nullptr);
        return drawn;
    });
}

// --- textures ---

T3DTexture9::T3DTexture9() {
    // Indexed by mipmap level and filled on demand by GetSurface, so a slot may be empty.
    Levels = New<TList>();
}

void T3DTexture9::Dispose() {
    // The texture leaves the store first, so that a walk over the store no longer meets it half
    // taken down. The level surfaces go next, as their Owner points back to this object, and the
    // device texture goes last.
    LeaveStore(Store, &TDevStore::Textures, this);
    if (Levels)
        Levels->ClearAndFree();
    FreeAndNil(Levels);
    {
        std::lock_guard guard(DeviceLock());
        Texture.Reset();
    }
    T3DTexture::Dispose();
}

int32_t T3DTexture9::GetLevelCount() {
    return Texture ? int32_t(Texture->GetLevelCount()) : 0;
}

// The texture keeps ownership of the surface it returns, so callers must not free it. Repeated
// calls for a level give the same object; a level the texture does not have gives null and leaves
// the reason in LastResult.
T3DSurface* T3DTexture9::GetSurface(int32_t level) {
    if (!Texture || level < 0)
        return nullptr;
    if (level < Levels->Count() && Levels->Get(level))
        return static_cast<T3DSurface*>(Levels->Get(level));
    TComRef<IDirect3DSurface9> surface;
    {
        std::lock_guard guard(DeviceLock());
        LastResult = DxResultState(Texture->GetSurfaceLevel(uint32_t(level), surface.Receive()), State);
    }
    if (LastResult != kDxOk)
        return nullptr;
    // The class matters later: ReadToBitmap recognises T3DSurfaceRT and reads it through a system
    // memory copy.
    T3DSurface9* result = IsTargetKind(Kind) ? New<T3DSurfaceRT>() : New<T3DSurface9>();
    result->Surface = std::move(surface);
    result->Renderer = Renderer;
    // DrawPrimitives follows this link from the current target to learn whether the texture is
    // premultiplied.
    result->Owner = this;
    // Levels may be asked for out of order. Asking for level 2 first grows the list to 3 slots,
    // and the test at the top treats the unfilled ones as not yet made.
    if (Levels->Count() <= level)
        Levels->SetCount(level + 1);
    Levels->Put(level, result);
    return result;
}

// Has a managed texture moved to video memory ahead of time, so that the first draw using it does
// not pay for the transfer.
void T3DTexture9::Preload() {
    std::lock_guard guard(DeviceLock());
    if (Texture)
        Texture->PreLoad();
}

// Only stores the modes; they reach the device in BindStage at the next draw that uses the
// texture.
void T3DTexture9::SetAddressMode(uint8_t u, uint8_t v) {
    AddressU = u;
    AddressV = v;
}

void T3DTexture9::GetAddressMode(uint8_t& u, uint8_t& v) {
    u = AddressU;
    v = AddressV;
}

void T3DTexture9::SetFilter(uint8_t mode) {
    Filter = mode;
}

void T3DTexture9::GetFilter(uint8_t& mode) {
    mode = Filter;
}

void T3DTexture9::SetMipmapped(bool flag) {
    Mipmapped = flag;
}

// Takes effect only for a mipmapped texture with the linear filter on a device that supports both
// anisotropy and mip bias. Negative values favour the more detailed levels.
void T3DTexture9::SetLodBias(float bias) {
    LodBias = bias;
}

void TVolumeTexture9::Dispose() {
    LeaveStore(Store, &TDevStore::Textures, this);
    {
        std::lock_guard guard(DeviceLock());
        Texture.Reset();
    }
    TVolumeTexture::Dispose();
}

int32_t TVolumeTexture9::GetLevelCount() {
    return Texture ? int32_t(Texture->GetLevelCount()) : 0;
}

TSysBitmap* TVolumeTexture9::LockBox(int32_t level, const T3DBox& box) {
    if (!Texture)
        return nullptr;
    D3DBOX d3dBox{uint32_t(box.Left),   uint32_t(box.Top),   uint32_t(box.Right),
                  uint32_t(box.Bottom), uint32_t(box.Front), uint32_t(box.Back)};
    D3DLOCKED_BOX locked;
    LastResult = DxResultState(Texture->LockBox(uint32_t(level), &locked, &d3dBox, D3DLOCK_NOSYSLOCK), State);
    if (LastResult != kDxOk)
        return nullptr;
    int32_t rows = box.Bottom - box.Top;
    int32_t slices = box.Back - box.Front;
    TScanLines lines;
    lines.reserve(size_t(std::max(0, rows * slices)));
    // Both pitches come from the lock, because slices as well as rows may be padded.
    for (int32_t s = 0; s < slices; ++s)
        for (int32_t j = 0; j < rows; ++j)
            lines.push_back(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(s) * locked.SlicePitch +
                            ptrdiff_t(j) * locked.RowPitch);
    return New<TRefBitmap>(TSize{box.Right - box.Left, rows * slices}, PixelFormatA8R8G8B8, std::move(lines), this,
                           false);
}

// Consumes the view: it is freed even if the unlock fails, and the caller must not touch it
// afterwards.
bool TVolumeTexture9::UnlockBox(int32_t level, TSysBitmap* view) {
    ZV_ASSERT_MSG(view, "No view to unlock");
    bool ok = Texture && !Failed(Texture->UnlockBox(uint32_t(level)));
    Free(view);
    return ok;
}

// --- surfaces ---

void T3DSurface9::GetSize(int32_t& width, int32_t& height) {
    // Zeroed first, so a missing surface or a failed query reports an empty size and not stale
    // values.
    width = height = 0;
    D3DSURFACE_DESC desc;
    if (Surface && !Failed(Surface->GetDesc(&desc))) {
        width = int32_t(desc.Width);
        height = int32_t(desc.Height);
    }
}

TCommonPixelFormat* T3DSurface9::GetPixelFormat() {
    D3DSURFACE_DESC desc;
    if (!Surface || Failed(Surface->GetDesc(&desc)))
        return nullptr;
    return PixelFormatOf(desc.Format);
}

TRefBitmap* T3DSurface9::Lock(const TRect& rect, bool readOnly) {
    if (!Surface)
        return nullptr;
    TCommonPixelFormat* format = GetPixelFormat();
    D3DLOCKED_RECT locked;
    // A read-only lock also skips the dirty mark, so that a managed texture is not uploaded again
    // after merely being read.
    uint32_t flags = readOnly ? D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE : D3DLOCK_NOSYSLOCK;
    LastResult = DxResultState(Surface->LockRect(&locked, &rect, flags), State);
    if (LastResult != kDxOk)
        return nullptr;
    int32_t rows = rect.Bottom - rect.Top;
    return New<TRefBitmap>(TSize{rect.Right - rect.Left, rows}, format, RowsAt(locked.pBits, locked.Pitch, rows), this,
                           false);
}

bool T3DSurface9::Unlock(TRefBitmap*& view) {
    ZV_ASSERT_MSG(Surface && view, "No view to unlock");
    LastResult = DxResultState(Surface->UnlockRect(), State);
    // The view is freed and the caller's pointer cleared whatever the unlock reports, because its
    // lines no longer refer to locked memory.
    FreeAndNil(view);
    return LastResult == kDxOk;
}

bool T3DSurface9::ReadToBitmap(TSysBitmap* target) {
    if (!Surface || !target)
        return false;
    // Render target textures cannot be locked directly, so their pixels are fetched into system
    // memory first. The copy is a plain T3DSurface9, which ends the recursion after one step.
    if (dynamic_cast<T3DSurfaceRT*>(this)) {
        if (!Renderer)
            return false;
        T3DSurface9* copy = Renderer->CopyToSystemMemory(this);
        bool ok = copy && copy->ReadToBitmap(target);
        Free(copy);
        return ok;
    }
    int32_t width = 0, height = 0;
    GetSize(width, height);
    TRefBitmap* view = Lock({0, 0, width, height}, true);
    if (!view)
        return false;
    // Has to happen before Unlock, while the view's lines still point at valid memory.
    target->Draw({0, 0, width, height}, view, 0, 0, 0);
    return Unlock(view);
}

// --- vertex lists ---

void T3DVertexList9::SetLayout(uint32_t format, int32_t texturePairs) {
    // The offsets follow the order Direct3D fixes for these codes: 12 bytes of position, 4 of
    // colour if present, then 8 per texture pair. With a colour and two pairs the texture data
    // starts at 16 and the stride is 32.
    HasDiffuse = format & kVertexDiffuse;
    TexturePairs = texturePairs;
    Fvf = D3DFVF_XYZ | (HasDiffuse ? D3DFVF_DIFFUSE : 0) | D3DFVF_TEX(uint32_t(texturePairs));
    DiffuseOffset = 12;
    TexOffset = HasDiffuse ? 16 : 12;
    Stride = TexOffset + 8 * uint32_t(texturePairs);
}

void T3DVertexList9::Dispose() {
    LeaveStore(Store, &TDevStore::VertexLists, this);
    {
        std::lock_guard guard(DeviceLock());
        Buffer.Reset();
    }
    T3DVertexList::Dispose();
}

// Only records what DrawPrimitives will use. The first value counts vertices, not primitives, and
// the type is not checked until the draw.
bool T3DVertexList9::SetRange(int32_t first, int32_t primitiveCount, uint8_t primitiveType) {
    First = first;
    PrimitiveCount = primitiveCount;
    PrimitiveType = primitiveType;
    return true;
}

// Two positions are in play: first is the vertex slot in the buffer, start the index in the array.
// A count of zero or less writes nothing and just reports whether a buffer exists.
bool T3DVertexList9::WriteVertices(int32_t first, std::span<const T3DVertex> vertices, int32_t count, int32_t start) {
    if (!Buffer || count <= 0)
        return bool(Buffer);
    ZV_ASSERT_MSG(start >= 0 && size_t(start) + size_t(count) <= vertices.size(), "Vertices beyond the array");
    void* data = nullptr;
    // Locks only the bytes to be written. Writing 10 vertices from slot 4 at stride 24 locks 240
    // bytes from byte 96.
    LastResult = DxResultState(Buffer->Lock(uint32_t(first) * Stride, uint32_t(count) * Stride, &data, 0), State);
    if (LastResult != kDxOk)
        return false;
    ZV_ASSERT_MSG(data, "Vertex buffer lock without pointer");
    auto* out = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i, out += Stride) {
        const T3DVertex& v = vertices[size_t(start + i)];
        // Copies X, Y and Z in one go, which relies on the three floats lying side by side in
        // T3DVertex.
        std::memcpy(out, &v.X, 12);
        if (HasDiffuse)
            std::memcpy(out + DiffuseOffset, &v.Diffuse, 4);
        std::memcpy(out + TexOffset, v.Tex.data(), 8 * size_t(TexturePairs));
    }
    LastResult = DxResultState(Buffer->Unlock(), State);
    return LastResult == kDxOk;
}

void T3DShader9::Dispose() {
    LeaveStore(Store, &TDevStore::Shaders, this);
    {
        std::lock_guard guard(DeviceLock());
        PixelShader.Reset();
        VertexShader.Reset();
    }
    T3DShader::Dispose();
}
