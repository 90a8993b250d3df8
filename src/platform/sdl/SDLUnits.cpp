/*
 * Lists the SDL units in a static table, so the returned span stays valid after the call.
 */
#include "platform/sdl/SDLUnits.h"

#include "platform/sdl/winSDLBackend.h"
#include "platform/sdl/winSDLPresent.h"
#include "platform/sdl/winSDLSound.h"

std::span<const TUnit> SDLUnits() {
    static const TUnit kUnits[] = {
        {"winSDLBackend", nullptr, win::DoneSDLBackend},
        {"winSDLSound", nullptr, win::ds::DoneSDLSound},
        {"winSDLPresent", win::InitSDLPresent, nullptr},
    };
    return kUnits;
}
