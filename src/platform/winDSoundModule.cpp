/*
 * Pairs the two DirectSound creation functions with their export names, to be looked up by name.
 */
#include "platform/winDSoundModule.h"

#include "base/zpLibrary.h"
#include "platform/winDSound.h"
#include "platform/winSoundBackend.h"

namespace win::ds {

namespace {

using TCreate8 = HRESULT (*)(const TGUID*, IDirectSound8**, void*);
using TCreate = HRESULT (*)(const TGUID*, IDirectSound**, void*);

// Each cast names the exact signature before void* erases it, so a changed declaration fails to
// compile here.
const TProcEntry kEntries[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(static_cast<TCreate8>(DirectSoundCreate8))},
    {"DirectSoundCreate", reinterpret_cast<void*>(static_cast<TCreate>(DirectSoundCreate))},
};

} // namespace

void InitDSoundModule() {
    RegisterBuiltinModule(u"dsound.dll", kEntries);
}

void DoneDSoundModule() {
    ResetSoundBackend();
    UnregisterModule(u"dsound.dll");
}

} // namespace win::ds
