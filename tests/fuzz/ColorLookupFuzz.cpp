// Stored colour lookups over any bytes: the input is the show entry that holds a picture's
// lookup (a graphics container). A lookup loads only when it has the lookup's size, and then
// applies as a whole lookup image; anything else gives none.
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/VrxColorProfile.h"
#include "imaging/zvColorLut.h"
#include "imaging/zvPixelFormat.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

TStream* OpenEntry(const WideString& entryName) {
    FuzzCheck(entryName == u"ColorSpaceExe_photo.jpg].ZVGFX", "the lookup is asked under its entry name");
    return FuzzStream(gData, gSize).Detach();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ImagingUnits()});
    ShowEntryOpenHook = OpenEntry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gData = data;
    gSize = size;
    TRef<TColorProfile> profile(LoadVrxColorProfile(nullptr, u"photo.jpg"));
    if (!profile)
        return 0;
    TRef<TSysBitmap> lut(CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatR8G8B8));
    profile->Apply(lut.get());
    FuzzCheck(IsLutBitmap(lut.get()), "an applied lookup is a whole lookup image");
    return 0;
}
