// The device textures the 3D drawer keeps for the show: the multi-textures of pictures, shared
// through a store in the picture's bitmap store, and the video frame images into which a frame
// source writes each decoded frame plane by plane.
#pragma once

#include "base/zvLists.h"
#include "imaging/zvVideoSource.h"
#include "render/Dev3DApp2.h"

#include <cstdint>
#include <mutex>
#include <string>

class TBitmapStore;
class TMultiTexture6;
class TTextureManager6;
class T3DYUV;

// One multi-texture (owned) and the key of the drawing settings it was made for.
class TTextureWrapper : public TRefObject {
public:
    TMultiTexture6* Texture = nullptr;
    std::u16string Key;

    TTextureWrapper(TMultiTexture6* texture, std::u16string key) : Texture(texture), Key(std::move(key)) {}
    void Dispose() override;
};

// The multi-textures of one picture (owned). The slide loader prepares a picture that the engine
// thread may be drawing meanwhile (one picture on two slides), so Lock is held for a lookup in the
// list and for the whole use of a multi-texture in it, tile builds and uploads included. It is
// taken after the texture mutex and before ListLock, ObjectsLock and the device lock.
class TTextureStore2 : public TRefObject {
public:
    TList* Items = nullptr;
    std::mutex Lock;

    TTextureStore2();
    void Dispose() override;
    // nullptr outside the list.
    TTextureWrapper* Get(int32_t index) const;
    void Add(TTextureWrapper* wrapper);
    // The first entry whose key equals key exactly (case-sensitive), or nullptr.
    TTextureWrapper* Find(std::u16string_view key) const;
};

// A picture's texture store kept alive and locked while one of its multi-textures is used.
class TTextureStoreHold {
public:
    TTextureStoreHold() = default;
    explicit TTextureStoreHold(TRef<TTextureStore2> store) : FStore(std::move(store)), FLock(FStore->Lock) {}
    TTextureStoreHold(TTextureStoreHold&&) = default;
    // Would drop the old store before unlocking it.
    TTextureStoreHold& operator=(TTextureStoreHold&&) = delete;
    TTextureStore2* Store() const { return FStore.get(); }

private:
    TRef<TTextureStore2> FStore; // declared first: released after the lock
    std::unique_lock<std::mutex> FLock;
};

// The texture store in the tags of the picture's bitmap store, made and added when missing, held.
[[nodiscard]] TTextureStoreHold HoldTextureStore(TBitmapStore* picture);
// Takes every texture store out of those tags and drops the tags' references; a store still held
// goes when its hold does.
void DropTextureStores(TBitmapStore* picture);

// A texture of a video image; marks its image stale when its device texture is dropped.
class TVideoImageTexture : public TCustomTexture {
public:
    T3DYUV* Image = nullptr;

    void FillLevel0(TSysBitmap*, int32_t) override {}
    void Upload() override {}
    void Release() override;
};

// One plane of a YUV frame (L8).
class TVideoTexture : public TVideoImageTexture {};
// The Y plane shown as grey (R5G6B5).
class TGrayScaleTexture : public TVideoImageTexture {};
// An RGBA frame (A8R8G8B8).
class TRGBATexture : public TVideoImageTexture {};

// The device-side frame image: the three planes, the RGBA texture or the grey texture.
class T3DYUV : public TYUVImage {
public:
    TRefObject* Drawer = nullptr;  // the drawer that made it; nullptr once the textures are released
    TList* DrawerImages = nullptr; // the drawer's video-image list (not owned)
    TVideoTexture* Planes[3] = {}; // Y, U, V
    TRGBATexture* RGBATexture = nullptr;
    TGrayScaleTexture* GreyTexture = nullptr;
    int32_t LockCount = 0;
    int32_t LockWidth = 0, LockHeight = 0;
    uint32_t UnlockWaitLimit = 3000; // ms ReleaseTextures waits for the planes to be unlocked

    T3DYUV(int32_t width, int32_t height, bool rgba);
    void Dispose() override;

    TSysBitmap* LockPlane(uint8_t plane) override;
    bool UnlockPlane(uint8_t plane, TSysBitmap* lock) override;
    void Preload() override;
    // Waits (up to UnlockWaitLimit) until no plane is locked, then frees the textures and forgets
    // the drawer. At the limit it logs and frees nothing: textures are never freed under a writer.
    void ReleaseTextures();

private:
    TVideoImageTexture* PlaneTexture(uint8_t plane) const;
    void FillMargin(uint8_t plane, TSysBitmap* lock) const;
};

// The video image of CreateVideoImage on the drawer's screen at its quality level: planes when
// shaders can draw them, else the RGBA or the grey texture; listed in videoImages.
[[nodiscard]] T3DYUV* CreateVideoImage3D(T3DScreen* screen, int32_t qualityLevel, TRefObject* drawer,
                                         TList* videoImages, int32_t width, int32_t height, bool rgba);
// The multi-texture of CreateMultiTexture for the whole bitmap (not owned by it); the manager
// is made on the screen once, by whichever thread needs it first.
[[nodiscard]] TMultiTexture6* CreateMultiTexture3D(TTextureManager6*& manager, T3DScreen* screen, TSysBitmap* bitmap,
                                                   bool cellGrid, bool premultiplied, int32_t rows, int32_t columns);
