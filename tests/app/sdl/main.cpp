#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/winSDLBackend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

// The SDL backend starts once for the whole program: a display whose last client has just left
// may still be resetting when the next start connects.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), PlatformUnits(), AppUnits()});
    if (!win::SetWindowBackend(win::SDLWindowBackend())) {
        std::fprintf(stderr, "The SDL backend does not start: %s\n", SDL_GetError());
        return 1;
    }
    int result = RUN_ALL_TESTS();
    win::ResetWindowBackend();
    return result;
}
