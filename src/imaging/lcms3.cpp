/*
 * Binds LittleCMS functions by name and shares one object holding them. InitLcms registers the
 * path that the constructor loads, so it has to run before the first GetLcmsDll. Later calls read
 * the atomic pointer without taking the lock.
 */
#include "imaging/lcms3.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gCreateLock;
std::atomic<TLcmsDll*> gLcms{nullptr};

template <class F> void Bind(win::HMODULE module, F& entry, const char* name) {
    entry = reinterpret_cast<F>(win::GetProcAddress(module, name));
}

} // namespace

TLcmsDll::TLcmsDll() {
    Handle = LoadLibraryExeDir(kLcmsLibraryPath);
    // The object is kept even when loading fails, so GetLcmsDll does not try again; callers test
    // AllBound.
    if (!Handle)
        return;
    Bind(Handle, cmsGetColorSpace, "cmsGetColorSpace");
    Bind(Handle, cmsGetDeviceClass, "cmsGetDeviceClass");
    Bind(Handle, cmsGetProfileInfo, "cmsGetProfileInfo");
    Bind(Handle, cmsCloseProfile, "cmsCloseProfile");
    Bind(Handle, cmsOpenProfileFromMem, "cmsOpenProfileFromMem");
    Bind(Handle, cmsSetAdaptationState, "cmsSetAdaptationState");
    Bind(Handle, cmsCreateTransform, "cmsCreateTransform");
    Bind(Handle, cmsDoTransform, "cmsDoTransform");
    Bind(Handle, cmsDeleteTransform, "cmsDeleteTransform");
}

void TLcmsDll::Dispose() {
    if (Handle)
        win::FreeLibrary(Handle);
    Handle = nullptr;
    TRefObject::Dispose();
}

bool TLcmsDll::AllBound() const {
    return Handle && cmsGetColorSpace && cmsGetDeviceClass && cmsGetProfileInfo && cmsCloseProfile &&
           cmsOpenProfileFromMem && cmsSetAdaptationState && cmsCreateTransform && cmsDoTransform && cmsDeleteTransform;
}

TLcmsDll* GetLcmsDll() {
    if (TLcmsDll* dll = gLcms.load())
        return dll;
    std::lock_guard lock(gCreateLock);
    // Another thread may have created the object while this one waited for the lock.
    if (!gLcms.load())
        gLcms = New<TLcmsDll>();
    return gLcms.load();
}

void InitLcms() {
    RegisterSystemModule(kLcmsLibraryPath, "liblcms2.so.2");
}

void DoneLcms() {
    // Emptying the pointer first keeps GetLcmsDll from returning an object that is being freed.
    Free(gLcms.exchange(nullptr));
    UnregisterModule(kLcmsLibraryPath);
}
