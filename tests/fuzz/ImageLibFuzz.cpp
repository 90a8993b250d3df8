// The image-library plug-in loader with the PNG plug-in over any bytes: a refused picture leaves
// the stream where it was; an accepted one gives level 0 (blank where its rows are damaged) and
// its derived levels, never a crash.
#include "base/zpExceptions.h"
#include "imaging/ImagingUnits.h"
#include "imaging/zvImageLib.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    RegisterImageLibrary(u"..\\Common\\zvPngLib.dll", {u".png"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRef<TMemoryStream> stream = FuzzStream(data, size);
    TRef<TBitmapStore> store(LoadImageLibStore(stream.get(), u"a.png", false, nullptr, nullptr));
    if (!store) {
        FuzzCheck(stream->GetPosition() == 0, "a refused file leaves the stream where it was");
        return 0;
    }
    try {
        FuzzCheck(store->GetLevelBitmap(0) != nullptr, "an accepted picture gives level 0");
        FuzzCheck(store->GetLevelBitmap(2) != nullptr, "and its derived levels");
    } catch (const EAbort&) {
        FuzzCheck(false, "no assertion on a damaged file");
    }
    return 0;
}
