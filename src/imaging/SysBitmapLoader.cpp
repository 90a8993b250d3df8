/*
 * Turns a BMP stream into a bitmap store by decoding it at once; the wrapper takes over the bitmap
 * and the store takes over the wrapper.
 */
#include "imaging/SysBitmapLoader.h"

#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvBitmapLoader.h"

TBitmapStore* LoadBmpStore(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                           void* factoryData) {
    const int64_t start = stream->GetPosition();
    try {
        TRef<TDirectBitmap> bitmap(ReadBmp(stream));
        if (!bitmap)
            return nullptr;
        TRef<TBitmap> wrapper(New<TSysDirectWrapper>(bitmap.get(), true));
        // Each Detach waits until the new owner exists, so an exception before it still frees the
        // object; the stream is freed only after everything has succeeded.
        bitmap.Detach();
        TRef<TBitmapStore> store(New<TWrapperBitmapStore>(name, factory, factoryData, true, wrapper.get()));
        wrapper.Detach();
        if (ownsStream)
            Free(stream);
        return store.Detach();
    } catch (const std::exception&) {
        LogCurrentException("BMP picture " + WideToUTF8(name) + " not read");
        stream->SetPosition(start);
        return nullptr;
    }
}

void InitBitmapLoader() {
    RegisterImageLoader(LoadBmpStore, {u".bmp", u".dib"});
}
