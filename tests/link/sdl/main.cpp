/*
 * Runs the linked GoogleTest cases with just the base, platform, SDL and application units started
 * around them.
 */
#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/SDLUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), PlatformUnits(), SDLUnits(), AppUnits()});
    return RUN_ALL_TESTS();
}
