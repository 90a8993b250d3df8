// The SDL2 backend of the sound layer: one audio device at 44100 Hz, stereo, 16-bit, whose
// callback pulls the mixer. SDL's own driver choice applies (SDL_AUDIODRIVER; "disk" writes the
// output to a file, which is how CI hears it).
#pragma once

#include "platform/winSoundBackend.h"

namespace win::ds {

const TSoundBackend& SDLSoundBackend();
// Stops the backend when it is in use.
void DoneSDLSound();

} // namespace win::ds
