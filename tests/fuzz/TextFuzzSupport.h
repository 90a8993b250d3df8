// Shared by the text fuzz targets: the units they need, and the input read as UTF-16 units.
#pragma once

#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/TextUnits.h"

inline void StartTextFuzzUnits() {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits()});
}
