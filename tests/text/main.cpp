/*
 * Runs the text tests while the base, imaging and text units are held.
 */
#include "ImagingUnits.h"
#include "TextUnits.h"
#include "zpUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), ImagingUnits(), TextUnits()});
    return RUN_ALL_TESTS();
}
