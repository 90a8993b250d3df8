#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "show/ShowUnits.h"
#include "text/TextUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TUnitRunner units({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), ShowUnits()});
    return RUN_ALL_TESTS();
}
