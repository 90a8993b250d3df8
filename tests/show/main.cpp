#include "base/zpUnits.h"
#include "show/ShowUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), ShowUnits()});
    return RUN_ALL_TESTS();
}
