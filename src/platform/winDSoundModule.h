// Binds "dsound.dll" and its entries "DirectSoundCreate8" and "DirectSoundCreate" to our sound
// layer in the module registry; at the end the sound backend stops.
#pragma once

namespace win::ds {

void InitDSoundModule();
void DoneDSoundModule();

} // namespace win::ds
