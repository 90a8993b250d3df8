// The ICC profile embedded in a JPEG file as the picture's colour profile: applying it converts
// a colour lookup image from that profile to sRGB.
#pragma once

#include "base/zvByteString.h"
#include "imaging/zvColorProfile.h"

class TJpegColorSpace : public TColorProfile {
public:
    TByteString Profile;

    explicit TJpegColorSpace(TByteString profile) : Profile(std::move(profile)) {}
    // Any failure leaves the lookup image as it was.
    void Apply(TSysBitmap* bitmap) override;
};

[[nodiscard]] TColorProfile* LoadJpegColorProfile(TStream* stream, const WideString& name);

// Registers the loader only when LittleCMS and all its entries bind.
void InitJpegColorProfile();
void DoneJpegColorProfile();
