#include "platform/sdl/winSDLSound.h"

#include "base/zpTypes.h"
#include "base/zvLog.h"

#include <SDL.h>

namespace win::ds {

namespace {

// About 23 ms a callback: the play cursors move in steps of that size.
constexpr uint16_t kCallbackFrames = 1024;

SDL_AudioDeviceID gDevice = 0;

void Pull(void*, Uint8* stream, int length) {
    MixSound(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 4);
}

bool StartSDL() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        GetLog()->Write(u"SDL audio: " + OSTextToWide(SDL_GetError()));
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = int(kMixRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = kCallbackFrames;
    wanted.callback = Pull;
    gDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (gDevice == 0) {
        GetLog()->Write(u"SDL audio device: " + OSTextToWide(SDL_GetError()));
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(gDevice, 0);
    return true;
}

void StopSDL() {
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const TSoundBackend kSDL{"sdl", StartSDL, StopSDL};

} // namespace

const TSoundBackend& SDLSoundBackend() {
    return kSDL;
}

void DoneSDLSound() {
    if (&SoundBackend() == &kSDL)
        ResetSoundBackend();
}

} // namespace win::ds
