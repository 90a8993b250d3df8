/*
 * Converts rows of 8-bit BGR pixels between two ICC profiles with LittleCMS, and copies the rows
 * when no transform can be made. TransformRows opens both profiles from bytes, builds one
 * transform, runs it row by row, then releases the transform and the profiles. LoadSRGBProfile
 * supplies profile bytes that can serve as either side.
 */
#include "imaging/zvICCUtils.h"

#include "base/zpAssertions.h"
#include "base/zvFileStream.h"
#include "base/zvFolders.h"

#include <cstring>

TByteString LoadSRGBProfile() {
    TRef<TFileStream> file(OpenFileRead(ExpandProgramPath(kSRGBProfilePath)));
    if (!file || file->GetSize() <= 0 || file->GetSize() > TMemoryStream::kMaxSize)
        return {};
    TDynByteArray bytes(size_t(file->GetSize()));
    // A short read gives an empty result, so callers do not get a truncated profile.
    if (file->Read(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()), 0) != int32_t(bytes.size()))
        return {};
    return TByteString(std::move(bytes));
}

cmsHPROFILE OpenProfileFromMemory(TLcmsDll* dll, const TByteString& bytes) {
    if (bytes.IsEmpty())
        return nullptr;
    return dll->cmsOpenProfileFromMem(bytes.Data(), cmsUInt32Number(bytes.Length()));
}

uint32_t TransformFlags(bool blackPointCompensation, int32_t precalculation, bool nullTransform) {
    uint32_t flags = 0;
    if (blackPointCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (nullTransform)
        flags |= cmsFLAGS_NULLTRANSFORM;
    // Kind 2 and unlisted values add no flag of their own. The flags set above survive in every
    // case: (true, 1, false) gives black point compensation plus high-resolution precalculation.
    switch (precalculation) {
    case 0:
        return flags | cmsFLAGS_NOOPTIMIZE;
    case 1:
        return flags | cmsFLAGS_HIGHRESPRECALC;
    case 3:
        return flags | cmsFLAGS_LOWRESPRECALC;
    default:
        return flags;
    }
}

namespace {

// Opens both profiles and makes the transform; nullptr when any step fails.
cmsHTRANSFORM CreateBgrTransform(TLcmsDll* dll, cmsHPROFILE& destHandle, cmsHPROFILE& sourceHandle,
                                 const TByteString& destProfile, const TByteString& sourceProfile,
                                 int32_t precalculation) {
    if (destProfile.IsEmpty() || sourceProfile.IsEmpty())
        return nullptr;
    destHandle = OpenProfileFromMemory(dll, destProfile);
    sourceHandle = OpenProfileFromMemory(dll, sourceProfile);
    // One profile may be open when the other failed. Both handles are reference parameters, so
    // TransformRows still sees the open one and closes it.
    if (!destHandle || !sourceHandle)
        return nullptr;
    return dll->cmsCreateTransform(sourceHandle, TYPE_BGR_8, destHandle, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                   TransformFlags(false, precalculation, false));
}

} // namespace

bool TransformRows(const TScanLines& dest, const TScanLines& source, int32_t width, int32_t height,
                   const TByteString& destProfile, const TByteString& sourceProfile, int32_t precalculation) {
    ZV_ASSERT(height >= 0 && dest.size() >= size_t(height) && source.size() >= size_t(height));
    TLcmsDll* dll = GetLcmsDll();
    cmsHPROFILE destHandle = nullptr, sourceHandle = nullptr;
    cmsHTRANSFORM transform = nullptr;
    // When this is false the transform and both handles stay null, which selects the copy branch
    // and leaves nothing to close.
    if (dll->AllBound()) {
        dll->cmsSetAdaptationState(0);
        transform = CreateBgrTransform(dll, destHandle, sourceHandle, destProfile, sourceProfile, precalculation);
    }
    if (transform) {
        for (int32_t y = 0; y < height; ++y)
            dll->cmsDoTransform(transform, source[size_t(y)], dest[size_t(y)], cmsUInt32Number(width));
        dll->cmsDeleteTransform(transform);
    } else {
        // Rows sharing a buffer need no copy, and memmove also allows partial overlap. Three bytes
        // are moved per pixel, so a width of 100 moves 300 bytes and leaves any row padding
        // untouched.
        for (int32_t y = 0; y < height; ++y)
            if (dest[size_t(y)] != source[size_t(y)])
                std::memmove(dest[size_t(y)], source[size_t(y)], size_t(width) * 3);
    }
    for (cmsHPROFILE handle : {destHandle, sourceHandle})
        if (handle)
            dll->cmsCloseProfile(handle);
    return transform != nullptr;
}
