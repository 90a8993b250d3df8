#include "imaging/VrxColorProfile.h"

#include "imaging/zvColorLut.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"

TShowEntryOpen ShowEntryOpenHook = nullptr;

void TVrxColorProfile::Dispose() {
    FreeAndNil(Lut);
    TColorProfile::Dispose();
}

void TVrxColorProfile::Apply(TSysBitmap* bitmap) {
    bitmap->Assign(Lut);
}

namespace {

// Set while a stored lookup loads: the lookup picture itself is not asked for a lookup, so an
// entry named after itself cannot recurse.
thread_local bool gLoadingLookup = false;

} // namespace

TColorProfile* LoadVrxColorProfile(TStream*, const WideString& name) {
    if (!ShowEntryOpenHook || gLoadingLookup)
        return nullptr;
    struct TLoading {
        TLoading() { gLoadingLookup = true; }
        ~TLoading() { gLoadingLookup = false; }
    } loading;
    TStream* entry = ShowEntryOpenHook(u"ColorSpaceExe_" + name + u"].ZVGFX");
    if (!entry)
        return nullptr;
    // The name lets only the graphics container loader see the entry.
    TRef<TImage> image(LoadImage(entry, u".ZVGFX", true));
    if (!image)
        return nullptr;
    auto* level = static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatR8G8B8, &TSysBitmap::ClassInfo));
    if (!IsLutBitmap(level))
        return nullptr;
    TRef<TSysBitmap> lut(CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatR8G8B8));
    lut->Assign(level);
    AddIdentityLut24(lut.get());
    return New<TVrxColorProfile>(lut.Detach());
}

void InitVrxColorProfile() {
    RegisterColorProfileLoader(LoadVrxColorProfile, {});
}
