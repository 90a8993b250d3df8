#include "platform/sdl/winSDLSound.h"

#include "base/zpTypes.h"
#include "base/zvLog.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace win::ds {

namespace {

// About 23 ms a callback: the play cursors move in steps of that size.
constexpr uint16_t kCallbackFrames = 1024;

SDL_AudioDeviceID gDevice = 0;

void Pull(void*, Uint8* stream, int length) {
    MixSound(reinterpret_cast<int16_t*>(stream), uint32_t(length) / 4);
}

// The ALSA library, which SDL loads for its default driver, prints its own errors (eight lines
// on a machine without a sound card) to standard error; they go to our log instead.
void AlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    WriteLogLine(std::string("ALSA: ") + text + " (" + (file ? file : "?") + ":" + std::to_string(line) + ", " +
                 (function ? function : "?") + ")");
}

void RouteAlsaErrorsToTheLog() {
    using TErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using TSetHandler = int (*)(TErrorHandler);
    // Kept loaded: the handler must outlive every use of the library by SDL.
    static void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return; // no ALSA, no messages from it
    if (auto setHandler = reinterpret_cast<TSetHandler>(dlsym(library, "snd_lib_error_set_handler")))
        setHandler(AlsaError);
}

bool StartSDL() {
    RouteAlsaErrorsToTheLog();
    // The audio subsystem brings SDL's event subsystem, which would take SIGINT and SIGTERM from the
    // player's own termination watcher (and a failed start would leave them at their defaults).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
