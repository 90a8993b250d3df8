/*
 * Sets up GoogleTest, then runs the tests while a local runner holds the program's units, from
 * base to frames.
 */
#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "frames/FramesUnits.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "render/RenderUnits.h"
#include "text/TextUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units(
        {BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), RenderUnits(), AppUnits(), FramesUnits()});
    return RUN_ALL_TESTS();
}
