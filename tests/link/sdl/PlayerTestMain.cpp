/*
 * Runs the linked GoogleTest cases with the units of the whole player started first, from the base
 * up to the player itself, and kept alive until the last test has ended.
 */
#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"
#include "platform/sdl/SDLUnits.h"
#include "player/PlayerUnits.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "text/TextUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argc and argv here, before the tests run.
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), PlatformUnits(), SDLUnits(), ImagingUnits(), TextUnits(), ShowUnits(),
                       RenderUnits(), AppUnits(), MediaUnits(), PlayerUnits()});
    return RUN_ALL_TESTS();
}
