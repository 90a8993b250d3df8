// Stores that load levels from a source and derive the others by halving, the store over one
// ready bitmap, turning a computed bitmap into an image, and the three orientation load hooks.
#pragma once

#include "imaging/zvImage.h"

class TSysBitmapStore : public TBitmapStore {
public:
    TLoadHook LoadHook = nullptr;

    // Fills Params; a hook factory may change them and gives the load hook.
    void Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TCommonPixelFormat* format,
                TSize size);

    void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls, TMipLevelResult& result) override;
    // A TSysDirectWrapper item also answers for its TDirectBitmap when such a class is asked.
    [[nodiscard]] TBitmap* AcceptBitmap(TBitmap* bitmap, TBitmapClass cls, TCommonPixelFormat* format) override;
    // A level straight from the source; Bitmap stays nullptr when the store cannot make it so.
    virtual void LoadMipLevel(int32_t level, TMipLevelResult& result) = 0;

private:
    void DeriveLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls, TMipLevelResult& result);
};

// Level 0 is the bitmap (never owned by the level cache); the other levels are derived.
class TWrapperBitmapStore : public TSysBitmapStore {
public:
    bool OwnsBitmap = false;
    TBitmap* Bitmap = nullptr;

    void Create(const WideString& name, TLoadHookFactory factory, void* factoryData, bool ownsBitmap, TBitmap* bitmap);
    void Dispose() override;
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
};

// R8G8B8, or A8R8G8B8 when the format has alpha: the format levels are derived and turned in.
TCommonPixelFormat* WorkingFormat(TCommonPixelFormat* format);

[[nodiscard]] TImage* BitmapToImage(TBitmap* bitmap, bool owns, const WideString& name);
void RotateLevelHalfTurn(TBitmapStore* store, TMipLevelResult& result);
void RotateLevelClockwise(TBitmapStore* store, TMipLevelResult& result);
void RotateLevelCounterClockwise(TBitmapStore* store, TMipLevelResult& result);

void InitSysImage();
void DoneSysImage();
