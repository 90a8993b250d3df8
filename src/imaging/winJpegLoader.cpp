/*
 * Loads a JPEG by reading its bytes and header first and decoding pixels only when a mip level is
 * requested. The store shares the TJpegImage and passes its progress on.
 */
#include "imaging/winJpegLoader.h"

#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/zvPixelFormat.h"

void TJpegBitmapStore::Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TJpegImage* image) {
    TSysBitmapStore::Create(name, factory, factoryData, PixelFormatR8G8B8, image->GetSize());
    Image = TRef<TJpegImage>::Share(image);
    Image->OnProgress = [progress = LevelProgress()](int32_t percent) { return progress(float(percent) / 100); };
}

void TJpegBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
    // Returning with result untouched leaves the smaller levels to be derived elsewhere.
    if (level > kMaxDecodedLevel)
        return;
    // The TRef holds the DIB until the bitmap exists, so an exception in CreateBitmap still
    // releases it; Detach then gives up that hold without releasing.
    TRef<TFastDIB> dib(Image->Decode(level));
    TDibBitmap* bitmap = dib->CreateBitmap(true);
    dib.Detach();
    result = {bitmap, true, level};
    LevelProgress()(1.0f);
}

TBitmapStore* LoadJpegStore(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                            void* factoryData) {
    const int64_t start = stream->GetPosition();
    TRef<TJpegImage> image = MakeRef<TJpegImage>();
    image->Performance = TJpegImage::kBestQuality;
    try {
        image->LoadFromStream(stream);
    } catch (const Exception&) {
        LogCurrentException("JPEG picture " + WideToUTF8(name) + " not read");
        stream->SetPosition(start);
        return nullptr;
    }
    // An empty stream loads without an exception and leaves the size at 0 x 0, so it is rejected
    // here.
    if (image->Data->Width == 0 || image->Data->Height == 0) {
        stream->SetPosition(start);
        return nullptr;
    }
    TBitmapStore* store = New<TJpegBitmapStore>(name, factory, factoryData, image.get());
    // Freed only on success, when the image has its own copy of the bytes; after a failure the
    // caller still has the stream.
    if (ownsStream)
        Free(stream);
    return store;
}

void InitJpegLoader() {
    RegisterImageLoader(LoadJpegStore, {u".jpg", u".jpeg", u".jpe", u".jfif"});
}
