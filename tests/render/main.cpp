/*
 * Runs the tests while one TUnitRunner, built from three units, is alive.
 */
#include "ImagingUnits.h"
#include "RenderUnits.h"
#include "zpUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), ImagingUnits(), RenderUnits()});
    return RUN_ALL_TESTS();
}
