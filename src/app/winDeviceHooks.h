// Connects the 3D device layer to the application: device creation and release travel through
// the application's event list to the GUI thread, and a locked session makes devices unusable.
#pragma once

void InitDeviceHooks();
void DoneDeviceHooks();
