#include "platform/sdl/SDLUnits.h"

#include "platform/sdl/winSDLBackend.h"

std::span<const TUnit> SDLUnits() {
    static const TUnit kUnits[] = {
        {"winSDLBackend", nullptr, win::DoneSDLBackend},
    };
    return kUnits;
}
