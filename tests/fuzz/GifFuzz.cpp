// The GIF decoder over any bytes: the picture loader, the frame atlas and the animated frame
// source each read the input; byte 0 chooses the frame numbers the source is asked for. Damaged
// files give no image, a transparent one or fewer frames, never an assertion or a crash.
#include "base/zpExceptions.h"
#include "imaging/GifVideoSource.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysGifLoader.h"
#include "imaging/zvPixelFormat.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int32_t step = data[0] % 13 + 1;
    for (bool atlas : {false, true}) {
        TRef<TMemoryStream> stream = FuzzStream(data + 1, size - 1);
        TRef<TBitmapStore> store(LoadGif(stream.get(), u"a.gif", false, atlas, nullptr, nullptr));
        if (!store)
            FuzzCheck(stream->GetPosition() == 0, "a refused file leaves the stream where it was");
        else
            FuzzCheck(store->GetLevelBitmap(0) != nullptr, "an accepted file gives its picture");
    }
    TRef<TMemoryStream> stream = FuzzStream(data + 1, size - 1);
    TRef<TFrameSource> source = CreateFrameSource(stream.get(), false, u"a.gif");
    if (!source)
        return 0;
    TRef<TSysBitmap> bitmap(CreateSysBitmap(source->Params.Width, source->Params.Height, PixelFormatR8G8B8));
    try {
        for (int32_t frame : {3 * step, step, 0, 40 * step, 2 * step + 1})
            source->GetFrame24(frame, bitmap.get());
    } catch (const EAbort&) {
        FuzzCheck(false, "no assertion on a damaged file");
    }
    return 0;
}
