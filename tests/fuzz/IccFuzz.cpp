// The ICC transform path over any bytes: byte 0 chooses whether the rest is a profile or a JPEG
// file whose first APP2 segment holds one, and the precalculation kind. A small picture is
// converted from the profile to sRGB and back. A transform that cannot be made leaves the rows
// as they were and says so.
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvICCExtractor.h"
#include "imaging/zvICCUtils.h"
#include "imaging/zvPixelFormat.h"
#include "tests/fuzz/FuzzSupport.h"

#include <lcms2.h>

#include <cstring>

namespace {

constexpr size_t kHeader = 1;
constexpr int32_t kSide = 16;

TByteString SRGBProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    TDynByteArray bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return TByteString(std::move(bytes));
}

TRef<TSysBitmap> Picture() {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(kSide, kSide, PixelFormatR8G8B8));
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            bitmap->Line24(y)[x] = {uint8_t(x * 16), uint8_t(y * 16), uint8_t(x * y)};
    return bitmap;
}

bool SameRows(TSysBitmap* a, TSysBitmap* b) {
    for (int32_t y = 0; y < kSide; ++y)
        if (std::memcmp(a->ScanLines[size_t(y)], b->ScanLines[size_t(y)], size_t(kSide) * 3) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TByteString sRGB = SRGBProfile();
    if (size < kHeader)
        return 0;
    const bool fromJpeg = (data[0] & 1) != 0;
    const int32_t precalculation = data[0] / 2 % 4;
    TByteString profile;
    if (fromJpeg) {
        TRef<TMemoryStream> stream = FuzzStream(data + kHeader, size - kHeader);
        profile = ExtractJpegIccProfile(stream.get());
        FuzzCheck(profile.Length() <= int(size), "a profile comes from the file's bytes");
    } else {
        profile = TByteString(std::string_view(reinterpret_cast<const char*>(data + kHeader), size - kHeader));
    }
    TRef<TSysBitmap> original = Picture(), picture = Picture(), copy = Picture();
    if (!TransformRows(picture->ScanLines, original->ScanLines, kSide, kSide, sRGB, profile, precalculation))
        FuzzCheck(SameRows(picture.get(), original.get()), "without a transform the rows are copied");
    if (!TransformRows(copy->ScanLines, copy->ScanLines, kSide, kSide, profile, sRGB, precalculation))
        FuzzCheck(SameRows(copy.get(), original.get()), "without a transform the rows stay");
    return 0;
}
