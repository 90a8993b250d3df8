/*
 * Runs the linked GoogleTest tests while a TUnitRunner built from the six unit sets stays alive
 * until they finish.
 */
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "text/TextUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), RenderUnits(), ShowUnits()});
    return RUN_ALL_TESTS();
}
