/*
 * Reads the ICC profile of a JPEG and applies it by transforming pixels to sRGB, with the sRGB
 * profile loaded on first use and shared under a lock.
 */
#include "imaging/winJpegColorProfile.h"

#include "imaging/zvICCExtractor.h"
#include "imaging/zvICCUtils.h"
#include "imaging/zvPixelFormat.h"

#include "base/zpExceptions.h"
#include "base/zvLog.h"

#include <mutex>

namespace {

std::mutex gSRGBLock;
TByteString gSRGB;

TByteString SRGBProfile() {
    std::lock_guard lock(gSRGBLock);
    // An empty result is not remembered as a failure, so the next call tries to load again.
    if (gSRGB.IsEmpty())
        gSRGB = LoadSRGBProfile();
    return gSRGB;
}

} // namespace

void TJpegColorSpace::Apply(TSysBitmap* bitmap) {
    try {
        if (bitmap->Format != PixelFormatR8G8B8)
            return;
        // The same scan lines are source and target, so the bitmap is converted in place.
        TransformRows(bitmap->ScanLines, bitmap->ScanLines, bitmap->Width, bitmap->Height, SRGBProfile(), Profile, 2);
    } catch (const Exception&) {
        // No correction: the pixels stay as they were.
        LogCurrentException("JPEG colour profile not applied");
    }
}

TColorProfile* LoadJpegColorProfile(TStream* stream, const WideString& name) {
    if (NoIccSwitch())
        return nullptr;
    TByteString profile = ReadJpegIccProfile(stream, name);
    // No embedded profile means no colour profile object.
    return profile.IsEmpty() ? nullptr : New<TJpegColorSpace>(std::move(profile));
}

void InitJpegColorProfile() {
    static const WideString kExtensions[] = {u".jpg", u".jpeg", u".jpe", u".jfif"};
    if (GetLcmsDll()->AllBound())
        RegisterColorProfileLoader(LoadJpegColorProfile, kExtensions);
}

void DoneJpegColorProfile() {
    std::lock_guard lock(gSRGBLock);
    // Empties the cache; a later Apply would load it again.
    gSRGB = TByteString();
}
