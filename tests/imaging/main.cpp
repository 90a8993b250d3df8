/*
 * Runs all tests while the runner for both unit lists lives.
 */
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), ImagingUnits()});
    return RUN_ALL_TESTS();
}
