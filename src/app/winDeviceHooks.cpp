/*
 * Hands the 3D layer its two callbacks, and later an empty set in their place.
 */
#include "app/winDeviceHooks.h"

#include "app/winSessionInformation.h"
#include "app/zvApplication.h"
#include "render/DXDev3D.h"

void InitDeviceHooks() {
    Set3DGuiHooks({[]() -> TPostEventList* { return Application(); }, IsSessionLocked});
}

void DoneDeviceHooks() {
    Set3DGuiHooks({});
}
