/*
 * Builds the base units' runner, then runs all GoogleTest tests.
 */
#include "base/zpUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits()});
    return RUN_ALL_TESTS();
}
