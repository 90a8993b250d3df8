/*
 * Ties device textures to the images they come from, so they are made once and found again. A
 * still picture carries a store of keyed textures in its tag list. That list is edited under one
 * lock, and a caller works through a hold that keeps the store alive after it leaves the list. A
 * video image owns its plane textures directly: each frame locks a plane, is written by the caller
 * and goes back through the unlock, which also pads the right edge. The lock count ties these
 * steps together, since textures are freed only once it is back to zero.
 */
#include "render/DrawManager3D2Textures.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "base/zvBitUtils.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvImage.h"
#include "render/Dev3DExt2.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kPixelShader20 = 0x200;

// Guards the texture stores' place in the tags of bitmap stores; held for the list edit only.
std::mutex& StoresLock() {
    // Never freed: a bitmap store may go while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

int32_t LockExtent(int32_t size) {
    // Rounds up to a power of two but adds at most 8 pixels: 250 gives min(258, 256) = 256, while
    // 1920 gives min(1928, 2048) = 1928. Zero or negative sizes give 0.
    return size <= 0 ? 0 : std::min(size + 8, int32_t(NextPowerOfTwo(uint32_t(size))));
}

// Made at once on the screen, with the image as its back reference.
template <class T> T* MakeTexture(T3DYUV* image, T3DScreen* screen, uint8_t kind, int32_t width, int32_t height) {
    auto* texture = New<T>(screen);
    texture->Image = image;
    texture->SetKind(kind);
    texture->SetSize(width, height);
    texture->GetTexture();
    return texture;
}

} // namespace

// --- picture textures ---

void TTextureWrapper::Dispose() {
    FreeAndNil(Texture);
    TRefObject::Dispose();
}

TTextureStore2::TTextureStore2() : Items(New<TList>()) {}

void TTextureStore2::Dispose() {
    ClearAndFreeList(Items);
    FreeAndNil(Items);
    TRefObject::Dispose();
}

TTextureWrapper* TTextureStore2::Get(int32_t index) const {
    return static_cast<TTextureWrapper*>(Items->Get(index));
}

void TTextureStore2::Add(TTextureWrapper* wrapper) {
    Items->Add(wrapper);
}

// Linear search that skips empty slots; the first wrapper with an equal key wins, and nullptr
// means the caller has to make the texture.
TTextureWrapper* TTextureStore2::Find(std::u16string_view key) const {
    for (int32_t i = 0; i < Items->Count(); ++i)
        if (TTextureWrapper* w = Get(i); w && w->Key == key)
            return w;
    return nullptr;
}

// Finds the picture's store or adds one. The extra reference is taken while the list is still
// locked, otherwise DropTextureStores on another thread could free the store between the lookup
// and the share.
TTextureStoreHold HoldTextureStore(TBitmapStore* picture) {
    TRef<TTextureStore2> shared;
    {
        std::lock_guard lock(StoresLock());
        TList* tags = picture->GetTags();
        TTextureStore2* store = nullptr;
        for (int32_t i = 0; i < tags->Count() && !store; ++i)
            store = dynamic_cast<TTextureStore2*>(tags->Get(i));
        if (!store) {
            store = New<TTextureStore2>();
            tags->Add(store);
        }
        shared = TRef<TTextureStore2>::Share(store);
    }
    return TTextureStoreHold(std::move(shared));
}

void DropTextureStores(TBitmapStore* picture) {
    std::vector<TTextureStore2*> dropped;
    {
        std::lock_guard lock(StoresLock());
        TList* tags = picture->GetTags();
        // Runs backwards because Delete shifts the later entries down.
        for (int32_t i = tags->Count() - 1; i >= 0; --i)
            if (auto* store = dynamic_cast<TTextureStore2*>(tags->Get(i))) {
                tags->Delete(i);
                dropped.push_back(store);
            }
    }
    // Freed after the lock is released, so texture teardown never runs under it. A store that
    // someone still holds lives on until that hold ends.
    for (TTextureStore2* store : dropped)
        Free(store);
}

TMultiTexture6* CreateMultiTexture3D(TTextureManager6*& manager, T3DScreen* screen, TSysBitmap* bitmap, bool cellGrid,
                                     bool premultiplied, int32_t rows, int32_t columns) {
    // Pictures are prepared on the slide loader and drawn on the engine thread: either may be
    // the first to need the manager.
    static std::mutex creation;
    TTextureManager6* shared = nullptr;
    {
        std::lock_guard lock(creation);
        if (!manager)
            manager = New<TTextureManager6>(screen);
        // Copied under the lock, so the manager pointer is never read while another thread may be
        // writing it.
        shared = manager;
    }
    auto* multi = New<TMultiTexture6>(shared);
    multi->SetBitmap(bitmap, false, cellGrid, premultiplied, rows, columns, {0, 0, bitmap->Width, bitmap->Height});
    return multi;
}

// --- video images ---

void TVideoImageTexture::Release() {
    // Read before the base call, which may clear the texture. Releasing an image texture that was
    // never made leaves Stale untouched.
    bool dropped = Texture != nullptr;
    TCustomTexture::Release();
    if (dropped && Image)
        Image->Stale = true;
}

T3DYUV::T3DYUV(int32_t width, int32_t height, bool rgba)
    : TYUVImage(width, height), LockWidth(LockExtent(width)), LockHeight(LockExtent(height)) {
    RGBA = rgba;
}

void T3DYUV::Dispose() {
    if (LockCount > 0)
        ReportAssertion("A video image freed with a locked plane", "DrawManager3D2", 1613);
    // Has to come before ReleaseTextures, which clears Drawer and would make this test fail,
    // leaving a dangling entry in the drawer's list.
    if (Drawer && DrawerImages)
        DrawerImages->Remove(this);
    ReleaseTextures();
    TYUVImage::Dispose();
}

TVideoImageTexture* T3DYUV::PlaneTexture(uint8_t plane) const {
    switch (plane) {
    case kPlaneY:
    case kPlaneU:
    case kPlaneV:
        return Planes[plane];
    case kPlaneGrey:
        return GreyTexture;
    case kPlaneRGBA:
        return RGBATexture;
    default:
        return nullptr;
    }
}

// Returns nullptr when the image has no such plane or the lock fails. Only a successful lock
// raises LockCount, so a null result must not be passed to UnlockPlane. The count, not the
// critical section, protects the textures while the caller writes.
TSysBitmap* T3DYUV::LockPlane(uint8_t plane) {
    ZV_ASSERT_MSG(plane <= kPlaneRGBA, "DrawManager3D2 line 1707: no such plane");
    Enter();
    TRefBitmap* view = nullptr;
    TVideoImageTexture* texture = PlaneTexture(plane);
    if (texture && texture->Texture) {
        bool chroma = plane == kPlaneU || plane == kPlaneV;
        // The chroma lock is clipped to the plane's texture by the lock itself.
        TRect rect{0, 0, chroma ? LockWidth / 2 : LockWidth, chroma ? LockHeight / 2 : LockHeight};
        if (texture->LockLevel(rect, view, 0))
            ++LockCount;
    }
    Leave();
    return view;
}

void T3DYUV::FillMargin(uint8_t plane, TSysBitmap* lock) const {
    ZV_ASSERT_MSG(plane <= kPlaneV, "DrawManager3D2 line 1632: no margin for this plane");
    bool chroma = plane != kPlaneY;
    int32_t w = std::min(chroma ? Width / 2 : Width, lock->Width);
    int32_t h = std::min(chroma ? Height / 2 : Height, lock->Height);
    // Without this, an empty picture would read row[w - 1] before the start of the line.
    if (w <= 0 || h <= 0)
        return;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = lock->Line(y);
        // Repeats the last picture pixel to the right, so filtering at the edge doesn't blend in
        // leftover data. With a width of 1918 and a lock 1926 wide, columns 1918 to 1925 copy
        // column 1917.
        std::fill(row + w, row + lock->Width, row[w - 1]);
    }
    for (int32_t y = h; y < lock->Height; ++y)
        std::memcpy(lock->Line(y), lock->Line(h - 1), size_t(w));
}

// Returns false and keeps the count raised when the surface doesn't take the view back, so the
// textures still count as locked.
bool T3DYUV::UnlockPlane(uint8_t plane, TSysBitmap* lock) {
    Enter();
    bool ok = false;
    try {
        ZV_ASSERT_MSG(LockCount > 0, "DrawManager3D2 line 1736: no plane is locked");
        ZV_ASSERT_MSG(plane <= kPlaneRGBA, "DrawManager3D2 line 1744: no such plane");
        auto* view = dynamic_cast<TRefBitmap*>(lock);
        TVideoImageTexture* texture = PlaneTexture(plane);
        if (view && texture && texture->Texture) {
            // The margin is written before the surface unlock, while the memory may still be
            // touched. Grey and RGBA planes get none.
            if (plane <= kPlaneV)
                FillMargin(plane, view);
            if (T3DSurface* surface = texture->Texture->GetSurface(0))
                ok = surface->Unlock(view);
        }
        if (ok)
            --LockCount;
    } catch (...) {
        // Enter and Leave are paired by hand, so a failed assertion must leave the section before
        // it travels on.
        Leave();
        throw;
    }
    Leave();
    return ok;
}

void T3DYUV::Preload() {
    Enter();
    for (uint8_t plane = kPlaneY; plane <= kPlaneRGBA; ++plane)
        if (TVideoImageTexture* texture = PlaneTexture(plane))
            texture->Preload();
    Leave();
}

void T3DYUV::ReleaseTextures() {
    Enter();
    uint32_t start = GetMilliseconds();
    // The unsigned subtraction gives the right elapsed time even when the millisecond counter
    // wraps past zero.
    while (LockCount > 0 && GetMilliseconds() - start < UnlockWaitLimit)
        SleepUnlocked(1);
    if (LockCount > 0) {
        WriteLogLine("T3DYUV.ReleaseTextures: a plane is still locked after " + std::to_string(UnlockWaitLimit) +
                     " ms; the textures are kept");
    } else {
        for (TVideoTexture*& plane : Planes)
            FreeAndNil(plane);
        FreeAndNil(RGBATexture);
        FreeAndNil(GreyTexture);
        Drawer = nullptr;
    }
    Leave();
}

// An RGBA request always gets a single picture texture. Otherwise three luminance planes are used
// if shaders are available, and one grey texture if not. The caller owns the result; the list only
// refers to it.
T3DYUV* CreateVideoImage3D(T3DScreen* screen, int32_t qualityLevel, TRefObject* drawer, TList* videoImages,
                           int32_t width, int32_t height, bool rgba) {
    auto* image = New<T3DYUV>(width, height, rgba);
    bool shaders = false;
    // The low word of the capability holds the shader version, major in the high byte: 0xFFFF0300
    // masks to 0x300, which passes the 0x200 test. Quality level 0 rules shaders out whatever the
    // adapter reports.
    if (qualityLevel != 0 && screen->Renderer && GetEngine())
        shaders = uint32_t(GetEngine()->GetCaps(u"PixelShaderVersion", screen->Adapter) & 0xFFFF) >= kPixelShader20;
    if (shaders && !rgba) {
        image->Planes[0] = MakeTexture<TVideoTexture>(image, screen, kTexLuminance, width, height);
        // Chroma planes have half the size each way, rounded down: a width of 853 gives 426.
        for (int i : {1, 2})
            image->Planes[i] = MakeTexture<TVideoTexture>(image, screen, kTexLuminance, width / 2, height / 2);
        image->Grey = false;
    } else if (rgba) {
        image->RGBATexture = MakeTexture<TRGBATexture>(image, screen, kTexPicture, width, height);
        image->Grey = false;
    } else {
        image->GreyTexture = MakeTexture<TGrayScaleTexture>(image, screen, kTexPicture16, width, height);
        image->Grey = true;
    }
    image->Drawer = drawer;
    image->DrawerImages = videoImages;
    if (videoImages)
        videoImages->Add(image);
    return image;
}
