/*
 * Produces mip levels and turns them. GetMipLevel first asks the subclass through LoadMipLevel and
 * runs the load hook on what it gets; a level the source lacks is halved from the one before it,
 * which already carries the hook's changes. The turning functions are such hooks: they bring a
 * level to its working format, then change or replace it in the result, whose Owned flag tells
 * whether the bitmap may be altered and must be freed. InitSysImage installs these functions
 * behind the shared hook pointers.
 */
#include "imaging/SysImage.h"

#include "base/zpAssertions.h"
#include "imaging/SysBitmapUtils.h"

namespace {

// Replaces the result's bitmap by an owned one, freeing the old one when it was owned.
void ReplaceLevelBitmap(TMipLevelResult& result, TBitmap* bitmap) {
    // An unowned bitmap belongs to someone else, such as the wrapper store, and is left alone.
    // Callers must have finished reading the old bitmap by now.
    if (result.Owned)
        Free(result.Bitmap);
    result.Bitmap = bitmap;
    result.Owned = true;
}

// An owned TSysBitmap copy of the result in the format.
void ConvertLevelResult(TBitmapStore* store, TMipLevelResult& result, TCommonPixelFormat* format) {
    ZV_ASSERT(format);
    TBitmap* copy = result.Bitmap->CreateCopy(format, &TSysBitmap::ClassInfo, store->LevelProgress());
    ZV_ASSERT_MSG(copy, "Invalid Combination Of Bitmap Parameters");
    ReplaceLevelBitmap(result, copy);
}

bool IsSysBitmapOf(TBitmap* bitmap, TCommonPixelFormat* format) {
    return bitmap->IsInstanceOf(&TSysBitmap::ClassInfo) && bitmap->Format == format;
}

// The result as a TSysBitmap of its working format; also a fresh copy when it is not owned and
// must be changed in place.
TSysBitmap* PrepareForTurn(TBitmapStore* store, TMipLevelResult& result, bool inPlace) {
    TCommonPixelFormat* format = WorkingFormat(result.Bitmap->Format);
    // An unowned bitmap already in the working format is still copied for an in-place change, or
    // the store's own picture would be altered. When it is only read, it is used directly.
    if ((inPlace && !result.Owned) || !IsSysBitmapOf(result.Bitmap, format))
        ConvertLevelResult(store, result, format);
    return static_cast<TSysBitmap*>(result.Bitmap);
}

using TQuarterTurn = void (*)(TSysBitmap* source, TSysBitmap* dest);

// The source is only read, so no private copy is asked for. The turned bitmap replaces it after
// the turn is done, since the replacement may free the source.
void RotateQuarter(TBitmapStore* store, TMipLevelResult& result, TQuarterTurn turn24, TQuarterTurn turn32) {
    TSysBitmap* source = PrepareForTurn(store, result, false);
    // Width and height change places: 640 x 480 becomes 480 x 640.
    TSysBitmap* turned = CreateSysBitmap(source->Height, source->Width, source->Format);
    turned->OnProgress = store->LevelProgress();
    (source->Format == PixelFormatR8G8B8 ? turn24 : turn32)(source, turned);
    ReplaceLevelBitmap(result, turned);
}

} // namespace

// A null format counts as one with no alpha.
TCommonPixelFormat* WorkingFormat(TCommonPixelFormat* format) {
    return format && format->HasAlpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
}

// ---- TSysBitmapStore

void TSysBitmapStore::Create(const WideString& name, TLoadHookFactory factory, void* factoryData,
                             TCommonPixelFormat* format, TSize size) {
    TBitmapStore::Create();
    // Filled before the factory call, which receives Params; DeriveLevel later takes the pixel
    // format from what the factory leaves there.
    Params = {name, size.Width, size.Height, format};
    if (factory)
        LoadHook = factory(factoryData, Params);
}

// Format and class matter only for derived levels; a loaded level is returned as the source gives
// it.
void TSysBitmapStore::GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls,
                                  TMipLevelResult& result) {
    ZV_ASSERT_MSG(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
    LoadMipLevel(level, result);
    if (!result.Bitmap) {
        DeriveLevel(level, format, cls, result);
        // Returns before the hook: the base level was already turned, and a second pass would turn
        // the derived one twice.
        return;
    }
    result.Bitmap->OnProgress = LevelProgress();
    if (LoadHook) {
        LoadHook(this, result);
        // Set again because the hook may have put another bitmap in the result, as the quarter
        // turns do.
        result.Bitmap->OnProgress = LevelProgress();
    }
}

// Level - 1 halved; derived levels take the orientation of the level they come from.
void TSysBitmapStore::DeriveLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass cls,
                                  TMipLevelResult& result) {
    // Level 0 has no level before it, so LoadMipLevel must supply it.
    ZV_ASSERT(level > 0);
    TCommonPixelFormat* working = WorkingFormat(Params.PixelFormat);
    auto* base = static_cast<TSysBitmap*>(GetLevelBitmap(level - 1, working, &TSysBitmap::ClassInfo));
    // Rounded up, so a side never reaches 0: 5 x 1 becomes 3 x 1, then 2 x 1, then 1 x 1.
    const int32_t w = (base->Width + 1) / 2, h = (base->Height + 1) / 2;
    TRef<TBitmap> made;
    // The factory is used only when the caller wants a TSysBitmap class and either names no format
    // or names the working one. Otherwise, or when it returns nothing, a plain system bitmap is
    // made.
    if ((!format || format == working) && cls && InheritsFrom(cls, &TSysBitmap::ClassInfo))
        made.Reset(BitmapFactoryHook(w, h, working, cls, nullptr, {}));
    if (!made)
        made.Reset(CreateSysBitmap(w, h, working));
    auto* dest = dynamic_cast<TSysBitmap*>(made.get());
    ZV_ASSERT(dest);
    dest->OnProgress = LevelProgress();
    if (working == PixelFormatR8G8B8)
        HalveBitmap24(base, dest);
    else
        HalveBitmap32(base, dest);
    // Released from its guard only after halving, so an exception on the way frees it.
    result = {made.Detach(), true, level};
}

TBitmap* TSysBitmapStore::AcceptBitmap(TBitmap* bitmap, TBitmapClass cls, TCommonPixelFormat* format) {
    auto* wrapper = dynamic_cast<TSysDirectWrapper*>(bitmap);
    // The inner bitmap still goes through the base class's own test against cls and format.
    if (wrapper && cls && InheritsFrom(cls, &TDirectBitmap::ClassInfo))
        return TBitmapStore::AcceptBitmap(wrapper->Bitmap, cls, format);
    return TBitmapStore::AcceptBitmap(bitmap, cls, format);
}

// ---- TWrapperBitmapStore

void TWrapperBitmapStore::Create(const WideString& name, TLoadHookFactory factory, void* factoryData, bool ownsBitmap,
                                 TBitmap* bitmap) {
    ZV_ASSERT(bitmap);
    TSysBitmapStore::Create(name, factory, factoryData, bitmap->Format, bitmap->Size());
    // Set after the base Create, so if the hook factory throws, ownership has not passed and the
    // caller's guard still frees the bitmap.
    OwnsBitmap = ownsBitmap;
    Bitmap = bitmap;
}

void TWrapperBitmapStore::Dispose() {
    if (OwnsBitmap)
        Free(Bitmap);
    Bitmap = nullptr;
    TSysBitmapStore::Dispose();
}

// Other levels leave the result untouched, which makes GetMipLevel derive them. Owned is false so
// that hooks copy the bitmap before changing it.
void TWrapperBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
    if (level == 0)
        result = {Bitmap, false, 0};
}

// ---- hooks

TImage* BitmapToImage(TBitmap* bitmap, bool owns, const WideString& name) {
    if (!bitmap)
        return nullptr;
    TBitmap* stored = bitmap;
    bool storeOwns = true;
    if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
        // The store always owns the new wrapper; the caller's owns flag decides only about the
        // direct bitmap inside.
        stored = New<TSysDirectWrapper>(direct, owns);
    } else if (bitmap->IsInstanceOf(&TSysBitmap::ClassInfo)) {
        storeOwns = owns;
    } else {
        // Frees a bitmap the caller gave away once it is copied, also when the copy fails.
        TRef<TBitmap> given(owns ? bitmap : nullptr);
        TRef<TSysBitmap> copy(CreateSysBitmap(bitmap->Width, bitmap->Height, bitmap->Format));
        copy->Assign(bitmap);
        stored = copy.Detach();
    }
    // Frees the stored bitmap if making the store throws; detached once the store has taken it
    // over.
    TRef<TBitmap> guard(storeOwns ? stored : nullptr);
    TRef<TBitmapStore> store(New<TWrapperBitmapStore>(name, nullptr, nullptr, storeOwns, stored));
    guard.Detach();
    return New<TImage>(store.get());
}

void RotateLevelHalfTurn(TBitmapStore* store, TMipLevelResult& result) {
    TSysBitmap* bitmap = PrepareForTurn(store, result, true);
    if (bitmap->Format == PixelFormatR8G8B8)
        RotateHalfTurn24(bitmap);
    else
        RotateHalfTurn32(bitmap);
}

void RotateLevelClockwise(TBitmapStore* store, TMipLevelResult& result) {
    RotateQuarter(store, result, RotateClockwise24, RotateClockwise32);
}

void RotateLevelCounterClockwise(TBitmapStore* store, TMipLevelResult& result) {
    RotateQuarter(store, result, RotateCounterClockwise24, RotateCounterClockwise32);
}

void InitSysImage() {
    BitmapToImageHook = BitmapToImage;
    RotateHalfTurnHook = RotateLevelHalfTurn;
    RotateClockwiseHook = RotateLevelClockwise;
    RotateCounterClockwiseHook = RotateLevelCounterClockwise;
}

void DoneSysImage() {
    BitmapToImageHook = nullptr;
    RotateHalfTurnHook = RotateClockwiseHook = RotateCounterClockwiseHook = nullptr;
    DoneImageLoaders();
}
