// The device objects the 3D screen's users hold across lost devices: the triangle batcher, the
// picture textures, the colour-lookup base and the shaders, with their helpers.
#include "base/zpAssertions.h"
#include "base/zvBitUtils.h"
#include "base/zvLog.h"
#include "imaging/SysBilinear.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "render/Dev3DApp2.h"

#include <algorithm>
#include <string>

uint32_t PremultiplyColor(uint32_t color) {
    // The products are divided with truncation, so half-transparent 0x80FF4000 becomes 0x80802000:
    // red 255 x 128 / 255 = 128, green 64 x 128 / 255 = 32.
    uint32_t a = color >> 24;
    auto channel = [&](int shift) { return ((color >> shift & 0xFF) * a / 255) << shift; };
    return (color & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

int32_t TextureExtent(int32_t size) {
    // An empty picture keeps an extent of 0, which GetTexture takes as the sign to make no device
    // texture. Otherwise 20 gives 32 and 100 gives 128.
    if (size <= 0)
        return 0;
    return int32_t(std::max<uint32_t>(32, NextPowerOfTwo(uint32_t(size))));
}

void HalveBitmap(TSysBitmap* source, TSysBitmap* dest) {
    ZV_ASSERT_MSG(source && dest && source->Format == PixelFormatA8R8G8B8 && dest->Format == PixelFormatA8R8G8B8,
                  "HalveBitmap needs A8R8G8B8");
    // Odd sizes fail the exact-half test: 25 texels halve to 12, and 12 x 2 is not 25. So does a
    // side that stays at 1 in the small mip levels, where 1 x 2 is not 1.
    if (dest->Width * 2 != source->Width || dest->Height * 2 != source->Height) {
        BilinearResize({dest->Width, dest->Height, 32, dest->ScanLines},
                       {source->Width, source->Height, 32, source->ScanLines});
        return;
    }
    for (int32_t y = 0; y < dest->Height; ++y) {
        const uint8_t* a = source->Line(2 * y);
        const uint8_t* b = source->Line(2 * y + 1);
        uint8_t* out = dest->Line(y);
        // x counts bytes, not pixels. Byte 5, the second channel of pixel 1, reads source bytes 9
        // and 13 of both rows. The sum of four bytes is at most 1020, and the shift rounds down.
        for (int32_t x = 0; x < dest->Width * 4; ++x) {
            int32_t i = (x / 4) * 8 + x % 4;
            out[x] = uint8_t((a[i] + a[i + 4] + b[i] + b[i + 4]) >> 2);
        }
    }
}

// --- vertex buffer ---

void TVertexBuffer::Create(T3DScreen* screen) {
    ZV_ASSERT_MSG(screen, "Vertex buffer without screen");
    Screen = screen;
    Screen->Register(this);
}

// Each registered object leaves the screen's list before it drops its device data, so that a walk
// of the list on another thread no longer reaches it.
void TVertexBuffer::Dispose() {
    if (Screen)
        Screen->Unregister(this);
    Release();
    TRefObject::Dispose();
}

// Also runs as the device-lost callback of the list. Clearing Textures drops the pointers without
// freeing the textures, and a Capacity of 0 makes the next BeginBatch fall back to 1024 triangles.
void TVertexBuffer::Release() {
    FreeAndNil(List);
    Textures.clear();
    Vertices.clear();
    Count = 0;
    Capacity = Limit = 0;
}

void TVertexBuffer::Reserve(int32_t triangles, int32_t texturePairs) {
    // Pending triangles are drawn or dropped before the list they belong to can be replaced.
    Flush();
    // A list that is big enough is kept and only Limit changes. With room for 1024, Reserve(2)
    // sets Limit to 2 and leaves Capacity at 1024, so a later request for 500 still reuses it.
    if (List && Capacity >= triangles) {
        Limit = triangles;
        return;
    }
    FreeAndNil(List);
    if (Screen && Screen->Renderer && Screen->IsRendererReady()) {
        List = Screen->Renderer->CreateVertexList(3 * triangles, kVertexDiffuse, texturePairs);
        if (List)
            List->OnDeviceLost = [this] { Release(); };
    }
    // Recorded even when no list was made, so that the next BeginBatch tries again with the same
    // size.
    Capacity = Limit = triangles;
}

// Starts a batch and ends the one before it. The textures are assigned last because Flush, called
// here directly or through Reserve, clears them.
void TVertexBuffer::BeginBatch(std::span<TCustomTexture* const> textures, int32_t count) {
    if (List)
        Flush();
    else
        Reserve(Capacity ? Capacity : 1024, count);
    // Sized from Capacity rather than Limit, and only after Reserve, which may have changed it.
    Vertices.resize(size_t(3 * Capacity));
    ZV_ASSERT_MSG(textures.size() >= size_t(count), "Fewer textures than the count");
    Textures.assign(textures.begin(), textures.begin() + count);
}

void TVertexBuffer::AddTriangle(const std::array<TVector3, 3>& p, const std::array<uint32_t, 3>& c,
                                const std::array<TFloatPoint, 3>& tex) {
    if (!List)
        return;
    // A full batch is drawn and restarted with the same texture: with a Limit of 2, the third
    // triangle draws the first two and becomes triangle 0. A batch with several textures must have
    // its room reserved beforehand.
    if (Count >= Limit) {
        ZV_ASSERT_MSG(Textures.size() <= 1, "A full batch with several textures");
        // A copy is needed, since Flush clears Textures and BeginBatch would otherwise read from
        // the emptied vector.
        std::vector<TCustomTexture*> textures = Textures;
        Flush();
        BeginBatch(textures, int32_t(textures.size()));
    }
    for (size_t i = 0; i < 3; ++i) {
        T3DVertex& v = Vertices[size_t(3 * Count) + i];
        v.X = p[i].X;
        v.Y = p[i].Y;
        v.Z = p[i].Z;
        v.Diffuse = c[i];
        v.Tex[0] = {tex[i].X, tex[i].Y};
    }
    ++Count;
}

// Writes to the triangle at Count and then advances Count. To add a pair to a triangle that
// AddTriangle has just stored, the caller must first step Count back.
void TVertexBuffer::SetTexturePair(int32_t pair, const std::array<TFloatPoint, 3>& tex) {
    for (size_t i = 0; i < 3; ++i)
        Vertices[size_t(3 * Count) + i].Tex[size_t(pair)] = {tex[i].X, tex[i].Y};
    ++Count;
}

void TVertexBuffer::AddTriangle3D(const std::array<TVector3, 3>& p, int32_t n, const std::array<uint32_t, 3>& c,
                                  const std::array<std::span<const TFloatPoint>, 3>& coords) {
    if (!Screen || !Screen->IsRendererReady())
        return;
    ZV_ASSERT_MSG(n <= 7 && Textures.size() >= size_t(n), "A triangle needs the batch's textures");
    for (const auto& list : coords)
        ZV_ASSERT_MSG(list.size() >= size_t(n), "A coordinate per texture and vertex");
    std::array<TVector3, 3> clip{};
    for (size_t i = 0; i < 3; ++i)
        clip[i] = Screen->ToClipSpace(p[i]);
    std::array<uint32_t, 3> colors = c;
    std::array<TFloatPoint, 3> pair0{};
    if (n > 0) {
        // The first texture alone decides whether the vertex colours are premultiplied here, while
        // Flush turns on modulation when at least one device texture carries the flag.
        if (Textures[0]->Premultiplied)
            for (uint32_t& color : colors)
                color = PremultiplyColor(color);
        for (size_t i = 0; i < 3; ++i)
            pair0[i] = Textures[0]->MapTexCoord(coords[i][0]);
    } else
        for (size_t i = 0; i < 3; ++i)
            pair0[i] = {clip[i].X, clip[i].Y};
    AddTriangle(clip, colors, pair0);
    // Without a list AddTriangle stored nothing, and stepping Count back below could take it to
    // -1.
    if (!List)
        return;
    for (int32_t t = 1; t < n; ++t) {
        // Steps back to the triangle just added, and SetTexturePair steps forward again. If Count
        // is 5 here, it drops to 4, vertices 12 to 14 get pair t, and Count returns to 5.
        --Count;
        SetTexturePair(t, {Textures[size_t(t)]->MapTexCoord(coords[0][size_t(t)]),
                           Textures[size_t(t)]->MapTexCoord(coords[1][size_t(t)]),
                           Textures[size_t(t)]->MapTexCoord(coords[2][size_t(t)])});
    }
}

// Draws the batch if the screen can draw and discards it otherwise. Either way the batch ends
// empty, so nothing is carried over to a later frame or target.
void TVertexBuffer::Flush() {
    if (List && Screen && Screen->CanDraw() && Count > 0) {
        T3DRenderer* renderer = Screen->Renderer;
        List->WriteVertices(0, Vertices, 3 * Count, 0);
        List->SetRange(0, Count, kPrimTriangleList);
        std::vector<T3DTexture*> textures;
        bool premultiplied = false;
        for (TCustomTexture* texture : Textures) {
            T3DTexture* device = texture ? texture->GetTexture() : nullptr;
            // A missing texture still takes its place as null, which keeps the later textures in
            // line with their coordinate pairs.
            textures.push_back(device);
            if (!device)
                continue;
            premultiplied |= device->Premultiplied;
            // The sampling state is set at each draw, so a change of PointSampling or LodBias
            // takes effect without making the texture again.
            device->SetAddressMode(kAddressClamp, kAddressClamp);
            device->SetFilter(texture->PointSampling ? kFilterPoint : kFilterLinear);
            device->SetMipmapped(texture->Mipmapped);
            device->SetLodBias(texture->LodBias);
        }
        // This value remains for two or more textures when none is premultiplied and ForceModulate
        // is off; the vertex colours then take no part through the modulate or vertex-alpha flags.
        uint32_t flags = kDrawTextured;
        if (textures.empty())
            flags = kDrawModulate | kDrawVertexAlpha;
        else if (ForceModulate || premultiplied)
            flags = kDrawTextured | kDrawModulate | kDrawVertexAlpha;
        else if (textures.size() == 1)
            flags = kDrawTextured | kDrawVertexAlpha;
        // Making a texture above can lose the device, whose callback releases this buffer, so the
        // list is tested again.
        if (List)
            renderer->DrawPrimitives(textures, int32_t(textures.size()), List, flags);
    }
    Textures.clear();
    Count = 0;
}

// --- picture textures ---

void TCustomTexture::Create(T3DScreen* screen) {
    ZV_ASSERT_MSG(screen, "Texture without screen");
    Screen = screen;
    Screen->Register(this);
}

void TCustomTexture::Dispose() {
    if (Screen)
        Screen->Unregister(this);
    Release();
    TRefObject::Dispose();
}

void TCustomTexture::Release() {
    FreeAndNil(Texture);
}

bool TCustomTexture::SetSize(int32_t width, int32_t height) {
    // An unchanged size keeps the device texture and its contents. A new size drops it, and
    // GetTexture makes the next one on demand.
    if (width == Width && height == Height)
        return true;
    Release();
    Width = width;
    Height = height;
    ExtentWidth = TextureExtent(width);
    ExtentHeight = TextureExtent(height);
    InvExtentWidth = ExtentWidth ? 1.0 / ExtentWidth : 0;
    InvExtentHeight = ExtentHeight ? 1.0 / ExtentHeight : 0;
    return true;
}

void TCustomTexture::SetKind(uint8_t kind) {
    Release();
    Kind = kind;
}

void TCustomTexture::SetMipmapped(bool flag) {
    if (flag == Mipmapped)
        return;
    // The first switch to true drops the texture. MipRequested then stays set, so later switches
    // keep the texture and only change the flag that Flush passes to it.
    if (!MipRequested)
        Release();
    MipRequested |= flag;
    Mipmapped = flag;
}

void TCustomTexture::SetPremultiplied(bool flag) {
    Premultiplied = flag;
    // Flush reads the flag from the device texture and AddTriangle3D reads it from this object, so
    // both must agree.
    if (Texture)
        Texture->Premultiplied = flag;
}

bool TCustomTexture::CreateDeviceTexture(uint8_t& result) {
    auto hold = Screen->LockRenderer();
    if (!Screen->IsRendererReady())
        return false;
    // Kept for comparison after the call: if the screen no longer holds this renderer, LastResult
    // must not be read from it. The result is then kDxFailed, which starts no retry.
    T3DRenderer* renderer = Screen->Renderer;
    Texture = renderer->CreateTexture(Kind, ExtentWidth, ExtentHeight, Mipmapped);
    if (Texture) {
        Texture->Premultiplied = Premultiplied;
        Texture->OnDeviceLost = [this] { Release(); };
    } else // a lost device frees the renderer on the way out
        result = Screen->Renderer == renderer ? renderer->LastResult : kDxFailed;
    // True says only that the renderer was ready. Callers must still test Texture.
    return true;
}

// Makes room for a render target by releasing pictures in shrinking groups, from the end of the
// list, trying again after each group. The pictures can be given up because GetTexture fills them
// again from memory. The lock is held throughout, so no picture can unregister and be freed during
// the walk.
void TCustomTexture::RetryAfterReleasingPictures() {
    std::lock_guard lock(Screen->ObjectsLock);
    std::vector<TCustomTexture*> pictures;
    for (int32_t i = 0; i < Screen->Objects->Count(); ++i)
        if (auto* t = dynamic_cast<TCustomTexture*>(Screen->Objects->Get(i));
            t && (t->Kind == kTexPicture || t->Kind == kTexLuminance))
            pictures.push_back(t);
    auto n = int32_t(pictures.size());
    WriteLogLine("tmpTexListcount= " + std::to_string(n));
    for (int32_t s = 1; !Texture && (1 << (s - 1)) < n; ++s) {
        // With n = 5 the rounds release pictures 4 to 2, then 1, then 0, and stop as soon as the
        // texture exists. A single picture gives no round, as 1 < 1 fails.
        int32_t first = (n >> (s - 1)) - 1, last = n >> s;
        for (int32_t i = first; i >= last; --i)
            pictures[size_t(i)]->Release();
        uint8_t result = kDxOk;
        if (!CreateDeviceTexture(result))
            return;
        WriteLogLine("Released Managed Texs from " + std::to_string(first) + " to " + std::to_string(last) +
                     "; Rt Create " + std::to_string(s) + "nd Attempt Ok= " + (Texture ? "True" : "False"));
    }
}

T3DTexture* TCustomTexture::GetTexture() {
    if (Texture || ExtentWidth == 0 || ExtentHeight == 0 || !Screen)
        return Texture;
    uint8_t result = kDxOk;
    if (!CreateDeviceTexture(result))
        return nullptr;
    bool target = Kind == kTexTarget || Kind == kTexTargetAlpha;
    if (target)
        WriteLogLine(std::string("Rt Create First Attempt Ok= ") + (Texture ? "True" : "False"));
    // The retry walks the screen's objects, whose lock comes before the renderer's.
    if (!Texture && target && result == kDxOutOfVideoMemory)
        RetryAfterReleasingPictures();
    if (!Texture)
        return nullptr;
    // Pictures are filled once, right after creation; render targets get their contents by
    // drawing.
    if (Kind == kTexPicture || Kind == kTexLuminance)
        Upload();
    return Texture;
}

// On success the caller owns the lock and must unlock the view on the same level's surface. An
// exception from the lock is logged and reported as false.
bool TCustomTexture::LockLevel(const TRect& rect, TRefBitmap*& view, int32_t level) {
    view = nullptr;
    TRect r = IntersectIntRect(rect, {0, 0, ExtentWidth, ExtentHeight});
    if (IsRectEmpty(r) || !Texture)
        return false;
    T3DSurface* surface = Texture->GetSurface(level);
    if (!surface)
        return false;
    try {
        view = surface->Lock(r, false);
    } catch (...) {
        LogCurrentException("TCustomTexture.LockLevel");
    }
    return view != nullptr;
}

void TCustomTexture::Upload() {
    if (!Texture)
        return;
    // Each level is halved from the view of the level above, so the views stay locked until the
    // loop ends. If a lock fails, the levels already locked are still unlocked.
    std::vector<std::pair<T3DSurface*, TRefBitmap*>> locked;
    TRefBitmap* previous = nullptr;
    for (int32_t i = 0, n = Texture->GetLevelCount(); i < n; ++i) {
        // Picture row y lands in texel row y >> i, top row first, as the texture coordinates expect.
        TRect rect{0, 0, std::max(Width >> i, 1), std::max(Height >> i, 1)};
        TRefBitmap* view = nullptr;
        if (!LockLevel(rect, view, i))
            break;
        locked.emplace_back(Texture->GetSurface(i), view);
        if (i == 0)
            FillLevel0(view, 0);
        else
            HalveBitmap(previous, view);
        previous = view;
    }
    for (auto& [surface, view] : locked)
        surface->Unlock(view);
}

void TCustomTexture::Preload() {
    if (T3DTexture* texture = GetTexture())
        texture->Preload();
}

void TCustomTexture::MapTexCoord(T3DVertex& vertex, int32_t pair, float x, float y) const {
    vertex.Tex[size_t(pair)] = {float(x * InvExtentWidth), float(y * InvExtentHeight)};
}

TFloatPoint TCustomTexture::MapTexCoord(const TFloatPoint& point) const {
    // Divides by the padded extent, not the picture size: for a width of 100 the extent is 128, so
    // x = 50 maps to 0.390625.
    return {float(point.X * InvExtentWidth), float(point.Y * InvExtentHeight)};
}

// --- colour lookups, shaders, helpers of the screen ---

void TCustomColoringTexture::Create(T3DScreen* screen) {
    ZV_ASSERT_MSG(screen, "Colour lookup without screen");
    Screen = screen;
    Screen->Register(this);
}

void TCustomColoringTexture::Dispose() {
    if (Screen)
        Screen->Unregister(this);
    Release();
    TRefObject::Dispose();
}

void TCustomColoringTexture::Release() {
    FreeAndNil(Texture);
}

void TShader::Create(T3DScreen* screen, const TByteString& code, bool vertex) {
    ZV_ASSERT_MSG(screen, "Shader without screen");
    Screen = screen;
    Code = code;
    Vertex = vertex;
    // Without a ready renderer only the code is kept, and DeviceShader stays null until Renew is
    // called.
    if (Screen->IsRendererReady())
        Renew();
    Screen->Register(this);
}

void TShader::Dispose() {
    if (Screen)
        Screen->Unregister(this);
    Release();
    TRefObject::Dispose();
}

void TShader::Release() {
    FreeAndNil(DeviceShader);
}

void TShader::Renew() {
    // Frees the old shader first, so repeated calls do not leak; if the renderer is not ready, the
    // shader is left null.
    Release();
    if (!Screen || !Screen->IsRendererReady())
        return;
    DeviceShader = Screen->Renderer->CreateShader(Code, Vertex);
    if (DeviceShader)
        DeviceShader->OnDeviceLost = [this] { Release(); };
}

void TDeviceKilledMessenger::Dispose() {
    if (Screen)
        Screen->DetachDevice();
    TRefObject::Dispose();
}
