// LittleCMS bound at run time: "..\Common\lcms2.dll" maps to the system's liblcms2 through the
// module registry. One instance for the process, made on first use.
#pragma once

#include "base/SysObj2.h"
#include "base/zpLibrary.h"

#include <lcms2.h>

inline constexpr char16_t kLcmsLibraryPath[] = u"..\\Common\\lcms2.dll";

class TLcmsDll : public TRefObject {
public:
    win::HMODULE Handle = nullptr;
    decltype(&::cmsGetColorSpace) cmsGetColorSpace = nullptr;
    decltype(&::cmsGetDeviceClass) cmsGetDeviceClass = nullptr;
    decltype(&::cmsGetProfileInfo) cmsGetProfileInfo = nullptr;
    decltype(&::cmsCloseProfile) cmsCloseProfile = nullptr;
    decltype(&::cmsOpenProfileFromMem) cmsOpenProfileFromMem = nullptr;
    decltype(&::cmsSetAdaptationState) cmsSetAdaptationState = nullptr;
    decltype(&::cmsCreateTransform) cmsCreateTransform = nullptr;
    decltype(&::cmsDoTransform) cmsDoTransform = nullptr;
    decltype(&::cmsDeleteTransform) cmsDeleteTransform = nullptr;

    // Loads the library and looks up the entries; what cannot be found stays nullptr.
    TLcmsDll();
    void Dispose() override;
    // True when the library and every entry were found.
    bool AllBound() const;
};

TLcmsDll* GetLcmsDll();

void InitLcms();
void DoneLcms();
