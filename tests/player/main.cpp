#include "app/AppUnits.h"
#include "base/zpUnits.h"
#include "imaging/ImagingUnits.h"
#include "media/MediaUnits.h"
#include "platform/PlatformUnits.h"
#include "player/PlayerUnits.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "tests/common/TempDir.h"
#include "text/TextUnits.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A runtime folder of this process's own, so that the temporary folders of test programs running side by
    // side never meet: the damaged-show tests compare what the folder holds before and after a show.
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    TUnitRunner units({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), ShowUnits(), RenderUnits(),
                       AppUnits(), MediaUnits(), PlayerUnits()});
    return RUN_ALL_TESTS();
}
